/*
 * Drives Form through the Qt backend, reaching the widgets with WidgetOf and ClientOf. It checks
 * that creation-parameter styles become a frame around the client area, and that OnCloseQuery can
 * block every way of closing. It also checks that ShowModal waits on the message loop for a
 * result, that a wrapped WindowProc sees Perform's messages, and that a single-instance claim is
 * refused on the same display.
 */
#include "platform/form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui_application.h"
#include "platform/application.h"
#include "platform/qt/qt_access.h"
#include "styled_form.h"

namespace lumora::platform {
namespace {

TEST(FormTest, FrameFromCreationParametersSurroundsTheClientArea) {
  // The application object has to exist before any form is built.
  testing::GuiApplication();
  struct Case {
    std::uint32_t style;
    int frame;
  };
  // Frame widths per style: none gives 0, WS_BORDER gives 1 and adding WS_THICKFRAME gives 4. With
  // WS_BORDER the window is 418 x 362 and the client starts at (1, 1).
  for (const Case c : {Case{0, 0}, Case{WS_BORDER, 1}, Case{WS_BORDER | WS_THICKFRAME, 4}}) {
    StyledForm form(c.style);
    // The native window is only made by ShowForm.
    EXPECT_FALSE(form.HandleAllocated());
    form.ShowForm();
    EXPECT_TRUE(form.HandleAllocated());
    EXPECT_EQ(form.AppliedCreateParams().Style & c.style, c.style);

    QWidget* window = WidgetOf(form);
    EXPECT_EQ(window->size(), QSize(416 + 2 * c.frame, 360 + 2 * c.frame));
    EXPECT_EQ(ClientOf(form)->geometry(), QRect(c.frame, c.frame, 416, 360));
    // The window is frameless whatever the style, so the frame is the widget's own margin around
    // the client.
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Two pixels of slack allow for rounding when the size and the screen centre do not share
    // parity.
    EXPECT_LE((window->geometry().center() - centre).manhattanLength(), 2);
    form.Close();
  }
}

TEST(FormTest, CloseQueryHoldsOffEveryWayOfClosing) {
  testing::GuiApplication();
  StyledForm form(WS_BORDER);
  bool allow = false;
  form.OnCloseQuery = [&](Form&, bool& canClose) { canClose = allow; };
  form.ShowForm();

  form.Close();
  EXPECT_FALSE(form.IsClosed());
  // Both Form::Close and a close coming from the widget itself go through OnCloseQuery.
  WidgetOf(form)->close();  // as the window manager asks
  EXPECT_FALSE(form.IsClosed());
  EXPECT_TRUE(WidgetOf(form)->isVisible());

  allow = true;
  WidgetOf(form)->close();
  EXPECT_TRUE(form.IsClosed());
  EXPECT_FALSE(WidgetOf(form)->isVisible());
}

// A modal form holds its caller until a result is set or it is closed, keeps the program's
// other windows from the user meanwhile, and is hidden at the end.
TEST(FormTest, ShowModalWaitsForAResultOrTheClose) {
  struct Case {
    const char* name;
    std::function<void(Form&)> end;
    int result;
  };
  // Setting a result returns that result, while closing the box returns IDCANCEL.
  const Case cases[] = {
      {"a result", [](Form& box) { box.SetModalResult(IDOK); }, IDOK},
      {"closed", [](Form& box) { box.Close(); }, IDCANCEL},
  };
  testing::GuiApplication();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form owner("owner");
    owner.SetClientSize(200, 100);
    owner.ShowForm();
    Form box("box");
    box.SetClientSize(100, 50);
    QWidget* modalDuring = nullptr;
    // OnShown runs once the box is up, so the active modal widget it records should be the box
    // itself.
    box.OnShown = [&](Control&) {
      modalDuring = QApplication::activeModalWidget();
      // From the message loop, so that the form's wait has to take it.
      Application::Instance().Post([&] { c.end(box); });
    };
    // ShowModal returns only after the posted callback has ended its wait.
    EXPECT_EQ(box.ShowModal(), c.result);
    EXPECT_EQ(modalDuring, WidgetOf(box));
    EXPECT_FALSE(box.Showing());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

TEST(FormTest, WindowProcCanBeWrappedAndSeesPerformedMessages) {
  testing::GuiApplication();
  StyledForm form(WS_BORDER);
  std::vector<std::uintptr_t> commands;
  // The wrapper records the command and then hands the message on; without DefaultWindowProc the
  // close would never happen.
  form.WindowProc = [&](TMessage& message) {
    if (message.Msg == WM_SYSCOMMAND) commands.push_back(message.WParam);
    form.DefaultWindowProc(message);
  };
  form.ShowForm();
  EXPECT_EQ(form.Perform(WM_SYSCOMMAND, SC_MOVE + 7, 0), 0) << "no move without a pressed button";
  form.Perform(WM_SYSCOMMAND, SC_CLOSE, 0);
  // Both commands reach the wrapper in the order they were performed.
  EXPECT_EQ(commands, (std::vector<std::uintptr_t>{SC_MOVE + 7, SC_CLOSE}));
  EXPECT_TRUE(form.IsClosed());
}

// A later claim on the same display is refused and brings the holder's main form forward; one
// on another display, or after the holder let go, is granted.
TEST(SingleInstanceTest, LaterStartOnTheSameDisplayBringsTheFirstForward) {
  Application& application = testing::GuiApplication();
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  // The claim depends on DISPLAY, as switching it below shows; the temporary runtime directory
  // gives it an empty place to live.
  setenv("XDG_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);
  setenv("DISPLAY", ":lumora-test", 1);
  StyledForm holder(WS_BORDER);
  StyledForm other(WS_BORDER);
  holder.ShowForm();
  other.ShowForm();
  // Making the other form active first means the holder coming forward can actually be seen.
  WidgetOf(other)->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(other)));
  application.SetMainForm(&holder);

  ASSERT_TRUE(application.ClaimSingleInstance("single-instance-test"));
  // A null result means the claim was refused, and a non-null one means it was granted.
  EXPECT_EQ(backend::ClaimInstance("single-instance-test", nullptr), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == WidgetOf(holder); }))
      << "the holder's main form comes forward";

  setenv("DISPLAY", ":lumora-test-other", 1);
  EXPECT_NE(backend::ClaimInstance("single-instance-test", nullptr), nullptr);
  setenv("DISPLAY", ":lumora-test", 1);
  // Claiming a new name releases the old one, so a later claim on it succeeds.
  ASSERT_TRUE(application.ClaimSingleInstance("another-program"));  // lets the first name go
  EXPECT_NE(backend::ClaimInstance("single-instance-test", nullptr), nullptr);

  // Clears the main form and the variables so later tests see none of them.
  application.SetMainForm(nullptr);
  unsetenv("DISPLAY");
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace lumora::platform
