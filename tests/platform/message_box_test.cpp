/*
 * Shows real message boxes through the application's CurrentMessageBoxes and inspects each one
 * from a zero-delay timer while it is modal. The checks cover how the flags choose the icon, the
 * buttons and the default button. They also check that button captions are Chinese and that the
 * text is shown as plain text.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <string>

#include "gui_application.h"

namespace lumora::platform {
namespace {

// What the timer saw of the box; the fields keep their defaults if no message box was modal when
// it fired.
struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat format = Qt::AutoText;
  int buttons = 0;
  QStringList buttonTexts;
};

// Shows a real box and, once it is up, notes what it looks like and presses Enter.
int ShowAndPressEnter(unsigned flags, SeenBox& seen, const std::u16string& text = u"确定下载?") {
  Application& application = testing::GuiApplication();
  // The zero-delay timer fires from the box's own modal loop, once the box is the active modal
  // widget.
  QTimer::singleShot(0, [&seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    seen = {box->windowTitle(), box->text(), box->icon(), box->textFormat(),
            static_cast<int>(box->buttons().size()), {}};
    for (QAbstractButton* button : box->buttons()) seen.buttonTexts.push_back(button->text());
    // Enter presses the default button, so the returned value shows which button the flags made
    // default.
    QTest::keyClick(box, Qt::Key_Return);
  });
  return application.CurrentMessageBoxes().Show(text, u"提示", flags);
}

TEST(MessageBoxTest, QuestionBoxAnswersNoWhenEnterIsPressedAtOnce) {
  SeenBox seen;
  // MB_DEFBUTTON2 makes No the default, so pressing Enter answers IDNO.
  EXPECT_EQ(ShowAndPressEnter(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, seen), IDNO);
  EXPECT_EQ(seen.title, QString::fromUtf8("提示"));
  EXPECT_EQ(seen.text, QString::fromUtf8("确定下载?"));
  EXPECT_EQ(seen.icon, QMessageBox::Question);
  EXPECT_EQ(seen.buttons, 2);
  EXPECT_TRUE(seen.buttonTexts.contains(QString::fromUtf8("是(&Y)"))) << "Chinese standard buttons";
  EXPECT_TRUE(seen.buttonTexts.contains(QString::fromUtf8("否(&N)")));
}

TEST(MessageBoxTest, InformationBoxHasOneOkButtonAndShowsMarkupAsText) {
  SeenBox seen;
  // With plain-text format the markup is shown literally rather than rendered as bold.
  EXPECT_EQ(ShowAndPressEnter(MB_OK | MB_ICONINFORMATION, seen, u"<b>404</b>"), IDOK);
  EXPECT_EQ(seen.text, "<b>404</b>");
  EXPECT_EQ(seen.format, Qt::PlainText);
  EXPECT_EQ(seen.icon, QMessageBox::Information);
  EXPECT_EQ(seen.buttons, 1);
}

}  // namespace
}  // namespace lumora::platform
