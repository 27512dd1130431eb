// The main window's flat look on a shown, active offscreen window, against its layout.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../platform/gui_application.h"
#include "app/main_form.h"
#include "app_test_support.h"
#include "platform/application.h"
#include "platform/qt/qt_access.h"

namespace lumora::app {
namespace {

using namespace lumora::platform;

std::string At(const QImage& image, int x, int y) {
  const QRgb pixel = image.pixel(x, y);
  char text[16];
  std::snprintf(text, sizeof text, "$%06X", RGB(qRed(pixel), qGreen(pixel), qBlue(pixel)));
  return text;
}

std::string Hex(TColor color) {
  char text[16];
  std::snprintf(text, sizeof text, "$%06X", ColorToRGB(color));
  return text;
}

class WindowLookTest : public lumora::testing::WithGuiApplication, public ::testing::Test {
 protected:
  void SetUp() override {
    Application::Instance().SetMessageBoxes(&boxes_);
    std::string catalogue = "[";
    for (int i = 1; i <= 15; ++i) {
      catalogue +=
          (i > 1 ? "," : "") + std::string(R"({"Ver_Number":")") + std::to_string(100 + i) + "\"}";
    }
    scratch_.WriteReply("all", catalogue + "]");
    server_ = std::make_unique<lumora::testing::CatalogueServer>(scratch_.Catalogue());
    setenv("LUMORA_CATALOGUE_HOST", server_->Host().c_str(), 1);
    setenv("XDG_STATE_HOME", scratch_.Path("state").c_str(), 1);
    form_ = std::make_unique<TfrmMain>();
    form_->ShowForm();
    QWidget* window = WidgetOf(*form_);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // A window shown offscreen may believe the pointer is over a control it never reached.
    QTest::mouseMove(WidgetOf(*form_->btnDownload), QPoint(1, 1));
    QTest::mouseMove(ClientOf(*form_), QPoint(400, 20));
  }

  void TearDown() override {
    form_.reset();
    Application::Instance().SetMessageBoxes(nullptr);
    unsetenv("LUMORA_CATALOGUE_HOST");
    unsetenv("XDG_STATE_HOME");
  }

  QImage Client() const { return ClientOf(*form_)->grab().toImage(); }

  lumora::testing::Scratch scratch_;
  lumora::testing::RecordingMessageBoxes boxes_;
  std::unique_ptr<lumora::testing::CatalogueServer> server_;
  std::unique_ptr<TfrmMain> form_;
};

TEST_F(WindowLookTest, IdleWindowShowsTheFlatControlsWhereTheLayoutPutsThem) {
  const QImage image = Client();
  const std::string gray = Hex(clGray), face = Hex(clBtnFace), window = Hex(clWindow);
  struct Case {
    const char* what;
    int x;
    int y;
    std::string color;
  };
  const Case cases[] = {
      // The version frame at (8, 32): its top line 5 rows down, cut by the caption from x + 8.
      {"version frame, top line", 10, 37, gray},
      {"version frame, caption's blank", 16, 37, face},
      {"version frame, above the line", 10, 36, face},
      {"version frame, left line", 8, 80, gray},
      {"version frame, bottom right", 408, 128, gray},
      // The version list at (8 + 78, 32 + 29), 99 x 20: two rings and no button while idle.
      {"version list, outer ring", 86, 61, gray},
      {"version list, inner ring", 87, 62, window},
      {"version list, where the button goes", 175, 70, window},
      // The download button at (86, 90), 187 x 25: a grey outline on the button face.
      {"download button, outline", 86, 90, gray},
      {"download button, face", 88, 92, face},
      {"download button, bottom right", 272, 114, gray},
      // The release notes at (8, 136), 401 x 217: grey outer ring, window-coloured inner ring.
      {"notes, outer ring", 8, 136, gray},
      {"notes, inner ring", 9, 137, window},
      {"notes, inner ring left", 9, 250, window},
  };
  for (const Case& c : cases) EXPECT_EQ(At(image, c.x, c.y), c.color) << c.what;
  bool placeholderDrawn = false;
  for (int x = 90; x < 150; ++x) placeholderDrawn |= At(image, x, 70) == "$000000";
  EXPECT_TRUE(placeholderDrawn) << "the list's text is drawn from (4, 4) inside it";
}

TEST_F(WindowLookTest, HoverHotTrackingAndTheProgressFrame) {
  QTest::mouseMove(WidgetOf(*form_->btnDownload), QPoint(90, 12));
  QImage image = Client();
  EXPECT_EQ(At(image, 86, 90), "$FFFFFF") << "white frame on hover";
  EXPECT_EQ(At(image, 87, 91), "$B5B5B5") << "shaded from the grey border";

  QTest::mouseMove(WidgetOf(*form_->meoVer), QPoint(50, 50));
  image = Client();
  EXPECT_EQ(At(image, 8, 136), Hex(clGray)) << "the notes keep their grey ring: no hot tracking";

  QTest::mouseMove(WidgetOf(*form_->cmbVer), QPoint(20, 10));
  image = Client();
  EXPECT_EQ(At(image, 86, 61), Hex(clGray)) << "the list keeps its grey ring";
  bool arrow = false;
  for (int x = 160; x < 176; ++x) arrow |= At(image, x, 71) == "$000000";
  EXPECT_TRUE(arrow) << "the drop-down button shows under the pointer";

  form_->pnlDown->Show();
  image = Client();
  EXPECT_EQ(At(image, 18, 157), Hex(clGray)) << "the progress frame's top line";
  EXPECT_EQ(At(image, 16, 190), Hex(clGray)) << "its left line, over the notes";
  EXPECT_EQ(At(image, 24, 157), Hex(clBtnFace)) << "cut by its caption";
}

TEST_F(WindowLookTest, VersionListShowsTwelveRowsAndScrollsTheRest) {
  ASSERT_EQ(form_->cmbVer->Items().size(), 16u);
  auto* combo = static_cast<QComboBox*>(WidgetOf(*form_->cmbVer));
  combo->showPopup();
  QAbstractItemView* view = combo->view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  EXPECT_TRUE(form_->cmbVer->DroppedDown());
  EXPECT_LE(view->viewport()->height(), 12 * 12 + 2);
  EXPECT_TRUE(view->verticalScrollBar()->isVisible());
  EXPECT_GE(view->window()->geometry().top(),
            combo->mapToGlobal(QPoint(0, combo->height())).y() - 1)
      << "the list drops below the box";
  combo->hidePopup();
}

TEST_F(WindowLookTest, EnterOnTheFocusedDownloadButtonPressesIt) {
  form_->btnDownload->SetFocus();
  QTest::keyClick(WidgetOf(*form_->btnDownload), Qt::Key_Return);
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, u"请先选定要下载的版本号再点此按钮.");
}

}  // namespace
}  // namespace lumora::app
