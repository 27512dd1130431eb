// The flat controls on a shown, active offscreen window: their looks on grabbed images, and
// mouse, keys and focus through QTest.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <string>

#include "../platform/gui_application.h"
#include "controls/button.h"
#include "controls/combo_box.h"
#include "controls/group_box.h"
#include "controls/memo.h"
#include "platform/application.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/form.h"
#include "platform/qt/qt_access.h"

namespace lumora::flat {
namespace {

using namespace lumora::platform;

// Drops the top byte and prints the low 24 bits as six hex digits after a dollar sign, e.g.
// $808080.
std::string Hex(std::uint32_t color) {
  char text[16];
  std::snprintf(text, sizeof text, "$%06X", color & 0xFFFFFFu);
  return text;
}

// The 0x00BBGGRR colour of a pixel of a grabbed control, as hex for readable failures.
std::string At(const QImage& image, int x, int y) {
  const QRgb pixel = image.pixel(x, y);
  // Qt gives the pixel as ARGB; RGB packs red into the low byte so the result matches TColor
  // literals, e.g. a pure red pixel becomes $0000FF.
  return Hex(static_cast<std::uint32_t>(RGB(qRed(pixel), qGreen(pixel), qBlue(pixel))));
}

// Maps a system colour such as clBtnFace to the RGB the platform resolves it to now, so
// expectations follow the running palette rather than a fixed number.
std::string Resolved(TColor color) {
  return Hex(ColorToRGB(color));
}

// Renders the control's widget into an image whose (0, 0) is the control's own top-left corner,
// which every pixel probe below assumes.
QImage Grab(const Control& control) {
  return WidgetOf(control)->grab().toImage();
}

// Whether any pixel of the area has the colour.
bool Shows(const QImage& image, const QRect& area, const std::string& color) {
  // Both ends are included: QRect(4, 4, 112, 17) has right() 115 and bottom() 20, so x runs 4 to
  // 115 and y 4 to 20.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (At(image, x, y) == color) return true;
    }
  }
  return false;
}

// Each test gets a fresh form; controls in the derived fixtures are members declared after it, so
// they are built after the form and destroyed before it.
class FlatControlsTest : public testing::WithGuiApplication, public ::testing::Test {
 protected:
  void SetUp() override {
    form_.SetBorderStyle(TFormBorderStyle::bsNone);
    form_.SetClientSize(320, 200);
    // A fixed font keeps caption widths and heights the same from run to run; the group box tests
    // expect it to measure 12 pixels high.
    form_.SetFont(TFont{u"宋体", -12, GB2312_CHARSET, clWindowText});
  }

  // Shows the window and makes it the active one: hot tracking needs an active application.
  void ShowActive() {
    form_.ShowForm();
    QWidget* window = WidgetOf(form_);
    window->activateWindow();
    // A fatal failure here only returns from ShowActive; SetUp and the test carry on, so later
    // checks fail too.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }

  // Moves the pointer over the control and away to a corner no control covers: a window shown
  // offscreen may believe the pointer is over a control it never reached.
  void PointerAway(const Control& control) {
    QTest::mouseMove(WidgetOf(control), QPoint(1, 1));
    // (318, 198) is near the bottom-right of the 320 by 200 client, where no fixture places a
    // control.
    QTest::mouseMove(WidgetOf(form_), QPoint(318, 198));
  }

  void TearDown() override { form_.Close(); }

  Form form_{"form"};
};

// ---- button ----

class FlatButtonTest : public FlatControlsTest {
 protected:
  void SetUp() override {
    FlatControlsTest::SetUp();
    // A 120 by 25 button: the probes below use 0 to 119 across and 0 to 24 down, and (60, 12) is
    // its middle.
    button_.SetBounds(10, 10, 120, 25);
    button_.SetCaption(u"下载");
    button_.SetStyle(bsFlat);
    button_.SetColorBorder(clGray);
    button_.OnClick = [this](Control&) { ++clicks_; };
    other_.SetBounds(10, 60, 100, 20);
    // The window is shown and active before any pointer move; moving away then leaves the button
    // idle at the start of each test.
    ShowActive();
    PointerAway(button_);
  }

  QWidget* Widget() { return WidgetOf(button_); }

