// The face through the Win32 backend: what the system's windows show after the program sets a
// control, and what the face hears when those windows report the user's doings.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "combo_log.h"
#include "gui_application.h"
#include "platform/win32/native.h"
// The face after the system headers (windows_api.h explains why).
#include "platform/application.h"
#include "platform/canvas.h"
#include "platform/controls.h"
#include "platform/drive_map.h"
#include "platform/form.h"
#include "styled_form.h"

namespace lumora::platform {
namespace {

HWND Hwnd(const Control& control) {
  return HwndOf(control.Native());
}

RECT BoundsInParent(HWND hwnd) {
  RECT bounds{};
  GetWindowRect(hwnd, &bounds);
  MapWindowPoints(nullptr, GetParent(hwnd), reinterpret_cast<POINT*>(&bounds), 2);
  return bounds;
}

LONG_PTR Style(HWND hwnd) {
  return GetWindowLongPtrW(hwnd, GWL_STYLE);
}

std::u16string ComboItem(HWND combo, int index) {
  const auto length = SendMessageW(combo, CB_GETLBTEXTLEN, index, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  return std::u16string(text.begin(), text.begin() + length);
}

// What a user's choice in a list sends: the selection, then the notification to the parent.
void UserPicks(HWND combo, int index) {
  SendMessageW(combo, CB_SETCURSEL, index, 0);
  SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
}

// How many rows of a picture (162 pixels wide unless width says), filled with background and
// then drawn on by draw, hold anything else.
int InkRows(int height, COLORREF background, const std::function<void(HDC)>& draw,
            int width = 162) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT all{0, 0, width, height};
  HBRUSH brush = CreateSolidBrush(background);
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  draw(dc);
  int rows = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (GetPixel(dc, x, y) != background) {
        ++rows;
        break;
      }
    }
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return rows;
}

TEST(Win32FormTest, CreationParametersGiveTheSystemFrameAroundTheClientArea) {
  testing::GuiApplication();
  struct Case {
    std::uint32_t style;
    std::uint32_t classStyle;
  };
  for (const Case c :
       {Case{0, 0}, Case{WS_BORDER, CS_DROPSHADOW}, Case{WS_BORDER | WS_THICKFRAME, 0}}) {
    StyledForm form(c.style, c.classStyle);
    form.SetCaption(u"安装程序");
    form.ShowForm();
    HWND window = Hwnd(form);
    SCOPED_TRACE(c.style);

    EXPECT_EQ(Style(window) & (WS_POPUP | c.style | WS_CAPTION), WS_POPUP | c.style);
    EXPECT_EQ(GetClassLongPtrW(window, GCL_STYLE) & CS_DROPSHADOW, c.classStyle);
    RECT client{}, outer{};
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    EXPECT_EQ(client.right, 416);
    EXPECT_EQ(client.bottom, 360);
    RECT expected{0, 0, 416, 360};
    AdjustWindowRectEx(&expected, static_cast<DWORD>(Style(window)), FALSE, 0);
    EXPECT_EQ(outer.right - outer.left, expected.right - expected.left);
    EXPECT_EQ(outer.bottom - outer.top, expected.bottom - expected.top);
    if (c.style == WS_BORDER) {
      EXPECT_EQ(outer.right - outer.left, 418);
    }
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(WindowText(window), u"安装程序");

    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    EXPECT_LE(std::abs((outer.left + outer.right) - (area.left + area.right)), 2);
    form.Close();
    EXPECT_FALSE(IsWindowVisible(window));
  }
}

TEST(Win32FormTest, SystemCloseAsksTheFormAndSystemMoveNeedsTheButton) {
  testing::GuiApplication();
  StyledForm form(WS_BORDER);
  bool allow = false;
  form.OnCloseQuery = [&](Form&, bool& canClose) { canClose = allow; };
  form.ShowForm();

  SendMessageW(Hwnd(form), WM_CLOSE, 0, 0);
  EXPECT_FALSE(form.IsClosed());
  EXPECT_TRUE(IsWindowVisible(Hwnd(form)));
  // No button is held in the test: a move must not start, or the window would follow the pointer.
  EXPECT_EQ(form.Perform(WM_SYSCOMMAND, SC_MOVE + 7, 0), 0);

  allow = true;
  SendMessageW(Hwnd(form), WM_CLOSE, 0, 0);
  EXPECT_TRUE(form.IsClosed());
  EXPECT_FALSE(IsWindowVisible(Hwnd(form)));
}

// The main window's controls in its font and at its places; a fixture adds what it needs, then
// shows the form.
class MainWindowControls {
 protected:
  void Place() {
    form.SetFont(TFont{u"宋体", -12, GB2312_CHARSET, clWindowText});
    panel.SetBounds(0, 0, 416, 25);
    label.SetBounds(25, 6, 162, 12);
    combo.SetBounds(78, 29, 99, 20);
    combo.SetStyle(TComboBoxStyle::csDropDownList);
    memo.SetBounds(8, 136, 401, 217);
    button.SetBounds(78, 58, 187, 25);
    bar.SetBounds(16, 24, 361, 17);
  }

