/*
 * Tests the platform's control wrappers against their Qt widgets, reached through WidgetOf. It
 * checks what a control raises for user actions versus program calls, how the combo box styles lay
 * out, drop down and draw owner-drawn items, and how memo, edit and progress bar keep their
 * values. It also checks how mouse and pointer events are routed and how aligned children and the
 * parent tree map onto widget geometry. User actions are played with QTest or by sending native
 * signals and events, on a form whose client area is 200 by 100.
 */
#include "platform/controls.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "combo_log.h"
#include "gui_application.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/form.h"
#include "platform/qt/qt_access.h"

namespace lumora::platform {
namespace {

class ControlsTest : public testing::WithGuiApplication, public ::testing::Test {
 protected:
  // Each test gets a fresh form with a 200 by 100 client area, and its controls are created as
  // children of form_.
  void SetUp() override { form_.SetClientSize(200, 100); }
  Form form_{"form"};
};

TEST_F(ControlsTest, ComboBoxRaisesOnChangeOnlyForTheUsersChoice) {
  ComboBox combo(form_, "combo");
  int changes = 0;
  combo.OnChange = [&](Control&) { ++changes; };

  combo.AddItem(u"first");
  combo.AddItem(u"second");
  EXPECT_EQ(combo.ItemIndex(), -1) << "adding items selects nothing";
  EXPECT_EQ(combo.Text(), u"");

  combo.SetItemIndex(1);
  EXPECT_EQ(combo.Text(), u"second");
  EXPECT_EQ(changes, 0) << "a selection made by the program is not a change";

  // Setting the native index and emitting activated plays what Qt does when the user picks an
  // item, and that alone raises OnChange.
  auto* native = static_cast<QComboBox*>(WidgetOf(combo));
  native->setCurrentIndex(0);
  emit native->activated(0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(combo.ItemIndex(), 0);

  // SetItemHeight reaches the native list, whose rows then report a height of 12.
  combo.SetItemHeight(12);
  EXPECT_EQ(native->view()->sizeHintForRow(1), 12);

  combo.Clear();
  EXPECT_EQ(combo.ItemIndex(), -1);
  EXPECT_TRUE(combo.Items().empty());
  // After Clear there are no items, so index 5 is out of range and the selection stays at -1.
  combo.SetItemIndex(5);
  EXPECT_EQ(combo.ItemIndex(), -1) << "an index past the items selects nothing";
}

// Where the combo box tests place their box on the shown form.
constexpr Rect kComboBounds{10, 10, 130, 100};

QComboBox& NativeOf(const ComboBox& combo) {
  return *static_cast<QComboBox*>(WidgetOf(combo));
}

using Heard = std::vector<std::string>;

// The pick test runs once for each drop-down style listed in INSTANTIATE_TEST_SUITE_P below.
class ComboStylesTest : public ControlsTest,
                        public ::testing::WithParamInterface<TComboBoxStyle> {};

TEST_P(ComboStylesTest, OnlyAPickInTheOpenListIsAccepted) {
  ComboLog combo(form_, GetParam(), kComboBounds);
  form_.ShowForm();
  QComboBox& native = NativeOf(combo);
  QAbstractItemView* view = native.view();

  native.showPopup();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  view->setCurrentIndex(view->model()->index(2, 0));
  QTest::keyClick(view, Qt::Key_Return);
  // Return on row 2 closes the list before the pick is reported, so the face hears the close, then
  // the selection, then its acceptance.
  EXPECT_EQ(combo.heard, (Heard{"dropped", "closed", "selected 2", "accepted"}));
  EXPECT_EQ(combo.Text(), u"two");

  combo.heard.clear();
  native.showPopup();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_EQ(combo.heard, (Heard{"dropped", "closed"})) << "a closed list is no pick";

  combo.heard.clear();
  combo.SetFocus();
  // With the list closed, the down arrow moves the selection from row 2 to row 3.
  QTest::keyClick(&native, Qt::Key_Down);
  EXPECT_EQ(combo.heard, Heard{"selected 3"}) << "a step with the arrow key picks, not accepts";
  EXPECT_EQ(combo.ItemIndex(), 3);
}

INSTANTIATE_TEST_SUITE_P(, ComboStylesTest,
                         ::testing::Values(TComboBoxStyle::csDropDown,
                                           TComboBoxStyle::csDropDownList,
                                           TComboBoxStyle::csOwnerDrawFixed));

// The list of a csSimple combo box: the one list view that is the combo widget's own child.
QAbstractItemView* SimpleList(QComboBox& native) {
  // Only direct children count, and any count other than one gives null, which the test below
  // stops on.
  const auto lists = native.findChildren<QAbstractItemView*>(Qt::FindDirectChildrenOnly);
  return lists.size() == 1 ? lists.front() : nullptr;
}

TEST_F(ControlsTest, SimpleComboBoxShowsItsListUnderTheField) {
  ComboLog combo(form_, TComboBoxStyle::csSimple, kComboBounds);
  form_.ShowForm();
  QComboBox& native = NativeOf(combo);
  QAbstractItemView* list = SimpleList(native);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(native.lineEdit(), nullptr) << "the text can be typed";
  EXPECT_TRUE(list->isVisible());
  // kComboBounds makes the box 120 by 90. The field sits 3 in and is 120 - 6 = 114 wide. The list
  // starts at 3 + 16 + 3 = 22 and is 90 - 22 - 2 = 66 high, 2 in from each side.
  EXPECT_EQ(native.lineEdit()->geometry(), QRect(3, 3, 114, 16)) << "an item's height, 3 in";
  EXPECT_EQ(list->geometry(), QRect(2, 22, 116, 66)) << "the rest, inside the face's frame";

  native.showPopup();
  EXPECT_FALSE(combo.DroppedDown());
  EXPECT_FALSE(native.view()->isVisible()) << "there is nothing to drop down";

  // A click in the list picks and accepts at once, unlike the arrow key in a drop-down box.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualRect(list->model()->index(1, 0)).center());
  EXPECT_EQ(combo.heard, (Heard{"selected 1", "accepted"}));
  EXPECT_EQ(combo.Text(), u"one");
  EXPECT_EQ(native.lineEdit()->text(), "one");

  // Typed text is not an item, so Text() returns the field's content and not the selected item.
  QTest::keyClicks(native.lineEdit(), "x");
  EXPECT_EQ(combo.Text(), u"onex") << "the field's own text";
  combo.SetItemIndex(3);
  EXPECT_EQ(list->currentIndex().row(), 3) << "the list follows the program's selection";

  // Leaving csSimple hides the list and gives the whole box back to the field, with equal margins
  // above and below.
  combo.SetStyle(TComboBoxStyle::csDropDown);
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(native.lineEdit()->height(), native.height() - 2 * native.lineEdit()->y())
      << "the field takes the whole box again";
}

TEST_F(ControlsTest, OwnerDrawnItemsAreMeasuredAndDrawnByTheProgram) {
  ComboLog combo(form_, TComboBoxStyle::csOwnerDrawVariable, kComboBounds);
  combo.SetBounds(10, 10, 120, 22);
  struct Drawn {
    int index;
    Rect rect;
    TOwnerDrawState state;
  };
  std::vector<Drawn> drawn;
  // The handler receives the item height, 16 here, and adds 4 per index, so row 2 becomes 24. Row
  // 3 asks for -4, which is raised to 1 pixel.
  combo.OnMeasureItem = [](ComboBox&, int index, int& height) {
    height = index == 3 ? -4 : height + 4 * index;
  };
  combo.OnDrawItem = [&](ComboBox&, Canvas& canvas, int index, const Rect& rect,
                         TOwnerDrawState state) {
    drawn.push_back({index, rect, state});
    // 0x0000FF comes out as QColor(255, 0, 0), so the low byte of a colour value is red.
    canvas.Brush = TBrush{0x0000FF, TBrushStyle::bsSolid};
    canvas.FillRect(rect);
  };
  combo.SetItemIndex(1);
  form_.ShowForm();
  QComboBox& native = NativeOf(combo);

  // Grabbing paints the closed box, and with it the selected item through the handler with
  // odComboBoxEdit set.
  const QImage box = native.grab().toImage();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back().index, 1);
  EXPECT_TRUE(drawn.back().state & odComboBoxEdit) << "the closed box shows the selection";
  const Rect field = drawn.back().rect;
  EXPECT_EQ(box.pixelColor((field.Left + field.Right) / 2, (field.Top + field.Bottom) / 2),
            QColor(255, 0, 0));

  drawn.clear();
  native.showPopup();
  QAbstractItemView* view = native.view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  const auto rowHeight = [view](int row) {
    return view->visualRect(view->model()->index(row, 0)).height();
  };
  EXPECT_EQ(rowHeight(0), 16) << "the item height comes in";
  EXPECT_EQ(rowHeight(2), 24);
  EXPECT_EQ(rowHeight(3), 1) << "a row is at least a pixel";
  const QImage list = view->viewport()->grab().toImage();
  // Row 1 starts at rowHeight(0), so 3 pixels below that lies inside it, filled red by the
  // handler.
  EXPECT_EQ(list.pixelColor(5, rowHeight(0) + 3), QColor(255, 0, 0));
  // In the open list the same index is drawn without odComboBoxEdit and with odSelected.
  const auto selected = std::find_if(drawn.begin(), drawn.end(), [](const Drawn& d) {
    return d.index == 1 && !(d.state & odComboBoxEdit);
  });
  ASSERT_NE(selected, drawn.end()) << "the row of the list";
  EXPECT_TRUE(selected->state & odSelected);
  native.hidePopup();
}

// Without OnDrawItem the owner-drawn list still draws each item, the selected row on the highlight
// colour.
TEST_F(ControlsTest, OwnerDrawnItemsWithoutAHandlerShowTheirText) {
  ComboLog combo(form_, TComboBoxStyle::csOwnerDrawFixed, kComboBounds);
  combo.SetBounds(10, 10, 120, 22);
  combo.SetItemIndex(1);
  form_.ShowForm();
  QComboBox& native = NativeOf(combo);
  native.showPopup();
  QAbstractItemView* view = native.view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  const QImage list = view->viewport()->grab().toImage();
  const QRect selected = view->visualRect(view->model()->index(1, 0));
  const std::uint32_t rgb = Canvas::Resolve(clHighlight);
  // GetRValue, GetGValue and GetBValue split the canvas colour into the parts QColor takes.
  const QColor highlight(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
  EXPECT_EQ(list.pixelColor(selected.right() - 1, selected.center().y()), highlight)
      << "the selected row on the highlight colour";
  // Any pixel in the first 30 columns of the row that differs from the highlight is taken as the
  // item's text.
  bool text = false;
  for (int x = selected.left(); x < selected.left() + 30; ++x) {
    for (int y = selected.top(); y <= selected.bottom(); ++y) {
      text = text || list.pixelColor(x, y) != highlight;
    }
  }
  EXPECT_TRUE(text) << "and its text on it";
  native.hidePopup();
}

// Bare LF and bare CR both become CR LF. blockCount counts lines, so a trailing break adds an
// empty third line and an empty text is still one line.
TEST_F(ControlsTest, MemoTakesAnyLineBreakAndGivesCrLf) {
  Memo memo(form_, "memo");
  struct Case {
    std::u16string in;
    std::u16string out;
    int lines;
  };
  const Case cases[] = {
      {u"one\r\ntwo\r\nthree", u"one\r\ntwo\r\nthree", 3},
      {u"one\ntwo", u"one\r\ntwo", 2},
      {u"one\rtwo\r\n", u"one\r\ntwo\r\n", 3},
      {u"", u"", 1},
  };
  for (const Case& c : cases) {
    memo.SetText(c.in);
    EXPECT_EQ(memo.Text(), c.out);
    EXPECT_EQ(static_cast<QPlainTextEdit*>(WidgetOf(memo))->blockCount(), c.lines);
  }
}

// What the program sets raises nothing; what the user types becomes the text and raises
// OnChange. A password field shows marks for the same text and lets nothing be copied out.
TEST_F(ControlsTest, EditReportsTheUsersTypingAndMasksAPassword) {
  Edit edit(form_, "edit");
  std::vector<std::u16string> changes;
  edit.OnChange = [&](Control&) { changes.push_back(edit.Text()); };
  auto* native = static_cast<QLineEdit*>(WidgetOf(edit));

  edit.SetText(u"pat");
  EXPECT_EQ(native->text(), "pat");
  EXPECT_TRUE(changes.empty()) << "text set by the program is not a change";
  QTest::keyClicks(native, "ty");
  // Each typed character raises OnChange once, with the text as it stands after it: "patt", then
  // "patty".
  EXPECT_EQ(changes, (std::vector<std::u16string>{u"patt", u"patty"}));

  edit.SetPassword(true);
  EXPECT_EQ(edit.Text(), u"patty");
  EXPECT_EQ(native->text(), "patty");
  EXPECT_FALSE(native->displayText().contains("patty"));
  QGuiApplication::clipboard()->setText("before");
  native->selectAll();
  native->copy();
  // The clipboard still holds "before", so copying the selected password put nothing on it.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

  edit.SetPassword(false);
  EXPECT_EQ(native->displayText(), "patty");
}

// SetPosition clamps to the range 0 through Max, so 5000 gives 1000 and -3 gives 0. Lowering Max
// below the position clamps the position too.
TEST_F(ControlsTest, ProgressBarPositionStaysInItsRange) {
  ProgressBar bar(form_, "bar");
  bar.SetMax(1000);
  struct Case {
    int set;
    int expected;
  };
  for (const Case& c : {Case{500, 500}, Case{1000, 1000}, Case{5000, 1000}, Case{-3, 0}}) {
    bar.SetPosition(c.set);
    EXPECT_EQ(bar.Position(), c.expected) << c.set;
  }
  bar.SetPosition(800);
  bar.SetMax(600);
  EXPECT_EQ(bar.Position(), 600) << "shrinking the range pulls the position in";
}

TEST_F(ControlsTest, NativeProgressBarCatchesUpWithRapidSteps) {
  ProgressBar bar(form_, "bar");
  bar.SetBounds(0, 0, 100, 17);
  bar.SetMax(100000);
  auto* native = static_cast<QProgressBar*>(WidgetOf(bar));
  // These are 77 steps of 1000 in quick succession. The native value may lag, so the check below
  // waits up to 5 seconds for it to reach 77000.
  for (int position = 1000; position <= 77000; position += 1000) bar.SetPosition(position);
  EXPECT_TRUE(QTest::qWaitFor([&] { return native->value() == 77000; }, 5000))
      << "the last step shows once the repaint interval has passed; shown " << native->value();
  bar.SetPosition(100000);
  EXPECT_EQ(native->value(), 100000) << "the end shows at once";
}

TEST_F(ControlsTest, BusyProgressBarMovesOnItsOwnAndGivesBackItsRange) {
  ProgressBar bar(form_, "bar");
  bar.SetMax(5000);
  bar.SetPosition(2000);
  auto* native = static_cast<QProgressBar*>(WidgetOf(bar));
  // Marquee sets the native range to 0..0, which Qt shows as a busy indicator. The position and a
  // Max set meanwhile are applied on the return to normal.
  bar.SetStyle(TProgressBarStyle::pbstMarquee);
  EXPECT_EQ(native->minimum(), 0);
  EXPECT_EQ(native->maximum(), 0) << "the native busy indicator";
  bar.SetMax(6000);
  EXPECT_EQ(native->maximum(), 0) << "a range set meanwhile waits for the busy bar to stop";
  bar.SetStyle(TProgressBarStyle::pbstNormal);
  EXPECT_EQ(native->maximum(), 6000);
  EXPECT_EQ(native->value(), 2000);
}

TEST_F(ControlsTest, MouseEventsOfWindowlessControlsStayWithThem) {
  Panel strip(form_, "strip");
  strip.SetBounds(0, 0, 200, 25);
  Label title(strip, "title");
  title.SetBounds(25, 6, 100, 12);
  Image closer(strip, "closer");
  closer.SetBounds(180, 5, 16, 16);

  std::vector<std::string> moves;
  int clicks = 0;
  strip.OnMouseMove = [&](Control& sender, TShiftState, int, int) {
    moves.push_back(sender.Name());
  };
  // title shares the strip's handler and closer has none, so a move over closer adds nothing and
  // moves can hold only "title" and "strip".
  title.OnMouseMove = strip.OnMouseMove;
  closer.OnClick = [&](Control&) { ++clicks; };
  form_.ShowForm();

  QTest::mouseMove(WidgetOf(title), QPoint(5, 5));
  QTest::mouseMove(WidgetOf(closer), QPoint(4, 4));
  QTest::mouseMove(WidgetOf(strip), QPoint(150, 20));
  EXPECT_EQ(moves, (std::vector<std::string>{"title", "strip"}))
      << "a move over a child is not also a move over its parent";

  // A click at (8,8), inside the 16 by 16 closer, raises its OnClick once.
  QTest::mouseClick(WidgetOf(closer), Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_EQ(clicks, 1);
  form_.Close();
}

// Writes down what the face makes of the pointer's comings and goings.
class PointerLog : public CustomControl {
 public:
  explicit PointerLog(Control& parent) : CustomControl(parent, "log", "TPointerLog", false) {
    // At size 50 by 30, x from 0 to 49 and y from 0 to 29 lie inside, which the held moves below
    // rely on.
    SetBounds(10, 10, 50, 30);
  }
  std::string log;

 protected:
  void MouseEnter() override { log += "enter "; }
  void MouseLeave() override { log += "leave "; }
};

TEST_F(ControlsTest, PointerEntersAndLeavesOncePerTransition) {
  PointerLog control(form_);
  form_.ShowForm();
  QWidget* widget = WidgetOf(control);
  // Enter and leave events go straight to the widget, as the toolkit would report them, apart from
  // the mouse moves QTest makes.
  const auto send = [widget](QEvent::Type type) {
    if (type == QEvent::Enter) {
      QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
      QApplication::sendEvent(widget, &enter);
    } else {
      QEvent leave(type);
      QApplication::sendEvent(widget, &leave);
    }
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* log;
  };
  // The log grows only on a real change: repeated enters or leaves add nothing, and a press after
  // a leave counts as coming back in. With the button held, a move to x = 80 leaves, and a move to
  // (49, 29), the last pixel inside, enters again.
  const Step steps[] = {
      {"the toolkit says the pointer came", [&] { send(QEvent::Enter); }, "enter "},
      {"a move inside", [&] { QTest::mouseMove(widget, QPoint(5, 5)); }, "enter "},
      {"the toolkit says it again", [&] { send(QEvent::Enter); }, "enter "},
      {"the toolkit says the pointer left", [&] { send(QEvent::Leave); }, "enter leave "},
      {"and again", [&] { send(QEvent::Leave); }, "enter leave "},
      {"a press without a move before it",
       [&] { QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(5, 5)); }, "enter leave enter "},
      {"a held move out of the control", [&] { QTest::mouseMove(widget, QPoint(80, 5)); },
       "enter leave enter leave "},
      {"a held move further out", [&] { QTest::mouseMove(widget, QPoint(90, 40)); },
       "enter leave enter leave "},
      {"a held move back in", [&] { QTest::mouseMove(widget, QPoint(49, 29)); },
       "enter leave enter leave enter "},
      {"the release inside",
       [&] { QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(49, 29)); },
       "enter leave enter leave enter "},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(control.log, step.log) << "after " << step.what;
  }
  form_.Close();
}

// An alTop child starts below the caption and inside the frame. The frame is 2 pixels with Ctl3D
// and 1 without, so a box 150 wide gives the strip 2 to 148 or 1 to 149, starting at the text
// height plus the frame. The strip keeps its height of 12.
TEST_F(ControlsTest, AlignedChildrenStayInsideTheGroupBoxFrameAndBelowItsCaption) {
  GroupBox box(form_, "box");
  box.SetCaption(u" 下载当中 ");
  box.SetBounds(16, 10, 150, 60);
  Panel strip(box, "strip");
  strip.SetAlign(TAlign::alTop);
  strip.SetBounds(0, 0, 10, 12);
  Bitmap probe(1, 1);
  probe.GetCanvas().Font = box.Font();
  // The caption height is measured with the box's font on a throwaway bitmap, so the cases need
  // not know which font is used.
  const int textHeight = probe.GetCanvas().TextHeight(u"0");
  ASSERT_GT(textHeight, 0);

  struct Case {
    bool ctl3D;
    int boxWidth;
    Rect strip;
  };
  // A box 3 wide leaves nothing between the two 2-pixel frames, and the strip gets width 0 rather
  // than a negative one.
  for (const Case& c : {Case{true, 150, Rect{2, textHeight + 2, 148, textHeight + 14}},
                        Case{false, 150, Rect{1, textHeight + 1, 149, textHeight + 13}},
                        Case{false, 200, Rect{1, textHeight + 1, 199, textHeight + 13}},
                        Case{true, 3, Rect{2, textHeight + 2, 2, textHeight + 14}}}) {
    SCOPED_TRACE(::testing::Message() << "3D " << c.ctl3D << ", width " << c.boxWidth);
    box.SetCtl3D(c.ctl3D);
    // Resizing the box lays the aligned strip out again, and its bounds and its widget's geometry
    // must agree.
    box.SetBounds(16, 10, c.boxWidth, 60);
    EXPECT_EQ(strip.BoundsRect(), c.strip);
    EXPECT_EQ(WidgetOf(strip)->geometry(),
              QRect(c.strip.Left, c.strip.Top, c.strip.Width(), c.strip.Height()));
  }
}

// Parent and Controls follow construction order, and each control's widget is parented and placed
// the same way in Qt. A button takes tab focus and a label does not.
TEST_F(ControlsTest, ControlsKnowTheirParentAndCreationOrder) {
  GroupBox box(form_, "box");
  Label label(box, "label");
  Button button(box, "button");
  box.SetBounds(8, 32, 150, 60);
  label.SetBounds(32, 34, 42, 12);

  EXPECT_EQ(box.Parent(), &form_);
  EXPECT_EQ(label.Parent(), &box);
  EXPECT_EQ(box.Controls(), (std::vector<Control*>{&label, &button}));
  EXPECT_EQ(WidgetOf(label)->parentWidget(), WidgetOf(box));
  EXPECT_EQ(WidgetOf(label)->geometry(), QRect(32, 34, 42, 12));
  EXPECT_EQ(label.ClassName(), "TLabel");
  EXPECT_TRUE(button.TabStop());
  EXPECT_FALSE(label.TabStop());
}

}  // namespace
}  // namespace lumora::platform