  THxButton button_{form_, "button"};
  ComboBox other_{form_, "other"};
  int clicks_ = 0;
};

TEST_F(FlatButtonTest, FlatLooksFollowHoverPressAndEnabled) {
  // The caption's area, x 4 to 115 and y 4 to 20, inside the button's outline.
  const QRect caption(4, 4, 112, 17);
  QImage idle = Grab(button_);
  EXPECT_EQ(At(idle, 0, 0), Hex(0x808080)) << "grey outline";
  EXPECT_EQ(At(idle, 5, 5), Resolved(clBtnFace));
  EXPECT_TRUE(Shows(idle, caption, Hex(0))) << "black caption";

  QTest::mouseMove(Widget(), QPoint(60, 12));
  ASSERT_TRUE(button_.Hot());
  const QImage hover = Grab(button_);
  EXPECT_EQ(At(hover, 0, 0), Hex(0xFFFFFF)) << "white frame";
  EXPECT_EQ(At(hover, 1, 1), Hex(0xB5B5B5)) << "fill shaded 50 lighter from grey";

  // Pressing while hot: the outline returns to grey, the fill shades less far and the caption
  // turns white.
  QTest::mousePress(Widget(), Qt::LeftButton, {}, QPoint(60, 12));
  ASSERT_TRUE(button_.Pressed());
  const QImage pressed = Grab(button_);
  EXPECT_EQ(At(pressed, 0, 0), Hex(0x808080));
  // 0x9F9F9F is ShadeLighter(0x808080, 30), as the graphics tests show; the hover fill above is
  // the same grey shaded by 50.
  EXPECT_EQ(At(pressed, 1, 1), Hex(0x9F9F9F));
  EXPECT_TRUE(Shows(pressed, caption, Hex(0xFFFFFF))) << "white caption";
  EXPECT_FALSE(Shows(pressed, caption, Hex(0))) << "no black left in the caption";
  QTest::mouseRelease(Widget(), Qt::LeftButton, {}, QPoint(60, 12));
  EXPECT_EQ(clicks_, 1);

  // Disabled with the pointer still over the button: the disabled look takes precedence over the
  // hot one.
  button_.SetEnabled(false);
  const QImage disabled = Grab(button_);
  EXPECT_EQ(At(disabled, 0, 0), Resolved(clGrayText));
  EXPECT_EQ(At(disabled, 1, 1), Resolved(clBtnFace)) << "no fill, even under the pointer";
  EXPECT_FALSE(Shows(disabled, caption, Hex(0))) << "grey caption";
  EXPECT_TRUE(Shows(disabled, caption, Resolved(clGrayText)));
}

TEST_F(FlatButtonTest, OtherStylesDrawEdgesAndBevels) {
  enum class State { kIdle, kSpaceDown, kHot, kDisabled, kDefault };
  struct Probe {
    int x;
    int y;
    std::string color;
  };
  struct Case {
    const char* name;
    TButtonStyle style;
    State state;
    std::vector<Probe> probes;
  };
  // Colours from system constants are resolved at run time so the cases hold whatever the palette.
  const std::string light = Resolved(cl3DLight), dark = Resolved(cl3DDkShadow),
                    white = Hex(0xFFFFFF), shadow = Resolved(clBtnShadow),
                    face = Resolved(clBtnFace);
  // The hot XP edges are 0x84CFFF shaded 30 lighter and 30 darker; the hot case also expects the
  // next ring 10 darker than the light edge.
  const TColor hotLight = ShadeLighter(0x84CFFF, 30), hotDark = ShadeDarker(0x84CFFF, 30);
  // The default tint keeps grey's hue and sets saturation and lightness to 220 on the 0 to 240
  // scale.
  const TColor tint = JoinHsl(HueOfColor(clGray), 220, 220);
  // (0, 0) and (1, 1) read the outer and inner top-left rings, (119, 24) and (118, 23) the
  // matching bottom-right pixels.
  const Case cases[] = {
      {"standard",
       bsStandard,
       State::kIdle,
       {{0, 0, light}, {1, 1, white}, {119, 24, dark}, {118, 23, shadow}, {5, 5, face}}},
      {"standard pressed",
       bsStandard,
       State::kSpaceDown,
       {{0, 0, shadow}, {1, 1, dark}, {119, 24, white}}},
      {"standard disabled", bsStandard, State::kDisabled, {{0, 0, light}, {1, 1, white}}},
      {"soft", bsSoft, State::kIdle, {{0, 0, white}, {119, 24, shadow}, {1, 1, face}}},
      {"soft pressed", bsSoft, State::kSpaceDown, {{0, 0, shadow}, {119, 24, white}, {1, 1, face}}},
      {"xp",
       bsXp,
       State::kIdle,
       {{0, 0, face},
        {1, 0, Hex(0x808080)},
        {5, 1, Hex(ShadeLighter(clBtnFace, 20))},
        {5, 4, Hex(0xFCFCFC)}}},
      {"xp hot",
       bsXp,
       State::kHot,
       {{1, 1, Hex(hotLight)}, {118, 23, Hex(hotDark)}, {2, 2, Hex(ShadeDarker(hotLight, 10))}}},
      {"xp pressed", bsXp, State::kSpaceDown, {{5, 5, Hex(ShadeDarker(clBtnFace, 10))}}},
      {"xp default",
       bsXp,
       State::kDefault,
       {{1, 1, Hex(tint)}, {118, 23, Hex(ShadeDarker(tint, 30))}}},
      {"xp disabled",
       bsXp,
       State::kDisabled,
       {{0, 0, face}, {1, 0, Hex(ShadeLighter(clBtnShadow, 30))}, {1, 1, Hex(0xEAF4F5)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    button_.SetStyle(c.style);
    // Enabled, default and focus are set afresh, so nothing carries over from the previous case.
    button_.SetEnabled(c.state != State::kDisabled);
    button_.SetDefault(c.state == State::kDefault);
    other_.SetFocus();
    // Space needs the focus; the key is held down during the grab and released only after the
    // probes.
    if (c.state == State::kSpaceDown) {
      button_.SetFocus();
      QTest::keyPress(Widget(), Qt::Key_Space);
    }
    if (c.state == State::kHot) QTest::mouseMove(Widget(), QPoint(60, 12));
    const QImage image = Grab(button_);
    for (const Probe& p : c.probes) EXPECT_EQ(At(image, p.x, p.y), p.color) << p.x << "," << p.y;
    if (c.state == State::kSpaceDown) QTest::keyRelease(Widget(), Qt::Key_Space);
    PointerAway(button_);
  }
}

TEST_F(FlatButtonTest, ClickNeedsThePressAndTheReleaseOnTheButton) {
  struct Step {
    enum { kPress, kMove, kRelease } what;
    Qt::MouseButton button;
    QPoint at;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int clicks;
  };
  // in is the button's middle; out is 80 down, below its 25-pixel height.
  const QPoint in(60, 12), out(60, 80);
  const Case cases[] = {
      {"press, out, release outside",
       {{Step::kPress, Qt::LeftButton, in},
        {Step::kMove, Qt::NoButton, out},
        {Step::kRelease, Qt::LeftButton, out}},
       0},
      {"press, out, back in, release inside",
       {{Step::kPress, Qt::LeftButton, in},
        {Step::kMove, Qt::NoButton, out},
        {Step::kMove, Qt::NoButton, in},
        {Step::kRelease, Qt::LeftButton, in}},
       1},
      {"right button",
       {{Step::kPress, Qt::RightButton, in}, {Step::kRelease, Qt::RightButton, in}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clicks_ = 0;
    for (const Step& step : c.steps) {
      switch (step.what) {
        case Step::kPress:
          QTest::mousePress(Widget(), step.button, {}, step.at);
          break;
        case Step::kMove:
          QTest::mouseMove(Widget(), step.at);
          // With the left button held, leaving lifts the pressed look and returning brings it
          // back; the release clicks only if made inside.
          if (step.at == out) {
            EXPECT_FALSE(button_.Pressed()) << "leaving lifts the button";
          }
          if (step.at == in) {
            EXPECT_TRUE(button_.Pressed()) << "coming back presses it again";
          }
          break;
        case Step::kRelease:
          QTest::mouseRelease(Widget(), step.button, {}, step.at);
          break;
      }
    }
    // Every path ends neither pressed nor held, and with the pointer gone the plain face fill
    // returns; the right-button case clicks nothing.
    EXPECT_EQ(clicks_, c.clicks);
    EXPECT_FALSE(button_.Pressed());
    EXPECT_FALSE(button_.Held());
    PointerAway(button_);
    EXPECT_EQ(At(Grab(button_), 1, 1), Resolved(clBtnFace)) << "back to the normal look";
  }
}

TEST_F(FlatButtonTest, SpaceShowsThePressAndClicksOnRelease) {
  button_.SetFocus();
  ASSERT_TRUE(button_.Focused());
  // Space down on the focused button shows the press but doesn't click yet.
  QTest::keyPress(Widget(), Qt::Key_Space);
  EXPECT_TRUE(button_.Pressed());
  EXPECT_EQ(At(Grab(button_), 1, 1), Hex(0x9F9F9F)) << "the pressed look";
  // A KeyPress flagged as autorepeat stands for Space kept down; it must not click or start a
  // second press.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
  QApplication::sendEvent(Widget(), &repeat);
  EXPECT_EQ(clicks_, 0);
  QTest::keyRelease(Widget(), Qt::Key_Space);
  EXPECT_EQ(clicks_, 1) << "one click for a held and repeated Space";
  EXPECT_FALSE(button_.Pressed());
}

// Letting go of any key ends a press held with the mouse, keys without a code in the face too.
TEST_F(FlatButtonTest, AnyKeyUpEndsAMousePress) {
  button_.SetFocus();
  // A letter, a modifier, an arrow and a function key: each one's release must end the press.
  for (const Qt::Key key : {Qt::Key_A, Qt::Key_Shift, Qt::Key_Left, Qt::Key_F5}) {
    SCOPED_TRACE(key);
    clicks_ = 0;
    QTest::mousePress(Widget(), Qt::LeftButton, {}, QPoint(60, 12));
    ASSERT_TRUE(button_.Held());
    QTest::keyPress(Widget(), key);
    QTest::keyRelease(Widget(), key);
    EXPECT_FALSE(button_.Held());
    EXPECT_FALSE(button_.Pressed());
    // The mouse release over the button no longer clicks, because the key-up already ended the
    // press.
    QTest::mouseRelease(Widget(), Qt::LeftButton, {}, QPoint(60, 12));
    EXPECT_EQ(clicks_, 0);
  }
}

TEST_F(FlatButtonTest, DialogKeysClickTheRightButton) {
  // A local Cancel button, destroyed when the test body ends and so before the fixture's form.
  THxButton cancel(form_, "cancel");
  cancel.SetBounds(150, 10, 75, 25);
  cancel.SetCancel(true);
  int cancels = 0;
  cancel.OnClick = [&](Control&) { ++cancels; };
  struct Case {
    const char* name;
    Control* focus;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool isDefault;
    bool enabled;
    int clicks;
    int cancels;
  };
  // Enter clicks the focused button, otherwise the enabled default one; Ctrl+Enter clicks nothing;
  // Escape clicks the Cancel button wherever the focus is.
  const Case cases[] = {
      {"Enter on the focused button", &button_, Qt::Key_Return, {}, false, true, 1, 0},
      {"Enter elsewhere, default button", &other_, Qt::Key_Return, {}, true, true, 1, 0},
      {"Enter elsewhere, no default button", &other_, Qt::Key_Return, {}, false, true, 0, 0},
      {"Enter, default button disabled", &other_, Qt::Key_Return, {}, true, false, 0, 0},
      {"Ctrl+Enter", &other_, Qt::Key_Return, Qt::ControlModifier, true, true, 0, 0},
      {"Escape", &other_, Qt::Key_Escape, {}, true, true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clicks_ = cancels = 0;
    // Flags are set before focusing, and the fifth case re-enables the button the fourth disabled.
    button_.SetDefault(c.isDefault);
    button_.SetEnabled(c.enabled);
    c.focus->SetFocus();
    QTest::keyClick(WidgetOf(*c.focus), c.key, c.modifiers);
    EXPECT_EQ(clicks_, c.clicks);
    EXPECT_EQ(cancels, c.cancels);
  }
}

TEST_F(FlatButtonTest, AcceleratorClicksAndCopiesTheModalResult) {
  // &G makes G the accelerator; && draws one literal ampersand, so the S after it marks nothing.
  button_.SetCaption(u"&Go && stop");
  button_.SetModalResult(6);
  other_.SetFocus();
  QTest::keyClick(WidgetOf(other_), Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(clicks_, 0) << "S follows a doubled ampersand";
  QTest::keyClick(WidgetOf(other_), Qt::Key_G, Qt::AltModifier);
  EXPECT_EQ(clicks_, 1);
  EXPECT_EQ(form_.ModalResult(), 6);
}

TEST_F(FlatButtonTest, FocusRectangleOnlyWithShowFocus) {
  other_.SetFocus();
  const QImage unfocused = Grab(button_);
  button_.SetFocus();
  EXPECT_EQ(Grab(button_), unfocused) << "ShowFocus is off";
  button_.SetShowFocus(true);
  const QImage focused = Grab(button_);
  EXPECT_NE(At(focused, 3, 3), At(unfocused, 3, 3)) << "dotted rectangle 3 pixels in";
}

// With ShowFocus off the mark stays hidden while the mouse and the program move the focus, and
// shows once the keyboard has been used to move about the window.
TEST_F(FlatButtonTest, FocusRectangleOnceTheKeyboardIsUsed) {
  other_.SetFocus();
  const QImage unfocused = Grab(button_);
  button_.SetFocus();
  ASSERT_EQ(Grab(button_), unfocused);
  // Tab counts as keyboard navigation and turns focus cues on for the window; it also moves the
  // focus on, so the button takes it back next.
  QTest::keyClick(WidgetOf(button_), Qt::Key_Tab);
  EXPECT_TRUE(form_.FocusCuesShownInWindow());
  button_.SetFocus();
  ASSERT_TRUE(button_.Focused());
  EXPECT_NE(At(Grab(button_), 3, 3), At(unfocused, 3, 3)) << "dotted rectangle 3 pixels in";
  other_.SetFocus();
  EXPECT_EQ(Grab(button_), unfocused) << "only the focused button is marked";
}

// ---- combo box ----

class FlatComboBoxTest : public FlatControlsTest {
 protected:
  void SetUp() override {
    FlatControlsTest::SetUp();
    // A 99 by 20 drop-down list of 15 items in 12-pixel rows, 12 rows shown at once, so the list
    // must scroll.
    combo_.SetBounds(78, 29, 99, 20);
    combo_.SetStyle(TComboBoxStyle::csDropDownList);
    combo_.SetDropDownCount(12);
    combo_.SetItemHeight(12);
    // The last digit is i mod 10: v1.1 to v1.9, then v1.0 for i = 10, then v1.1 to v1.5 again.
    for (int i = 1; i <= 15; ++i) combo_.AddItem(u"v1." + std::u16string(1, u'0' + i % 10));
    next_.SetBounds(78, 60, 99, 20);
    ShowActive();
    PointerAway(combo_);
    next_.SetFocus();
  }

  // The drop-down button's rectangle.
  QRect ButtonRect() const {
    // Right-aligned inside the 2-pixel frame, as wide as a scroll thumb and 16 high; a 17-pixel
    // thumb would give x 80 to 96.
    const int thumb = ScrollThumbWidth();
    return QRect(99 - thumb - 2, 2, thumb, 16);
  }

  THxComboBox combo_{form_, "combo"};
  ComboBox next_{form_, "next"};
};

TEST_F(FlatComboBoxTest, IdleHotAndDroppedLooks) {
  combo_.SetItemIndex(0);
  const QRect button = ButtonRect();
  const QImage idle = Grab(combo_);
  EXPECT_EQ(At(idle, 0, 0), Hex(0x808080)) << "grey outer line";
  EXPECT_EQ(At(idle, 1, 1), Resolved(clWindow)) << "window-coloured inner line";
  EXPECT_FALSE(Shows(idle, button, Hex(0))) << "no arrow";
  // Idle text starts at x 4, and the 2-pixel strip at x 2 and 3 before it stays free of black.
  EXPECT_TRUE(Shows(idle, QRect(4, 4, 30, 12), Hex(0))) << "the text from (4, 4)";
  EXPECT_FALSE(Shows(idle, QRect(2, 2, 2, 16), Hex(0)));

  QTest::mouseMove(WidgetOf(combo_), QPoint(20, 10));
  ASSERT_TRUE(combo_.Hot());
  const QImage hot = Grab(combo_);
  EXPECT_EQ(At(hot, button.left(), button.top()), Resolved(clBtnHighlight)) << "raised";
  EXPECT_EQ(At(hot, button.right(), button.bottom()), Resolved(clBtnShadow));
  EXPECT_EQ(At(hot, button.left() + 1, button.top() + 1), Resolved(clBtnFace));
  // The arrow is a 7 by 4 glyph centred in the button; for the 16-high button at y 2, y = 2 + (16
  // - 4) / 2 = 8.
  const int x = button.left() + (button.width() - 7) / 2;
  const int y = button.top() + (button.height() - 4) / 2;
  EXPECT_EQ(At(hot, x, y), Hex(0)) << "arrow in the font colour";
  EXPECT_EQ(At(hot, 0, 0), Hex(0x808080)) << "FrameHotTrack is off";

  // The flat combo box is backed by a QComboBox, whose popup is opened and closed directly here to
  // drive DroppedDown.
  auto* native = static_cast<QComboBox*>(WidgetOf(combo_));
  native->showPopup();
  ASSERT_TRUE(combo_.DroppedDown());
  const QImage dropped = Grab(combo_);
  EXPECT_EQ(At(dropped, button.left(), button.top()), Resolved(clBtnShadow)) << "sunken";
  // Dropped down, the arrow moves one pixel right and down, so its former top-left pixel is no
  // longer black.
  EXPECT_EQ(At(dropped, x + 1, y + 1), Hex(0)) << "arrow one pixel lower and to the right";
  EXPECT_NE(At(dropped, x, y), Hex(0));
  native->hidePopup();
  EXPECT_FALSE(combo_.DroppedDown());
}

TEST_F(FlatComboBoxTest, ListShowsAtMostDropDownCountRowsBelowTheBox) {
  auto* native = static_cast<QComboBox*>(WidgetOf(combo_));
  native->showPopup();
  QAbstractItemView* view = native->view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  EXPECT_EQ(view->visualRect(view->model()->index(0, 0)).height(), 12);
  // The viewport may be 2 pixels off twelve rows of 12 either way.
  EXPECT_LE(view->viewport()->height(), 12 * 12 + 2) << "twelve rows of 12 pixels";
  EXPECT_GE(view->viewport()->height(), 12 * 12 - 2);
  EXPECT_TRUE(view->verticalScrollBar()->isVisible()) << "15 items scroll";
  const QPoint boxBottom = native->mapToGlobal(QPoint(0, native->height()));
  EXPECT_GE(view->window()->geometry().top(), boxBottom.y() - 1) << "drops below the box";
  native->hidePopup();
}

TEST_F(FlatComboBoxTest, SettingTheIndexShowsTheItemAtOnce) {
  combo_.SetItemIndex(-1);
  const QImage none = Grab(combo_);
  EXPECT_EQ(combo_.Text(), u"");
  combo_.SetItemIndex(0);
  EXPECT_EQ(combo_.Text(), u"v1.1");
  EXPECT_NE(Grab(combo_), none);
}

TEST_F(FlatComboBoxTest, EnterMovesOnOnlyWithEnterAsTab) {
  // The second round refocuses the combo box, since the first left the focus on it.
  for (bool enterAsTab : {false, true}) {
    SCOPED_TRACE(enterAsTab ? "EnterAsTab" : "plain");
    combo_.SetEnterAsTab(enterAsTab);
    combo_.SetFocus();
    QTest::keyClick(WidgetOf(combo_), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(next_.Focused(), enterAsTab);
    EXPECT_EQ(combo_.Focused(), !enterAsTab);
  }
}

TEST_F(FlatComboBoxTest, DisabledOverlayKeepsTheOuterLine) {
  combo_.SetItemIndex(2);
  // (1, 1) and (97, 18) are the top-left and bottom-right pixels just inside the grey outer line
  // of the 99 by 20 box; the disabled back fills both.
  combo_.SetColorDisabledBack(0x00FFFF);
  combo_.SetEnabled(false);
  const QImage disabled = Grab(combo_);
  EXPECT_EQ(At(disabled, 0, 0), Hex(0x808080));
  EXPECT_EQ(At(disabled, 1, 1), Hex(0x00FFFF));
  EXPECT_EQ(At(disabled, 97, 18), Hex(0x00FFFF));
  EXPECT_TRUE(Shows(disabled, QRect(3, 3, 30, 12), Hex(0))) << "the text in clBlack";
  EXPECT_FALSE(Shows(disabled, ButtonRect(), Hex(0))) << "no arrow";
}

// A flat combo box that counts its paints and takes the native control's notifications from
// the test.
class CountedComboBox : public THxComboBox {
 public:
  using THxComboBox::THxComboBox;
  int paints = 0;

  // Calls the handler for a named notification as the native control would; 'selected' reports
  // index 1, and an unknown name does nothing.
  void Hear(const std::string& notification) {
    if (notification == "selected") Selected(1);
    if (notification == "accepted") SelectionAccepted();
    if (notification == "dropped") DroppedDownChanged(true);
    if (notification == "closed") DroppedDownChanged(false);
  }

 protected:
  void Paint(Canvas& canvas) override {
    ++paints;
    THxComboBox::Paint(canvas);
  }
};

class FlatComboBoxRedrawTest : public FlatControlsTest {
 protected:
  void SetUp() override {
    FlatControlsTest::SetUp();
    counted_.SetBounds(78, 29, 99, 20);
    for (const char16_t* item : {u"v1.1", u"v1.2"}) counted_.AddItem(item);
    ShowActive();
  }

  CountedComboBox counted_{form_, "counted"};
};

TEST_F(FlatComboBoxRedrawTest, NotificationsRedrawTheDecorationsWhereTheStyleDrawsTheSelection) {
  struct Case {
    TComboBoxStyle style;
    const char* name;
    bool selectionRedraws;
  };
  for (const Case& c : {Case{TComboBoxStyle::csDropDown, "csDropDown", false},
                        Case{TComboBoxStyle::csSimple, "csSimple", false},
                        Case{TComboBoxStyle::csDropDownList, "csDropDownList", true},
                        Case{TComboBoxStyle::csOwnerDrawFixed, "csOwnerDrawFixed", true},
                        Case{TComboBoxStyle::csOwnerDrawVariable, "csOwnerDrawVariable", true}}) {
    counted_.SetStyle(c.style);
    QApplication::processEvents();
    for (const std::string notification : {"selected", "accepted", "dropped", "closed"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + notification);
      counted_.paints = 0;
      counted_.Hear(notification);
      // No events run between Hear and this check, so only a paint made inside the handler counts:
      // closing repaints in every style, the others only where the box draws its selection itself.
      EXPECT_EQ(counted_.paints > 0, c.selectionRedraws || notification == "closed");
    }
  }
}

TEST_F(FlatComboBoxTest, SimpleStyleFramesFieldAndListAndDrawsNoButton) {
  combo_.SetStyle(TComboBoxStyle::csSimple);
  // 100 high, so the list shows below the field and the corners at x 98 and y 99 are the last
  // pixels of the box.
  combo_.SetBounds(78, 29, 99, 100);
  combo_.SetItemIndex(-1);
  QTest::mouseMove(WidgetOf(combo_), QPoint(20, 10));
  ASSERT_TRUE(combo_.Hot());
  const QImage hot = Grab(combo_);
  for (const QPoint corner : {QPoint(0, 0), QPoint(98, 0), QPoint(0, 99), QPoint(98, 99)}) {
    EXPECT_EQ(At(hot, corner.x(), corner.y()), Hex(0x808080))
        << "grey outer line around field and list at " << corner.x() << ", " << corner.y();
  }
  EXPECT_FALSE(Shows(hot, ButtonRect(), Resolved(clBtnFace))) << "no raised button";
  EXPECT_FALSE(Shows(hot, ButtonRect(), Hex(0))) << "no arrow";
}

// ---- memo ----

class FlatMemoTest : public FlatControlsTest {
 protected:
  void SetUp() override {
    FlatControlsTest::SetUp();
    memo_.SetBounds(8, 8, 200, 120);
    memo_.SetScrollBars(TScrollStyle::ssVertical);
    memo_.SetText(u"第一行\r\n第二行");
    other_.SetBounds(220, 8, 80, 20);
    ShowActive();
    PointerAway(memo_);
    other_.SetFocus();
  }

  THxMemo memo_{form_, "memo"};
  ComboBox other_{form_, "other"};
};

TEST_F(FlatMemoTest, FrameRingsCoverTheBorderAndFollowHotTracking) {
  struct Case {
    bool hotTrack;
    std::string outer;
    std::string inner;
  };
  for (const Case& c :
       {Case{false, Hex(0x808080), Resolved(clWindow)}, Case{true, Hex(0x84CFFF), Hex(0x00FF00)}}) {
    SCOPED_TRACE(c.hotTrack ? "FrameHotTrack" : "plain");
    memo_.SetFrameHotTrack(c.hotTrack);
    memo_.SetColorInBorder(0x00FF00);
    QTest::mouseMove(WidgetOf(form_), QPoint(300, 190));
    const QImage away = Grab(memo_);
    EXPECT_EQ(At(away, 0, 0), Hex(0x808080));
    EXPECT_EQ(At(away, 1, 60), Resolved(clWindow));
    EXPECT_EQ(At(away, 199, 119), Hex(0x808080));

    QTest::mouseMove(WidgetOf(memo_), QPoint(50, 50));
    ASSERT_TRUE(memo_.Hot());
    const QImage over = Grab(memo_);
    EXPECT_EQ(At(over, 0, 0), c.outer);
    EXPECT_EQ(At(over, 1, 1), c.inner);
    EXPECT_EQ(At(over, 1, 60), c.inner);
  }
}

TEST_F(FlatMemoTest, CopyAndCutCanBeRefused) {
  QPlainTextEdit* edit = static_cast<QPlainTextEdit*>(WidgetOf(memo_));
  for (bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "allowed" : "refused");
    memo_.SetEnableCopyCut(allowed);
    QApplication::clipboard()->setText("before");
    memo_.SetFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text() != "before", allowed);
    EXPECT_EQ(memo_.Text().empty(), allowed) << "cut takes the text only when allowed";
    // Cut may have emptied the memo; the text is restored for the next step and round.
    memo_.SetText(u"第一行\r\n第二行");
    // The way the primary selection of X11 is filled on selecting, which no key blocks.
    edit->selectAll();
    // copy() is called on the QPlainTextEdit itself, past key handling; when refused, even this
    // must not place the memo's text on the clipboard.
    edit->copy();
    EXPECT_EQ(QApplication::clipboard()->text().contains(QString::fromUtf16(u"第二行")), allowed);
  }
}

TEST_F(FlatMemoTest, DisabledEditableMemoDrawsItsLinesItself) {
  memo_.SetColorDisabledBack(0x00FFFF);
  memo_.SetColorDisabledText(0x0000FF);
  for (bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only" : "editable");
    memo_.SetReadOnly(readOnly);
    memo_.SetEnabled(false);
    const QImage image = Grab(memo_);
    // Only the editable memo paints the disabled back and text colours itself; the read-only one
    // shows neither at these points.
    EXPECT_EQ(At(image, 20, 100) == Hex(0x00FFFF), !readOnly);
    EXPECT_EQ(Shows(image, QRect(3, 3, 40, 12), Hex(0x0000FF)), !readOnly);
    memo_.SetEnabled(true);
  }
}

// ---- group box ----

class FlatGroupBoxTest : public FlatControlsTest {
 protected:
  void SetUp() override {
    FlatControlsTest::SetUp();
    box_.SetBounds(8, 32, 200, 97);
    box_.SetCaption(u" 选择客户端版本 ");
    ShowActive();
    // A 1 by 1 bitmap gives a canvas to measure with in the form's font; the caption's blanks at
    // both ends count in its width.
    Bitmap measure(1, 1);
    measure.GetCanvas().Font = form_.Font();
    textHeight_ = measure.GetCanvas().TextHeight(u"0");
    captionWidth_ = measure.GetCanvas().TextWidth(box_.Caption());
  }

  THxGroupBox box_{form_, "box"};
  int textHeight_ = 0;
  int captionWidth_ = 0;
};

TEST_F(FlatGroupBoxTest, CaptionIsCutIntoTheFrameLine) {
  EXPECT_EQ(textHeight_, 12) << "the window font's text height";
  // The frame line runs at half the text height less one: 12 / 2 - 1 = 5.
  const int line = textHeight_ / 2 - 1;
  const QImage image = Grab(box_);
  EXPECT_EQ(At(image, 2, line), Hex(0x808080));
  EXPECT_EQ(At(image, 0, 50), Hex(0x808080));
  EXPECT_EQ(At(image, 199, 96), Hex(0x808080));
  // The caption begins at x 8: pixel 7 is still line, and the line resumes at 8 + captionWidth_.
  EXPECT_EQ(At(image, 8, line), Resolved(clBtnFace)) << "the caption's blank cuts the line";
  EXPECT_EQ(At(image, 7, line), Hex(0x808080));
  EXPECT_EQ(At(image, 8 + captionWidth_, line), Hex(0x808080)) << "the line goes on after it";
  EXPECT_TRUE(Shows(image, QRect(8, 0, captionWidth_, textHeight_), Hex(0)));
  EXPECT_EQ(At(image, 0, line - 1), Resolved(clBtnFace));

  box_.SetCaption(u"");
  EXPECT_EQ(At(Grab(box_), 8, line), Hex(0x808080)) << "no caption, no gap";
}

TEST_F(FlatGroupBoxTest, RoundEdgeHeadingAndRightToLeft) {
  const int line = textHeight_ / 2 - 1;
  box_.SetRoundEdge(true);
  QImage image = Grab(box_);
  // With round edges the corner pixel on the line's row is face coloured while the side at y 50
  // stays grey.
  EXPECT_EQ(At(image, 0, line), Resolved(clBtnFace)) << "rounded corner";
  EXPECT_EQ(At(image, 0, 50), Hex(0x808080));

  box_.SetStyle(GroupHead);
  image = Grab(box_);
  // In the heading style the caption sits at x 0 and the bevelled rule starts 20 pixels beyond its
  // width.
  const int start = 20 + captionWidth_;
  // The rule is two lines: shadow on the line's row, highlight just below.
  EXPECT_EQ(At(image, start, line), Resolved(clBtnShadow));
  EXPECT_EQ(At(image, start, line + 1), Resolved(clBtnHighlight));
  EXPECT_EQ(At(image, start - 1, line), Resolved(clBtnFace)) << "the rule starts BevelSpace on";
  EXPECT_EQ(At(image, 0, 50), Resolved(clBtnFace)) << "no frame in a heading";
  EXPECT_TRUE(Shows(image, QRect(0, 0, captionWidth_, textHeight_), Hex(0))) << "caption at 0";

  box_.SetBiDiMode(TBiDiMode::bdRightToLeft);
  image = Grab(box_);
  // Right to left mirrors across the 200-pixel width: the rule starts at x 0, and start - 1
  // mirrors to 199 - (start - 1) = 200 - start, which shows face.
  EXPECT_EQ(At(image, 0, line), Resolved(clBtnShadow));
  EXPECT_EQ(At(image, 200 - start, line), Resolved(clBtnFace));
  EXPECT_TRUE(Shows(image, QRect(200 - captionWidth_, 0, captionWidth_, textHeight_), Hex(0)));
}

}  // namespace
}  // namespace lumora::flat