  StyledForm form{WS_BORDER};
  Panel panel{form, "panel"};
  Label label{panel, "label"};
  ComboBox combo{form, "combo"};
  Memo memo{form, "memo"};
  Button button{form, "button"};
  GroupBox group{form, "group"};
  ProgressBar bar{group, "bar"};
};

class Win32ControlsTest : public ::testing::Test,
                          public testing::WithGuiApplication,
                          protected MainWindowControls {
 protected:
  Win32ControlsTest() {
    Place();
    panel.SetColor(RGB(130, 190, 244));
    form.ShowForm();
  }
};

TEST_F(Win32ControlsTest, WindowsShowWhatTheProgramSet) {
  label.SetCaption(u"版本号:");
  button.SetCaption(u"下载");
  EXPECT_EQ(WindowText(Hwnd(label)), u"版本号:");
  EXPECT_EQ(WindowText(Hwnd(button)), u"下载");
  EXPECT_EQ(GetParent(Hwnd(label)), Hwnd(panel));
  EXPECT_EQ(GetParent(Hwnd(bar)), Hwnd(group));

  const RECT labelBounds = BoundsInParent(Hwnd(label));
  EXPECT_EQ(labelBounds.left, 25);
  EXPECT_EQ(labelBounds.top, 6);
  EXPECT_EQ(labelBounds.right - labelBounds.left, 162);
  // The closed list box keeps the height the form gave it; its window also covers the list.
  RECT comboBox{};
  GetWindowRect(Hwnd(combo), &comboBox);
  EXPECT_EQ(comboBox.bottom - comboBox.top, 20);
  EXPECT_EQ(Style(Hwnd(combo)) & 0x3, CBS_DROPDOWNLIST);
  const HFONT formFont = FontHandle(TFont{u"宋体", -12, GB2312_CHARSET, clWindowText});
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(Hwnd(combo), WM_GETFONT, 0, 0)), formFont);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(Hwnd(label), WM_GETFONT, 0, 0)), formFont);

  panel.Hide();
  EXPECT_FALSE(IsWindowVisible(Hwnd(panel)));
  EXPECT_FALSE(IsWindowVisible(Hwnd(label)));
  EXPECT_FALSE(label.Showing());
  button.SetEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(Hwnd(button)));
}

// The face standing in for the one asked for (under a Chinese locale, say) may have lines taller
// than the label's 12 pixels: the glyphs still show whole, as many rows of them as the text has.
TEST_F(Win32ControlsTest, LabelGlyphsShowWholeWhateverFaceStandsIn) {
  label.SetCaption(u"版本号:");
  const HFONT formFont = FontHandle(TFont{u"宋体", -12, GB2312_CHARSET, clWindowText});
  const COLORREF background = RGB(130, 190, 244);
  EXPECT_EQ(InkRows(12, background,
                    [&](HDC dc) {
                      SendMessageW(Hwnd(label), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc),
                                   PRF_CLIENT);
                    }),
            InkRows(40, background, [&](HDC dc) {
              SelectObject(dc, formFont);
              SetBkMode(dc, TRANSPARENT);
              TextOutW(dc, 0, 12, L"版本号:", 4);
            }));
}

// The keyboard cues come on with Tab, or when the system turns them on (Alt pressed), and stay.
TEST_F(Win32ControlsTest, KeyboardCuesComeOnWithTabOrFromTheSystem) {
  for (const bool byTab : {true, false}) {
    SCOPED_TRACE(byTab ? "Tab" : "system");
    StyledForm window(WS_BORDER);
    Memo field(window, "field");
    field.SetBounds(8, 8, 100, 40);
    window.ShowForm();
    field.SetFocus();
    EXPECT_FALSE(window.FocusCuesShownInWindow());
    if (byTab) {
      SendMessageW(Hwnd(field), WM_KEYDOWN, VK_TAB, 0);
    } else {
      SendMessageW(Hwnd(window), WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    }
    EXPECT_TRUE(window.FocusCuesShownInWindow());
    window.Close();
  }
}

TEST_F(Win32ControlsTest, ListKeepsItsItemsAndOnlyTheUserRaisesOnChange) {
  std::vector<int> changes;
  combo.OnChange = [&](Control&) { changes.push_back(combo.ItemIndex()); };
  for (const char16_t* item : {u"--请选择--", u"v12.03", u"v1.01"}) combo.AddItem(item);
  combo.SetItemIndex(1);
  HWND list = Hwnd(combo);
  ASSERT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(ComboItem(list, 2), u"v1.01");
  EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(changes.empty());

  UserPicks(list, 2);
  EXPECT_EQ(changes, std::vector<int>{2});
  EXPECT_EQ(combo.Text(), u"v1.01");

  combo.Clear();
  EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), CB_ERR);
}

// What the system sends for a pick the user accepts: the selection, then the acceptance and the
// change to the parent.
void UserAccepts(HWND combo, int index) {
  SendMessageW(combo, CB_SETCURSEL, index, 0);
  for (const WORD code : {CBN_SELENDOK, CBN_SELCHANGE}) {
    SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), code),
                 reinterpret_cast<LPARAM>(combo));
  }
}

// Where the combo box tests place their box on the form.
constexpr Rect kComboBounds{200, 29, 299, 129};

TEST_F(Win32ControlsTest, EveryStyleMakesItsKindOfBoxAndReportsAnAcceptedPick) {
  struct Case {
    TComboBoxStyle style;
    const char* name;
    LONG_PTR kind;
    LONG_PTR ownerDraw;
  };
  for (const Case& c : {Case{TComboBoxStyle::csDropDown, "csDropDown", CBS_DROPDOWN, 0},
                        Case{TComboBoxStyle::csSimple, "csSimple", CBS_SIMPLE, 0},
                        Case{TComboBoxStyle::csDropDownList, "csDropDownList", CBS_DROPDOWNLIST, 0},
                        Case{TComboBoxStyle::csOwnerDrawFixed, "csOwnerDrawFixed", CBS_DROPDOWNLIST,
                             CBS_OWNERDRAWFIXED},
                        Case{TComboBoxStyle::csOwnerDrawVariable, "csOwnerDrawVariable",
                             CBS_DROPDOWNLIST, CBS_OWNERDRAWVARIABLE}}) {
    SCOPED_TRACE(c.name);
    ComboLog list(form, c.style, kComboBounds);
    HWND box = Hwnd(list);
    EXPECT_EQ(Style(box) & 0x3, c.kind);
    EXPECT_EQ(Style(box) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE), c.ownerDraw);
    ASSERT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(ComboItem(box, 2), u"two") << "items are kept as text in every style";

    UserAccepts(box, 1);
    EXPECT_EQ(list.heard, (std::vector<std::string>{"accepted", "selected 1"}));
    EXPECT_EQ(list.Text(), u"one");
  }
}

TEST_F(Win32ControlsTest, SimpleListLiesUnderItsFieldInsideTheBounds) {
  ComboLog simple(form, TComboBoxStyle::csSimple, kComboBounds);
  HWND box = Hwnd(simple);
  RECT bounds{};
  GetWindowRect(box, &bounds);
  EXPECT_EQ(bounds.bottom - bounds.top, 100) << "no room below for a list to drop into";
  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetComboBoxInfo(box, &info));
  EXPECT_TRUE(IsWindowVisible(info.hwndList)) << "the list is always shown";
  RECT list{};
  GetWindowRect(info.hwndList, &list);
  EXPECT_GE(list.top - bounds.top, 16) << "under a field an item tall";
  EXPECT_LE(list.top - bounds.top, 30);
  EXPECT_LE(list.bottom, bounds.bottom);

  simple.SetFocus();
  EXPECT_EQ(GetFocus(), info.hwndItem) << "the field takes the keys";
  SendMessageW(info.hwndItem, WM_CHAR, 'v', 0);
  EXPECT_EQ(simple.Text(), u"v");
}

TEST_F(Win32ControlsTest, OwnerDrawnListAsksTheProgramToMeasureAndDrawItsItems) {
  ComboBox drawn(form, "drawn");
  drawn.SetStyle(TComboBoxStyle::csOwnerDrawVariable);
  drawn.SetBounds(200, 29, 99, 20);
  drawn.OnMeasureItem = [](ComboBox&, int index, int& height) {
    height = index == 2 ? 1000 : height + 4 * index;
  };
  std::vector<std::pair<int, TOwnerDrawState>> calls;
  drawn.OnDrawItem = [&](ComboBox&, Canvas& canvas, int index, const Rect& rect,
                         TOwnerDrawState state) {
    calls.emplace_back(index, state);
    canvas.Brush = TBrush{0x0000FF, TBrushStyle::bsSolid};
    canvas.FillRect(rect);
  };
  for (const char16_t* item : {u"zero", u"one", u"two"}) drawn.AddItem(item);
  HWND box = Hwnd(drawn);
  EXPECT_EQ(SendMessageW(box, CB_GETITEMHEIGHT, 0, 0), 16) << "the item height comes in";
  EXPECT_EQ(SendMessageW(box, CB_GETITEMHEIGHT, 1, 0), 20);
  EXPECT_EQ(SendMessageW(box, CB_GETITEMHEIGHT, 2, 0), 255) << "as tall as the system keeps";

  drawn.SetItemIndex(1);
  calls.clear();
  RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const auto closedBox = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
    return (call.second & odComboBoxEdit) != 0;
  });
  ASSERT_NE(closedBox, calls.end());
  EXPECT_EQ(closedBox->first, 1) << "the closed box shows the selected item";
  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetComboBoxInfo(box, &info));
  HDC dc = GetDC(box);
  const POINT middle{(info.rcItem.left + info.rcItem.right) / 2,
                     (info.rcItem.top + info.rcItem.bottom) / 2};
  EXPECT_EQ(GetPixel(dc, middle.x, middle.y), RGB(255, 0, 0)) << "drawn by the program";
  ReleaseDC(box, dc);
}

TEST_F(Win32ControlsTest, MemoSurvivesItsScrollBarChangeAndReportsTyping) {
  memo.SetText(u"第一行\r\n第二行");
  memo.SetReadOnly(true);
  memo.SetHint(u"版本说明");
  memo.SetShowHint(true);
  HWND before = Hwnd(memo);
  memo.SetScrollBars(TScrollStyle::ssVertical);
  HWND edit = Hwnd(memo);
  // The system fixes an edit control's scroll bars when it is made: a new one took the place.
  EXPECT_FALSE(IsWindow(before));
  EXPECT_TRUE(Style(edit) & WS_VSCROLL);
  EXPECT_TRUE(Style(edit) & ES_READONLY);
  EXPECT_EQ(WindowText(edit), u"第一行\r\n第二行");
  wchar_t hint[32] = {};
  TOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.hwnd = GetParent(edit);
  tool.uId = reinterpret_cast<UINT_PTR>(edit);
  tool.lpszText = hint;
  EXPECT_TRUE(SendMessageW(FindWindowW(TOOLTIPS_CLASSW, nullptr), TTM_GETTOOLINFOW, 0,
                           reinterpret_cast<LPARAM>(&tool)));
  EXPECT_EQ(std::wstring(hint), L"版本说明");
  const RECT bounds = BoundsInParent(edit);
  EXPECT_EQ(bounds.left, 8);
  EXPECT_EQ(bounds.bottom - bounds.top, 217);
  EXPECT_LT(memo.ClientSize().Width, 401 - 4);

  memo.SetReadOnly(false);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"a\r\nb"));
  EXPECT_EQ(memo.Text(), u"a\r\nb");
  EXPECT_EQ(memo.Lines(), (std::vector<std::u16string>{u"a", u"b"}));
}

// A memo whose cut and copy the program can switch off, as the flat memo does.
class GuardedMemo : public Memo {
 public:
  explicit GuardedMemo(Control& parent) : Memo(parent, "guarded") {}
  using Memo::SetCopyCutEnabled;
};

TEST_F(Win32ControlsTest, MemoDropsCutWhileSwitchedOff) {
  GuardedMemo guarded(form);
  guarded.SetBounds(8, 8, 200, 60);
  guarded.SetText(u"保密");
  HWND edit = Hwnd(guarded);
  guarded.SetCopyCutEnabled(false);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, WM_CUT, 0, 0);
  EXPECT_EQ(guarded.Text(), u"保密");
  EXPECT_EQ(WindowText(edit), u"保密");

  guarded.SetCopyCutEnabled(true);
  SendMessageW(edit, WM_CUT, 0, 0);
  EXPECT_EQ(guarded.Text(), u"");
}

TEST_F(Win32ControlsTest, EditReportsTypingAndMasksAPassword) {
  Edit field(form, "field");
  field.SetBounds(8, 8, 120, 20);
  std::vector<std::u16string> changes;
  field.OnChange = [&](Control&) { changes.push_back(field.Text()); };
  HWND edit = Hwnd(field);
  EXPECT_TRUE(GetWindowLongPtrW(edit, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);

  field.SetText(u"pat");
  EXPECT_EQ(WindowText(edit), u"pat");
  EXPECT_TRUE(changes.empty()) << "text set by the program is not a change";
  SendMessageW(edit, EM_SETSEL, 3, 3);
  SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"ty"));
  EXPECT_EQ(changes, (std::vector<std::u16string>{u"patty"}));

  field.SetPassword(true);
  EXPECT_EQ(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0), 0x25CF);
  EXPECT_EQ(WindowText(edit), u"patty");
  field.SetPassword(false);
  EXPECT_EQ(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0), 0);
}

// While a modal form waits, the program's other windows take no input; they do again after.
TEST_F(Win32ControlsTest, ModalFormDisablesTheOtherWindowsUntilItEnds) {
  StyledForm box{WS_BORDER};
  box.SetClientSize(100, 50);
  bool ownerEnabledDuring = true;
  box.OnShown = [&](Control&) {
    ownerEnabledDuring = IsWindowEnabled(Hwnd(form)) != FALSE;
    Application::Instance().Post([&] { box.SetModalResult(IDOK); });
  };
  EXPECT_EQ(box.ShowModal(), IDOK);
  EXPECT_FALSE(ownerEnabledDuring);
  EXPECT_TRUE(IsWindowEnabled(Hwnd(form)));
  EXPECT_FALSE(IsWindowVisible(Hwnd(box)));
}

TEST_F(Win32ControlsTest, ProgressBarShowsRangeAndPositionAndComesBackFromBusy) {
  bar.SetMax(1000);
  bar.SetPosition(250);
  HWND native = Hwnd(bar);
  EXPECT_EQ(SendMessageW(native, PBM_GETRANGE, FALSE, 0), 1000);
  EXPECT_EQ(SendMessageW(native, PBM_GETPOS, 0, 0), 250);
  bar.SetStyle(TProgressBarStyle::pbstMarquee);
  EXPECT_TRUE(Style(native) & PBS_MARQUEE);
  bar.SetStyle(TProgressBarStyle::pbstNormal);
  EXPECT_FALSE(Style(native) & PBS_MARQUEE);
  EXPECT_EQ(SendMessageW(native, PBM_GETRANGE, FALSE, 0), 1000);
  EXPECT_EQ(SendMessageW(native, PBM_GETPOS, 0, 0), 250);
}

TEST_F(Win32ControlsTest, ClicksReachTheFaceFromNativeAndWindowlessControls) {
  int buttonClicks = 0;
  int labelClicks = 0;
  button.OnClick = [&](Control&) { ++buttonClicks; };
  label.OnClick = [&](Control&) { ++labelClicks; };
  SendMessageW(Hwnd(button), BM_CLICK, 0, 0);
  EXPECT_EQ(buttonClicks, 1);

  SendMessageW(Hwnd(label), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
  SendMessageW(Hwnd(label), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
  EXPECT_EQ(labelClicks, 1);
  // A release outside the label is no click.
  SendMessageW(Hwnd(label), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
  SendMessageW(Hwnd(label), WM_LBUTTONUP, 0, MAKELPARAM(300, 3));
  EXPECT_EQ(labelClicks, 1);
  EXPECT_NE(GetCapture(), Hwnd(label));
}

// Writes down what the face makes of the pointer's comings and goings.
class PointerLog : public CustomControl {
 public:
  explicit PointerLog(Control& parent) : CustomControl(parent, "log", "TPointerLog", false) {
    SetBounds(10, 100, 50, 30);
  }
  std::string log;

 protected:
  void MouseEnter() override { log += "enter "; }
  void MouseLeave() override { log += "leave "; }
};

TEST_F(Win32ControlsTest, PointerEntersAndLeavesOncePerTransition) {
  PointerLog control(form);
  const HWND hwnd = Hwnd(control);
  RECT screen{};
  GetWindowRect(hwnd, &screen);
  struct Step {
    const char* what;
    UINT msg;
    WPARAM buttons;
    int x, y;
    const char* log;
  };
  const Step steps[] = {
      {"a move inside", WM_MOUSEMOVE, 0, 5, 5, "enter "},
      {"another move inside", WM_MOUSEMOVE, 0, 49, 29, "enter "},
      {"the system says the pointer left", WM_MOUSELEAVE, 0, 0, 0, "enter leave "},
      {"and again", WM_MOUSELEAVE, 0, 0, 0, "enter leave "},
      {"a press without a move before it", WM_LBUTTONDOWN, MK_LBUTTON, 5, 5, "enter leave enter "},
      {"the system's leave while the press holds the mouse", WM_MOUSELEAVE, 0, 0, 0,
       "enter leave enter "},
      {"a held move out of the control", WM_MOUSEMOVE, MK_LBUTTON, 80, 5,
       "enter leave enter leave "},
      {"a held move further out", WM_MOUSEMOVE, MK_LBUTTON, 90, 40, "enter leave enter leave "},
      {"a held move back in", WM_MOUSEMOVE, MK_LBUTTON, 49, 29, "enter leave enter leave enter "},
  };
  for (const Step& step : steps) {
    SendMessageW(hwnd, step.msg, step.buttons, MAKELPARAM(step.x, step.y));
    EXPECT_EQ(control.log, step.log) << "after " << step.what;
  }
  // The release lets the mouse go with the pointer elsewhere on the screen.
  SetCursorPos(screen.right + 100, screen.bottom + 100);
  SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_NE(GetCapture(), hwnd);
  EXPECT_EQ(control.log, "enter leave enter leave enter leave ");
}

// Signals when the system's move loop has taken over a window.
class MoveLoopWatch {
 public:
  explicit MoveLoopWatch(HWND window) : window_(window) {
    entered_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetWindowSubclass(window_, Proc, kId, reinterpret_cast<DWORD_PTR>(entered_));
  }
  ~MoveLoopWatch() {
    RemoveWindowSubclass(window_, Proc, kId);
    CloseHandle(entered_);
  }
  bool WaitEntered() const { return WaitForSingleObject(entered_, 10000) == WAIT_OBJECT_0; }

 private:
  static constexpr UINT_PTR kId = 7;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                               DWORD_PTR entered) {
    if (msg == WM_ENTERSIZEMOVE) SetEvent(reinterpret_cast<HANDLE>(entered));
    return DefSubclassProc(hwnd, msg, wParam, lParam);
  }

  HWND window_;
  HANDLE entered_;
};

void SendMouse(DWORD flags, int x = 0, int y = 0) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  if (flags & MOUSEEVENTF_ABSOLUTE) {
    input.mi.dx = x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
  }
  SendInput(1, &input, sizeof(input));
}

// The title strip's drag as the installer wires it: a move with the left button held hands the
// window to the system's move loop, which follows the pointer until the button is released.
TEST_F(Win32ControlsTest, DraggingAStripMovesTheWindowWithThePointer) {
  panel.OnMouseMove = [this](Control&, TShiftState shift, int, int) {
    if ((shift & ssLeft) == 0) return;
    ReleaseCapture();
    form.Perform(WM_SYSCOMMAND, SC_MOVE + 7, 0);
  };
  RECT before{};
  GetWindowRect(Hwnd(form), &before);
  POINT grip{10, 10};
  ClientToScreen(Hwnd(panel), &grip);
  MoveLoopWatch watch(Hwnd(form));
  SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, grip.x, grip.y);
  SendMouse(MOUSEEVENTF_LEFTDOWN);
  SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, grip.x + 2, grip.y + 2);
  // The rest comes from another thread once the loop runs: this one is inside it.
  std::thread hand([&] {
    const bool entered = watch.WaitEntered();
    if (entered) SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, grip.x + 42, grip.y + 32);
    SendMouse(MOUSEEVENTF_LEFTUP);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  RECT after = before;
  MSG message;
  while (after.left == before.left && std::chrono::steady_clock::now() < deadline) {
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0) {
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    GetWindowRect(Hwnd(form), &after);
  }
  hand.join();
  EXPECT_EQ(after.left - before.left, 40);
  EXPECT_EQ(after.top - before.top, 30);
  EXPECT_FALSE(backend::LeftButtonDown());
}

TEST_F(Win32ControlsTest, TabFollowsTheTabOrder) {
  memo.SetTabOrder(1);
  button.SetTabOrder(0);
  combo.SetTabOrder(2);
  // From the form itself Tab starts at the first stop.
  SetFocus(Hwnd(form));
  SendMessageW(Hwnd(form), WM_KEYDOWN, 0x09, 0);
  ASSERT_EQ(GetFocus(), Hwnd(button));
  const std::vector<HWND> expected{Hwnd(memo), Hwnd(combo), Hwnd(button)};
  for (HWND next : expected) {
    SendMessageW(GetFocus(), WM_KEYDOWN, 0x09, 0);
    EXPECT_EQ(GetFocus(), next);
  }
  // Controls that are hidden are passed over.
  memo.Hide();
  SendMessageW(GetFocus(), WM_KEYDOWN, 0x09, 0);
  EXPECT_EQ(GetFocus(), Hwnd(combo));
  EXPECT_TRUE(combo.Focused());
}

// An editable list box that counts what the face hears of the focus and the keys.
class WatchedField : public ComboBox {
 public:
  WatchedField(Control& parent) : ComboBox(parent, "field") {}
  int focusIns = 0;
  int focusOuts = 0;
  std::vector<int> keys;

 protected:
  void FocusIn() override { ++focusIns; }
  void FocusOut() override { ++focusOuts; }
  bool KeyDown(int key, TShiftState shift) override {
    keys.push_back(key);
    return ComboBox::KeyDown(key, shift);
  }
};

TEST_F(Win32ControlsTest, EditableListReportsItsEditFieldAsItself) {
  WatchedField field(form);
  field.SetBounds(200, 29, 99, 20);
  field.SetTabOrder(0);
  memo.SetTabOrder(1);
  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetComboBoxInfo(Hwnd(field), &info));
  HWND edit = info.hwndItem;
  ASSERT_NE(edit, nullptr);

  field.SetFocus();
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_TRUE(field.Focused());
  EXPECT_EQ(field.focusIns, 1);  // the box handing the focus to its field is no change
  EXPECT_EQ(field.focusOuts, 0);

  SendMessageW(edit, WM_KEYDOWN, 'A', 0);
  SendMessageW(edit, WM_CHAR, 'a', 0);
  EXPECT_EQ(field.keys, std::vector<int>{'A'});
  EXPECT_EQ(field.Text(), u"a");

  SendMessageW(edit, WM_KEYDOWN, 0x09, 0);
  EXPECT_EQ(GetFocus(), Hwnd(memo));
  EXPECT_EQ(field.focusOuts, 1);
  EXPECT_FALSE(field.Focused());
}

// Answers the next message box of this thread with a button, from a timer its modal loop runs.
class BoxAnswer {
 public:
  explicit BoxAnswer(int button) {
    pending = button;
    timer_ = SetTimer(nullptr, 0, 20, Press);
  }
  ~BoxAnswer() { KillTimer(nullptr, timer_); }

 private:
  static BOOL CALLBACK PressIfBox(HWND hwnd, LPARAM) {
    wchar_t className[16] = {};
    GetClassNameW(hwnd, className, 16);
    if (std::wstring(className) != L"#32770") return TRUE;
    PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(pending, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(hwnd, pending)));
    return FALSE;
  }
  static void CALLBACK Press(HWND, UINT, UINT_PTR, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), PressIfBox, 0);
  }

  static inline int pending = 0;
  UINT_PTR timer_;
};

TEST(Win32MessageBoxTest, FlagsChooseTheButtonsAndThePressedOneIsAnswered) {
  Application& application = testing::GuiApplication();
  struct Case {
    unsigned flags;
    int pressed;
  };
  for (const Case c :
       {Case{MB_OK | MB_ICONINFORMATION, IDOK},
        Case{MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
        Case{MB_YESNO | MB_ICONQUESTION, IDYES}, Case{MB_OKCANCEL | MB_ICONWARNING, IDCANCEL},
        Case{MB_YESNOCANCEL | MB_ICONERROR | MB_DEFBUTTON3, IDCANCEL}}) {
    BoxAnswer answer(c.pressed);
    EXPECT_EQ(application.MessageBox(u"继续吗?", u"提示", c.flags), c.pressed) << c.flags;
  }
}

TEST(Win32DesktopTest, SystemColoursAreTheDesktopsOwn) {
  for (const TColor color : {clBtnFace, clWindow, clWindowText, clHighlight, clInfoBk}) {
    EXPECT_EQ(ColorToRGB(color), GetSysColor(color & 0xFF)) << (color & 0xFF);
  }
  EXPECT_EQ(ColorToRGB(RGB(1, 2, 3)), 0x030201u);
}

TEST(Win32DesktopTest, ShellStartsAProgramAndReportsOneItCannotOpen) {
  // A small program of the system's that prints a line and ends, named with forward slashes as
  // the drive map writes paths.
  char system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
  std::string program = std::string(system) + "\\hostname.exe";
  std::replace(program.begin(), program.end(), '\\', '/');
  EXPECT_TRUE(backend::OpenWithShell(program));
  EXPECT_FALSE(backend::OpenWithShell("c:/ZORA30/no such setup program.exe"));
}

TEST(Win32DriveTest, DriveLettersAreTheSystemsOwn) {
  wchar_t unused = L'\0';
  const DWORD drives = GetLogicalDrives();
  for (wchar_t letter = L'y'; letter > L'd'; --letter) {
    if ((drives & (1u << (letter - L'a'))) == 0) {
      unused = letter;
      break;
    }
  }
  ASSERT_NE(unused, L'\0');
  const DriveMap map = DriveMap::FromEnvironment();
  EXPECT_EQ(map.ToLocal("C:\\ZORA30\\"), "c:\\ZORA30\\") << "with the system's separators";
  EXPECT_EQ(map.ToLocal(std::string{static_cast<char>(unused)} + ":\\ZORA30\\"), std::nullopt);
}

// A later claim in the same session is refused and brings the holder's main form forward; one
// under another name, or after the holder let go, is granted.
TEST(Win32SingleInstanceTest, LaterStartBringsTheFirstForward) {
  Application& application = testing::GuiApplication();
  StyledForm holder(WS_BORDER);
  StyledForm other(WS_BORDER);
  holder.ShowForm();
  other.ShowForm();
  SetForegroundWindow(Hwnd(other));
  ASSERT_EQ(GetForegroundWindow(), Hwnd(other));
  application.SetMainForm(&holder);
  const std::string name = "single-instance-test-" + std::to_string(GetCurrentProcessId());

  ASSERT_TRUE(application.ClaimSingleInstance(name));
  EXPECT_EQ(backend::ClaimInstance(name, nullptr), nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (GetForegroundWindow() != Hwnd(holder) && std::chrono::steady_clock::now() < deadline) {
    application.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(GetForegroundWindow(), Hwnd(holder)) << "the holder's main form comes forward";

  EXPECT_NE(backend::ClaimInstance(name + "-other", nullptr), nullptr);
  ASSERT_TRUE(application.ClaimSingleInstance(name + "-another"));  // lets the first name go
  EXPECT_NE(backend::ClaimInstance(name, nullptr), nullptr);
  application.SetMainForm(nullptr);
}

// ---- pixel density ----

// A layout length or coordinate at dpi, to the nearest device pixel, halves up.
int AtDpi(int length, int dpi) {
  return static_cast<int>(std::floor(length * dpi / 96.0 + 0.5));
}

LONG FontPixels(HWND hwnd) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)), sizeof(font), &font);
  return font.lfHeight;
}

// The thread makes its windows as a program that declares per-monitor scaling does.
class PerMonitorScaling {
 public:
  PerMonitorScaling()
      : previous_(SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {}
  ~PerMonitorScaling() { SetThreadDpiAwarenessContext(previous_); }
  PerMonitorScaling(const PerMonitorScaling&) = delete;
  PerMonitorScaling& operator=(const PerMonitorScaling&) = delete;

 private:
  DPI_AWARENESS_CONTEXT previous_;
};

// The main window's layout on a per-monitor scaled form. The run's screen density is whatever
// the Wine prefix says; LUMORA_TEST_DPI names the one a run expects.
// The scaling comes first: the windows are made under it.
class Win32DpiTest : public ::testing::Test,
                     public testing::WithGuiApplication,
                     private PerMonitorScaling,
                     protected MainWindowControls {
 protected:
  Win32DpiTest() {
    Place();
    memo.SetScrollBars(TScrollStyle::ssVertical);
    group.SetBounds(8, 190, 393, 60);
    form.ShowForm();
  }

  // The client size and the controls' rectangles are the layout's, scaled to dpi.
  void ExpectLayoutAt(int dpi) {
    RECT client{};
    GetClientRect(Hwnd(form), &client);
    EXPECT_EQ(client.right, AtDpi(416, dpi));
    EXPECT_EQ(client.bottom, AtDpi(360, dpi));
    struct Case {
      const Control* control;
      RECT layout;
    };
    for (const Case& c : {Case{&label, {25, 6, 187, 18}}, Case{&memo, {8, 136, 409, 353}},
                          Case{&button, {78, 58, 265, 83}}, Case{&bar, {16, 24, 377, 41}}}) {
      SCOPED_TRACE(c.control->Name());
      const RECT bounds = BoundsInParent(Hwnd(*c.control));
      EXPECT_EQ(bounds.left, AtDpi(c.layout.left, dpi));
      EXPECT_EQ(bounds.top, AtDpi(c.layout.top, dpi));
      EXPECT_EQ(bounds.right - bounds.left, AtDpi(c.layout.right - c.layout.left, dpi));
      EXPECT_EQ(bounds.bottom - bounds.top, AtDpi(c.layout.bottom - c.layout.top, dpi));
    }
    RECT comboBox{};
    GetWindowRect(Hwnd(combo), &comboBox);
    EXPECT_EQ(comboBox.bottom - comboBox.top, AtDpi(20, dpi));
    EXPECT_EQ(FontPixels(Hwnd(label)), -AtDpi(12, dpi));
    EXPECT_EQ(FontPixels(Hwnd(memo)), -AtDpi(12, dpi));
    // The face's two-pixel frame of the memo covers the border, not the text area.
    POINT origin{0, 0};
    ClientToScreen(Hwnd(memo), &origin);
    RECT outer{};
    GetWindowRect(Hwnd(memo), &outer);
    EXPECT_EQ(origin.x - outer.left, AtDpi(2, dpi));
    EXPECT_EQ(origin.y - outer.top, AtDpi(2, dpi));
    // Mouse positions reach the face in the layout's pixels.
    Point moved;
    label.OnMouseMove = [&](Control&, TShiftState, int x, int y) { moved = Point{x, y}; };
    SendMessageW(Hwnd(label), WM_MOUSEMOVE, 0, MAKELPARAM(AtDpi(30, dpi), AtDpi(9, dpi)));
    EXPECT_EQ(moved, (Point{30, 9}));
    label.OnMouseMove = nullptr;
    ExpectCaptionWhole(dpi);
  }

  // A caption the layout fits on one line shows whole at the density: its last character is
  // drawn where the layout puts it, inside the label, not pushed onto a line below.
  void ExpectCaptionWhole(int dpi) {
    const std::wstring caption = L"Lumora - 客户端在线安装程序";
    label.SetCaption(std::u16string(caption.begin(), caption.end()));
    HDC screen = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(screen, FontHandle(form.Font(), kLayoutDpi));
    SIZE whole{}, allButLast{};
    GetTextExtentPoint32W(screen, caption.data(), static_cast<int>(caption.size()), &whole);
    GetTextExtentPoint32W(screen, caption.data(), static_cast<int>(caption.size()) - 1,
                          &allButLast);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    ASSERT_LE(whole.cx, 162) << "the caption fits the layout";

    RECT client{};
    GetClientRect(Hwnd(label), &client);
    const COLORREF background = RGB(130, 190, 244);
    panel.SetColor(background);
    int lastInk = -1;
    InkRows(
        client.bottom, background,
        [&](HDC dc) {
          SendMessageW(Hwnd(label), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
          for (int x = 0; x < client.right; ++x) {
            for (int y = 0; y < client.bottom; ++y) {
              if (GetPixel(dc, x, y) != background) lastInk = x;
            }
          }
        },
        client.right);
    EXPECT_GT(lastInk, AtDpi(allButLast.cx, dpi) + AtDpi(2, dpi)) << "the last character shows";
  }
};

TEST_F(Win32DpiTest, LayoutShowsAtTheScreensDensity) {
  const int dpi = static_cast<int>(GetDpiForWindow(Hwnd(form)));
  if (const char* expected = std::getenv("LUMORA_TEST_DPI")) {
    ASSERT_EQ(dpi, std::atoi(expected)) << "the Wine prefix's density";
  }
  ExpectLayoutAt(dpi);
}

// Moved to a monitor of twice the density and back, the window goes where the system suggests
// and shows the same layout at each.
TEST_F(Win32DpiTest, FormFollowsAMoveToAMonitorOfAnotherDensity) {
  const int dpi = static_cast<int>(GetDpiForWindow(Hwnd(form)));
  for (const int now : {dpi * 2, dpi}) {
    SCOPED_TRACE(now);
    RECT suggested{40, 30, 41, 31};
    EXPECT_EQ(SendMessageW(Hwnd(form), WM_DPICHANGED, MAKEWPARAM(now, now),
                           reinterpret_cast<LPARAM>(&suggested)),
              0);
    RECT outer{};
    GetWindowRect(Hwnd(form), &outer);
    EXPECT_EQ(outer.left, 40);
    EXPECT_EQ(outer.top, 30);
    ExpectLayoutAt(now);
  }
}

// The top row of a white picture of the given width after draw has run on a surface at dpi.
std::vector<std::uint32_t> DrawnRow(int width, int dpi,
                                    const std::function<void(PaintSurface&)>& draw) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -1;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT all{0, 0, width, 1};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  GdiSurface surface(dc, dpi);
  draw(surface);
  GdiFlush();
  const auto* row = static_cast<const std::uint32_t*>(bits);
  std::vector<std::uint32_t> pixels(row, row + width);
  for (std::uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return pixels;
}

// Fills that meet in the layout meet on the device: every device column under a row of
// one-pixel columns is covered, by one fill each, and nothing beyond the last.
TEST(Win32DpiSurfaceTest, FillsMeetEdgeToEdgeAtEveryDensity) {
  constexpr int kColumns = 10;
  constexpr std::uint32_t kWhite = 0xFFFFFF;
  for (const int dpi : {96, 120, 144, 168, 192}) {
    SCOPED_TRACE(dpi);
    const int covered = AtDpi(kColumns, dpi);
    const auto pixels = DrawnRow(covered + 4, dpi, [](PaintSurface& surface) {
      for (int column = 0; column < kColumns; ++column) {
        surface.FillRect(Rect{column, 0, column + 1, 1},
                         column % 2 == 0 ? RGB(255, 0, 0) : RGB(0, 0, 255));
      }
    });
    int runs = 0;
    for (int x = 0; x < covered; ++x) {
      ASSERT_NE(pixels[x], kWhite) << "column " << x << " left uncovered";
      if (x == 0 || pixels[x] != pixels[x - 1]) ++runs;
    }
    EXPECT_EQ(runs, kColumns);
    EXPECT_EQ(pixels[covered], kWhite);
  }
}

}  // namespace
}  // namespace lumora::platform
