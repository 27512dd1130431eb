// The Win32 windows behind the controls: system static, combo box, edit, button and progress
// bar controls, and windows of the program's own class for panels, images and the controls the
// face paints.
#include <algorithm>
#include <cwctype>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/canvas.h"
#include "platform/line_breaks.h"
#include "platform/win32/native.h"

namespace lumora::platform {

namespace {

// Memory device context with a bitmap the size of a window's client area, filled with the
// window's background: painting there and copying once keeps a face-painted control from
// flickering.
class BufferedPaint {
 public:
  BufferedPaint(HWND hwnd, HBRUSH background) : hwnd_(hwnd), target_(BeginPaint(hwnd, &paint_)) {
    GetClientRect(hwnd, &client_);
    buffer_ = CreateCompatibleDC(target_);
    bitmap_ =
        CreateCompatibleBitmap(target_, std::max(1L, client_.right), std::max(1L, client_.bottom));
    old_ = SelectObject(buffer_, bitmap_);
    ::FillRect(buffer_, &client_, background);
  }
  ~BufferedPaint() {
    BitBlt(target_, 0, 0, client_.right, client_.bottom, buffer_, 0, 0, SRCCOPY);
    SelectObject(buffer_, old_);
    DeleteObject(bitmap_);
    DeleteDC(buffer_);
    EndPaint(hwnd_, &paint_);
  }
  BufferedPaint(const BufferedPaint&) = delete;
  BufferedPaint& operator=(const BufferedPaint&) = delete;

  HDC Dc() const { return buffer_; }
  const RECT& Client() const { return client_; }

 private:
  HWND hwnd_;
  PAINTSTRUCT paint_{};
  HDC target_;
  RECT client_{};
  HDC buffer_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

// Runs the face's paint on a window's client area (or, for the border, the whole window) after
// the native paint.
void PaintAfterNative(HWND hwnd, int dpi, void (ControlEvents::*paint)(Canvas&),
                      ControlEvents& events, bool wholeWindow) {
  HDC dc = wholeWindow ? GetWindowDC(hwnd) : GetDC(hwnd);
  PaintWith(dc, dpi, paint, events);
  ReleaseDC(hwnd, dc);
}

// The width of the border the system draws around a memo's client area.
constexpr int kNativeBorder = 2;

std::u16string WithoutCr(const std::u16string& text) {
  std::u16string lines;
  lines.reserve(text.size());
  for (char16_t c : text) {
    if (c != u'\r') lines += c;
  }
  return lines;
}

// The first row the glyphs of text cover and the row after the last, counted from the top of a
// line in the font selected into dc; none when the font cannot tell (a bitmap font, say).
std::optional<std::pair<LONG, LONG>> InkRows(HDC dc, std::wstring_view text) {
  static const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  TEXTMETRICW metrics{};
  if (!GetTextMetricsW(dc, &metrics)) return std::nullopt;
  std::optional<std::pair<LONG, LONG>> rows;
  for (const wchar_t c : text) {
    if (std::iswspace(c)) continue;
    GLYPHMETRICS glyph{};
    if (GetGlyphOutlineW(dc, c, GGO_METRICS, &glyph, 0, nullptr, &kIdentity) == GDI_ERROR) {
      return std::nullopt;
    }
    const LONG top = metrics.tmAscent - glyph.gmptGlyphOrigin.y;
    const LONG bottom = top + static_cast<LONG>(glyph.gmBlackBoxY);
    rows = rows ? std::pair{std::min(rows->first, top), std::max(rows->second, bottom)}
                : std::pair{top, bottom};
  }
  return rows;
}

// Windowless kinds and the painted ones take no part in Tab unless they say so.
template <typename Interface>
class Unfocusable : public Win32Native<Interface> {
 public:
  using Win32Native<Interface>::Win32Native;
  void SetTabStop(bool) override {}
};

// ---- Label ----

class Win32Label : public Unfocusable<NativeControl> {
 public:
  Win32Label(ControlEvents& events, NativeControl& parent)
      : Unfocusable(events, MouseRouting::kConsume) {
    Adopt(CreateChild(L"STATIC", WS_VISIBLE | SS_LEFT | SS_NOTIFY | SS_NOPREFIX, 0, parent));
  }

 protected:
  std::optional<LRESULT> KindMessage(UINT msg, WPARAM wParam, LPARAM) override {
    switch (msg) {
      case WM_ERASEBKGND:
        return 1;
      case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(Hwnd(), &paint);
        Paint(dc);
        EndPaint(Hwnd(), &paint);
        return 0;
      }
      case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
      default:
        return std::nullopt;
    }
  }

 private:
  // The text in the form's colour on the parent's background, as a label shows it. A face that
  // stands in for a missing one may have lines taller than the label: the text then moves up
  // as far as its glyphs leave room above them, so that they are not cut off at the bottom.
  void Paint(HDC dc) {
    RECT client{};
    GetClientRect(Hwnd(), &client);
    ::FillRect(dc, &client, ParentBrush());
    auto font = reinterpret_cast<HFONT>(Default(WM_GETFONT, 0, 0));
    if (font == nullptr) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const HGDIOBJ oldFont = SelectObject(dc, font);
    const std::wstring caption = Wide(WindowText(Hwnd()));
    RECT text = client;
    if (const auto ink = InkRows(dc, caption); ink && ink->second > client.bottom) {
      text.top -= std::min(ink->second - client.bottom, std::max(0L, ink->first));
    }
    SetTextColor(dc, IsWindowEnabled(Hwnd()) ? ColorToRGB(TheFormFont().Color)
                                             : GetSysColor(COLOR_GRAYTEXT));
    SetBkMode(dc, TRANSPARENT);
    const int length = static_cast<int>(caption.size());
    if (const auto advances = LayoutAdvances(dc, caption)) {
      ExtTextOutW(dc, text.left, text.top, 0, nullptr, caption.c_str(), length, advances->data());
    } else {
      ::DrawTextW(dc, caption.c_str(), length, &text,
                  DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    }
    SelectObject(dc, oldFont);
  }

  // On a denser monitor, the advance of each character of a caption that is one line in the
  // layout: where the layout's face puts it, scaled. A larger face is not exactly as much wider
  // as the density, and the line the layout fits could otherwise run past the label's end or
  // lose its last word to a second line there is no room for. None at the layout's density,
  // and for captions that wrap or have breaks or tabs.
  std::optional<std::vector<INT>> LayoutAdvances(HDC dc, std::wstring_view caption) const {
    const int dpi = Dpi();
    const TFont* font = RootFormFont();
    if (dpi == kLayoutDpi || font == nullptr || caption.empty() ||
        caption.find_first_of(L"\r\n\t") != caption.npos) {
      return std::nullopt;
    }
    const int length = static_cast<int>(caption.size());
    std::vector<INT> ends(caption.size());
    SIZE extent{};
    const int saved = SaveDC(dc);
    SelectObject(dc, FontHandle(*font, kLayoutDpi));
    const bool measured = GetTextExtentExPointW(dc, caption.data(), length, 0, nullptr, ends.data(),
                                                &extent) != FALSE;
    RestoreDC(dc, saved);
    RECT client{};
    GetClientRect(Hwnd(), &client);
    if (!measured || extent.cx > ToLayout(client.right, dpi)) return std::nullopt;
    std::vector<INT> advances(caption.size());
    int start = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      advances[i] = ToDevice(ends[i], dpi) - ToDevice(start, dpi);
      start = ends[i];
    }
    return advances;
  }
};

// ---- Panel ----

class Win32Panel : public Unfocusable<NativePanel> {
 public:
  Win32Panel(ControlEvents& events, NativeControl& parent)
      : Unfocusable(events, MouseRouting::kConsume) {
    Adopt(CreateChild(OwnWindowClass(), WS_VISIBLE | WS_CLIPCHILDREN, 0, parent));
  }

  void SetBevel(Bevel bevel) override {
    bevel_ = bevel;
    Invalidate();
  }

 protected:
  std::optional<LRESULT> KindMessage(UINT msg, WPARAM, LPARAM) override {
    if (msg == WM_ERASEBKGND) return 1;
    if (msg != WM_PAINT) return std::nullopt;
    BufferedPaint paint(Hwnd(), BrushFor(Color()));
    if (bevel_ != Bevel::kNone) {
      RECT client = paint.Client();
      DrawEdge(paint.Dc(), &client, bevel_ == Bevel::kLowered ? BDR_SUNKENOUTER : BDR_RAISEDINNER,
               BF_RECT);
    }
    return 0;
  }

 private:
  Bevel bevel_ = Bevel::kNone;
};

// ---- Image ----

class Win32Image : public Unfocusable<NativeImage> {
 public:
  Win32Image(ControlEvents& events, NativeControl& parent)
      : Unfocusable(events, MouseRouting::kConsume) {
    Adopt(CreateChild(OwnWindowClass(), WS_VISIBLE, 0, parent));
  }
  ~Win32Image() override { Forget(); }

  bool SetPicture(std::span<const std::uint8_t> encoded) override {
    Forget();
    if (auto decoded = DecodePicture(encoded, true)) picture_ = *decoded;
    Invalidate();
    return picture_.bitmap != nullptr;
  }
  void SetTransparent(bool transparent) override {
    transparent_ = transparent;
    Invalidate();
  }

 protected:
  // The picture at the top-left corner, blended over the parent's background when transparent,
  // as large as the density makes the layout's pixels.
  std::optional<LRESULT> KindMessage(UINT msg, WPARAM, LPARAM) override {
    if (msg == WM_ERASEBKGND) return 1;
    if (msg != WM_PAINT) return std::nullopt;
    BufferedPaint paint(Hwnd(), transparent_ ? ParentBrush() : BrushFor(Color()));
    if (picture_.bitmap != nullptr) {
      HDC source = CreateCompatibleDC(paint.Dc());
      HGDIOBJ old = SelectObject(source, picture_.bitmap);
      const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      const int dpi = Dpi();
      SetStretchBltMode(paint.Dc(), HALFTONE);
      AlphaBlend(paint.Dc(), 0, 0, ToDevice(picture_.width, dpi), ToDevice(picture_.height, dpi),
                 source, 0, 0, picture_.width, picture_.height, blend);
      SelectObject(source, old);
      DeleteDC(source);
    }
    return 0;
  }

 private:
  void Forget() {
    if (picture_.bitmap != nullptr) DeleteObject(picture_.bitmap);
    picture_ = Picture{};
  }

  Picture picture_;
  bool transparent_ = false;
};

// ---- ComboBox ----

// Tells a parent's combo boxes apart in WM_MEASUREITEM, which names the control only by this.
int NextComboId() {
  static int last = 0;
  return ++last;
}

class Win32ComboBox : public Win32Native<NativeComboBox> {
 public:
  Win32ComboBox(ControlEvents& events, NativeControl& parent)
      : Win32Native(events, MouseRouting::kPassThrough), parent_(parent) {
    Adopt(MakeCombo());
    AdoptEditField();
  }

  void FollowDpi() override {
    ApplyItemHeight();
    Win32Native::FollowDpi();
  }
  void AddItem(const std::u16string& item) override {
    items_.push_back(item);
    SendMessageW(Hwnd(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
  }
  void Clear() override {
    items_.clear();
    index_ = -1;
    SendMessageW(Hwnd(), CB_RESETCONTENT, 0, 0);
  }
  void SetItemIndex(int index) override {
    index_ = index;
    SendMessageW(Hwnd(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  // The system fixes a combo box's kind when it is made: a change makes a new one in its place.
  void SetStyle(TComboBoxStyle style) override {
    if (style == style_) return;
    style_ = style;
    Adopt(MakeCombo());
    AdoptEditField();
    for (const auto& item : items_) {
      SendMessageW(Hwnd(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
    }
    SendMessageW(Hwnd(), CB_SETCURSEL, static_cast<WPARAM>(index_), 0);
    ApplyItemHeight();
    PlaceAgain();
  }
  void SetDropDownCount(int count) override {
    dropDownCount_ = std::max(1, count);
    SendMessageW(Hwnd(), CB_SETMINVISIBLE, static_cast<WPARAM>(dropDownCount_), 0);
    PlaceAgain();
  }
  void SetItemHeight(int height) override {
    itemHeight_ = std::max(1, height);
    ApplyItemHeight();
    PlaceAgain();
  }

 protected:
  // The window's height covers the open list; the closed box keeps the height asked for. The
  // list of csSimple lies inside the bounds, under an edit field as tall as an item.
  void Place(const Rect& b) override {
    const int dpi = Dpi();
    const int height = ToDevice(b.Height(), dpi);
    const bool simple = style_ == TComboBoxStyle::csSimple;
    const int listHeight = simple ? 0 : dropDownCount_ * ToDevice(itemHeight_, dpi) + 2;
    SetWindowPos(Hwnd(), nullptr, ToDevice(b.Left, dpi), ToDevice(b.Top, dpi),
                 ToDevice(b.Width(), dpi), height + listHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    // The selection field: the box's height less the border of three pixels on each side.
    const int field = simple ? ToDevice(itemHeight_, dpi) : height - 6;
    SendMessageW(Hwnd(), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), std::max(1, field));
  }

  std::optional<LRESULT> KindMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg != WM_PAINT) return std::nullopt;
    const LRESULT result = Default(msg, wParam, lParam);
    PaintAfterNative(Hwnd(), Dpi(), &ControlEvents::NativePaint, Events(), false);
    return result;
  }

  void Notified(WORD code) override {
    switch (code) {
      case CBN_SELCHANGE:
        index_ = static_cast<int>(SendMessageW(Hwnd(), CB_GETCURSEL, 0, 0));
        Events().NativeSelected(index_);
        break;
      case CBN_SELENDOK:
        Events().NativeSelectionAccepted();
        break;
      case CBN_DROPDOWN:
        Events().NativeDroppedDown(true);
        break;
      case CBN_CLOSEUP:
        Events().NativeDroppedDown(false);
        break;
      case CBN_EDITCHANGE:
        Events().NativeTextChanged(WindowText(Hwnd()));
        break;
      default:
        break;
    }
  }

  void DrawItem(const DRAWITEMSTRUCT& item) override {
    TOwnerDrawState state = 0;
    if (item.itemState & ODS_SELECTED) state |= odSelected;
    if (item.itemState & ODS_FOCUS) state |= odFocused;
    if (item.itemState & ODS_DISABLED) state |= odDisabled;
    if (item.itemState & ODS_COMBOBOXEDIT) state |= odComboBoxEdit;
    const int dpi = Dpi();
    const RECT& r = item.rcItem;
    const Rect rect{ToLayout(r.left, dpi), ToLayout(r.top, dpi), ToLayout(r.right, dpi),
                    ToLayout(r.bottom, dpi)};
    const int saved = SaveDC(item.hDC);
    {
      GdiSurface surface(item.hDC, dpi);
      Canvas canvas(surface);
      // The item is (UINT)-1 when the closed box shows no selection.
      Events().NativeDrawItem(canvas, static_cast<int>(item.itemID), rect, state);
    }
    RestoreDC(item.hDC, saved);
  }
  // The rows of csOwnerDrawVariable, as each is added; the others keep the item height.
  void MeasureItem(MEASUREITEMSTRUCT& item) override {
    const int index = static_cast<int>(item.itemID);
    if (style_ != TComboBoxStyle::csOwnerDrawVariable || index < 0) return;
    // The system keeps a row's height in a byte.
    item.itemHeight = std::clamp(ToDevice(Events().NativeMeasureItem(index), Dpi()), 1, 255);
  }

 private:
  HWND MakeCombo() {
    HWND hwnd = CreateChild(WC_COMBOBOXW, WS_VISIBLE | WS_VSCROLL | Kind(), 0, parent_);
    if (hwnd != nullptr) SetWindowLongPtrW(hwnd, GWLP_ID, NextComboId());
    return hwnd;
  }
  DWORD Kind() const {
    switch (style_) {
      case TComboBoxStyle::csDropDown:
        return CBS_DROPDOWN | CBS_AUTOHSCROLL;
      case TComboBoxStyle::csSimple:
        return CBS_SIMPLE | CBS_AUTOHSCROLL;
      case TComboBoxStyle::csDropDownList:
        return CBS_DROPDOWNLIST;
      case TComboBoxStyle::csOwnerDrawFixed:
        return CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS;
      case TComboBoxStyle::csOwnerDrawVariable:
        return CBS_DROPDOWNLIST | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS;
    }
    return CBS_DROPDOWN;
  }
  bool Editable() const {
    return style_ == TComboBoxStyle::csDropDown || style_ == TComboBoxStyle::csSimple;
  }
  // The edit field of an editable box holds the focus and gets the keys.
  void AdoptEditField() {
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    if (Editable() && GetComboBoxInfo(Hwnd(), &info)) AdoptPart(info.hwndItem);
  }
  // The rows of csOwnerDrawVariable have the heights they were measured at.
  void ApplyItemHeight() {
    if (style_ == TComboBoxStyle::csOwnerDrawVariable) return;
    SendMessageW(Hwnd(), CB_SETITEMHEIGHT, 0, ToDevice(itemHeight_, Dpi()));
  }
  void PlaceAgain() {
    if (Bounds()) Place(*Bounds());
  }

  NativeControl& parent_;
  std::vector<std::u16string> items_;
  int index_ = -1;
  TComboBoxStyle style_ = TComboBoxStyle::csDropDown;
  int dropDownCount_ = 8;
  int itemHeight_ = 16;
};

// ---- Memo and edit ----

// The system's edit control under the memo and the single-line edit: the text in the form's
// font colour on the control's own colour, which the system asks for at each paint.
template <typename Interface>
class Win32TextControl : public Win32Native<Interface> {
 public:
  using Win32Native<Interface>::Win32Native;

 protected:
  HBRUSH PartColors(HDC dc) override {
    SetTextColor(dc, ColorToRGB(this->TheFormFont().Color));
    SetBkColor(dc, ColorToRGB(this->Color()));
    return BrushFor(this->Color());
  }
};

class Win32Memo : public Win32TextControl<NativeMemo> {
 public:
  Win32Memo(ControlEvents& events, NativeControl& parent)
      : Win32TextControl(events, MouseRouting::kPassThrough), parent_(parent) {
    Adopt(MakeEdit());
  }

  void SetLines(const std::u16string& text) override {
    quiet_ = true;
    SetWindowTextW(Hwnd(), Wide(WithCrLfBreaks(text)).c_str());
    quiet_ = false;
  }
  void SetReadOnly(bool readOnly) override {
    readOnly_ = readOnly;
    SendMessageW(Hwnd(), EM_SETREADONLY, readOnly, 0);
  }
  // The system fixes scroll bars and wrapping when an edit control is made: a change makes a
  // new one in its place, with the same text.
  void SetScrollBars(bool vertical, bool horizontal) override {
    if (vertical == vertical_ && horizontal == horizontal_) return;
    vertical_ = vertical;
    horizontal_ = horizontal;
    const std::u16string text = WindowText(Hwnd());
    Adopt(MakeEdit());
    MeasureBorder();
    quiet_ = true;
    SetWindowTextW(Hwnd(), Wide(text).c_str());
    quiet_ = false;
    SetReadOnly(readOnly_);
  }
  void SetCopyCutEnabled(bool enabled) override { copyCut_ = enabled; }
  Size ClientSize() const override {
    RECT client{};
    GetClientRect(Hwnd(), &client);
    const int dpi = Dpi();
    return Size{ToLayout(client.right, dpi), ToLayout(client.bottom, dpi)};
  }
  void FollowDpi() override {
    Win32Native::FollowDpi();
    MeasureBorder();
  }

 protected:
  std::optional<LRESULT> KindMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_COPY:
      case WM_CUT:
        // Both the keys and the context menu ask through these messages.
        if (!copyCut_) return 0;
        return std::nullopt;
      case WM_INITMENUPOPUP:
        // The context menu's own items carry those messages' numbers: they show as unavailable.
        if (!copyCut_) {
          const LRESULT result = Default(msg, wParam, lParam);
          auto* menu = reinterpret_cast<HMENU>(wParam);
          EnableMenuItem(menu, WM_COPY, MF_BYCOMMAND | MF_GRAYED);
          EnableMenuItem(menu, WM_CUT, MF_BYCOMMAND | MF_GRAYED);
          return result;
        }
        return std::nullopt;
      case WM_PAINT: {
        const LRESULT result = Default(msg, wParam, lParam);
        PaintAfterNative(Hwnd(), Dpi(), &ControlEvents::NativePaint, Events(), false);
        return result;
      }
      case WM_NCCALCSIZE: {
        // The face's frame covers the layout's border of two pixels, which is wider than the
        // system's on a denser monitor: the client area starts inside it, and the scroll bars
        // with it.
        const int wider = ToDevice(kNativeBorder, Dpi()) - kNativeBorder;
        if (wider > 0) InflateRect(reinterpret_cast<RECT*>(lParam), -wider, -wider);
        return Default(msg, wParam, lParam);
      }
      case WM_NCPAINT: {
        const LRESULT result = Default(msg, wParam, lParam);
        PaintAfterNative(Hwnd(), Dpi(), &ControlEvents::NativeNonClientPaint, Events(), true);
        return result;
      }
      case WM_SIZE: {
        const LRESULT result = Default(msg, wParam, lParam);
        const Size client = ClientSize();
        Events().NativeResized(client.Width, client.Height);
        return result;
      }
      default:
        return std::nullopt;
    }
  }

  void Notified(WORD code) override {
    if (code == EN_CHANGE && !quiet_) Events().NativeTextChanged(WithoutCr(WindowText(Hwnd())));
  }

 private:
  // The border's width depends on the density (WM_NCCALCSIZE below); the system asks for it
  // again.
  void MeasureBorder() {
    SetWindowPos(Hwnd(), nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  HWND MakeEdit() {
    DWORD style = WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
    if (vertical_) style |= WS_VSCROLL;
    // Lines wrap at the edge unless there is a horizontal scroll bar to reach them.
    if (horizontal_) style |= WS_HSCROLL | ES_AUTOHSCROLL;
    return CreateChild(L"EDIT", style, WS_EX_CLIENTEDGE, parent_);
  }

  NativeControl& parent_;
  bool vertical_ = false;
  bool horizontal_ = false;
  bool readOnly_ = false;
  bool copyCut_ = true;
  bool quiet_ = false;
};

class Win32Edit : public Win32TextControl<NativeEdit> {
 public:
  Win32Edit(ControlEvents& events, NativeControl& parent)
      : Win32TextControl(events, MouseRouting::kPassThrough) {
    Adopt(CreateChild(L"EDIT", WS_VISIBLE | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, parent));
  }

  void SetText(const std::u16string& text) override {
    quiet_ = true;
    SetWindowTextW(Hwnd(), Wide(text).c_str());
    quiet_ = false;
  }
  // The edit control keeps its text and only shows it masked; it refuses copy and cut itself
  // while a mark is set.
  void SetPassword(bool password) override {
    SendMessageW(Hwnd(), EM_SETPASSWORDCHAR, password ? kPasswordMark : 0, 0);
    Invalidate();
  }

 protected:
  std::optional<LRESULT> KindMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_NCPAINT: {
        const LRESULT result = Default(msg, wParam, lParam);
        PaintAfterNative(Hwnd(), Dpi(), &ControlEvents::NativeNonClientPaint, Events(), true);
        return result;
      }
      case WM_SETFONT: {
        // A new font resets the margins; the face's frame covers the native border, and the
        // text keeps clear of it.
        const LRESULT result = Default(msg, wParam, lParam);
        SendMessageW(Hwnd(), EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN,
                     MAKELPARAM(ToDevice(3, Dpi()), ToDevice(3, Dpi())));
        return result;
      }
      default:
        return std::nullopt;
    }
  }

  void Notified(WORD code) override {
    if (code == EN_CHANGE && !quiet_) Events().NativeTextChanged(WindowText(Hwnd()));
  }

 private:
  static constexpr WPARAM kPasswordMark = 0x25CF;  // a black circle
  bool quiet_ = false;
};

// ---- Button ----

class Win32Button : public Win32Native<NativeControl> {
 public:
  Win32Button(ControlEvents& events, NativeControl& parent)
      : Win32Native(events, MouseRouting::kPassThrough) {
    Adopt(CreateChild(L"BUTTON", WS_VISIBLE | BS_PUSHBUTTON, 0, parent));
  }

 protected:
  HBRUSH PartColors(HDC) override { return ParentBrush(); }
  void Notified(WORD code) override {
    if (code == BN_CLICKED) Events().NativeClicked();
  }
};

// ---- CustomControl ----

class Win32CustomControl : public Win32Native<NativeControl> {
 public:
  Win32CustomControl(ControlEvents& events, NativeControl& parent, bool focusable)
      : Win32Native(events, MouseRouting::kConsume), focusable_(focusable) {
    Adopt(CreateChild(OwnWindowClass(), WS_VISIBLE | WS_CLIPCHILDREN, 0, parent));
  }

  void SetTabStop(bool tabStop) override {
    if (focusable_) Win32Native::SetTabStop(tabStop);
  }

 protected:
  std::optional<LRESULT> KindMessage(UINT msg, WPARAM, LPARAM) override {
    switch (msg) {
      case WM_ERASEBKGND:
        return 1;
      case WM_PAINT: {
        BufferedPaint paint(Hwnd(), BrushFor(Color()));
        PaintWith(paint.Dc(), Dpi(), &ControlEvents::NativePaint, Events());
        return 0;
      }
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
        if (focusable_) ::SetFocus(Hwnd());
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }

 private:
  bool focusable_;
};

// ---- ProgressBar ----

class Win32ProgressBar : public Unfocusable<NativeProgressBar> {
 public:
  Win32ProgressBar(ControlEvents& events, NativeControl& parent)
      : Unfocusable(events, MouseRouting::kPassThrough) {
    Adopt(CreateChild(PROGRESS_CLASSW, WS_VISIBLE, 0, parent));
  }

  void SetRange(int min, int max) override {
    min_ = min;
    max_ = max;
    if (!busy_) SendMessageW(Hwnd(), PBM_SETRANGE32, static_cast<WPARAM>(min), max);
  }
  // The native bar only marks itself for painting: every value can go to it at once.
  void SetPosition(int position, bool) override {
    position_ = position;
    if (!busy_) SendMessageW(Hwnd(), PBM_SETPOS, static_cast<WPARAM>(position), 0);
  }
  void SetBusy(bool busy) override {
    if (busy == busy_) return;
    busy_ = busy;
    const LONG_PTR style = GetWindowLongPtrW(Hwnd(), GWL_STYLE);
    SetWindowLongPtrW(Hwnd(), GWL_STYLE, busy ? style | PBS_MARQUEE : style & ~PBS_MARQUEE);
    SendMessageW(Hwnd(), PBM_SETMARQUEE, busy, 0);
    if (!busy) {
      SetRange(min_, max_);
      SetPosition(position_, true);
    }
    Invalidate();
  }

 private:
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  bool busy_ = false;
};

// ---- Bitmap ----

class Win32Bitmap : public NativeBitmap {
 public:
  Win32Bitmap(int width, int height) : width_(std::max(width, 1)), height_(std::max(height, 1)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap_ == nullptr) {
      throw std::runtime_error("Could not make a bitmap of " + std::to_string(width_) + "x" +
                               std::to_string(height_) + " pixels");
    }
    pixels_ = static_cast<std::uint32_t*>(bits);
    dc_ = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc_, bitmap_);
    surface_ = std::make_unique<GdiSurface>(dc_);
    surface_->FillRect(Rect{0, 0, width_, height_}, ColorToRGB(clWhite));
  }
  ~Win32Bitmap() override {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }

  void FillRect(const Rect& rect, std::uint32_t rgb) override { surface_->FillRect(rect, rgb); }
  void DrawText(int x, int y, std::u16string_view text, const TFont& font,
                std::uint32_t rgb) override {
    surface_->DrawText(x, y, text, font, rgb);
  }
  Size TextExtent(std::u16string_view text, const TFont& font) override {
    return surface_->TextExtent(text, font);
  }
  void SetClip(const std::optional<Rect>& clip) override { surface_->SetClip(clip); }

  std::uint32_t Pixel(int x, int y) const override {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    GdiFlush();
    const std::uint32_t bgra = pixels_[static_cast<std::size_t>(y) * width_ + x];
    return static_cast<std::uint32_t>(RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF));
  }
  bool SavePng(const std::string& path) const override {
    GdiFlush();
    return SaveBitmapPng(bitmap_, path);
  }

 private:
  int width_;
  int height_;
  HBITMAP bitmap_;
  std::uint32_t* pixels_ = nullptr;
  HDC dc_;
  HGDIOBJ old_;
  std::unique_ptr<GdiSurface> surface_;
};

}  // namespace

namespace backend {

std::unique_ptr<NativeControl> CreateLabel(ControlEvents& events, NativeControl& parent) {
  return std::make_unique<Win32Label>(events, parent);
}

std::unique_ptr<NativePanel> CreatePanel(ControlEvents& events, NativeControl& parent) {
  return std::make_unique<Win32Panel>(events, parent);
}

std::unique_ptr<NativeImage> CreateImage(ControlEvents& events, NativeControl& parent) {
  return std::make_unique<Win32Image>(events, parent);
}

std::unique_ptr<NativeComboBox> CreateComboBox(ControlEvents& events, NativeControl& parent) {
  return std::make_unique<Win32ComboBox>(events, parent);
}

std::unique_ptr<NativeMemo> CreateMemo(ControlEvents& events, NativeControl& parent) {
  return std::make_unique<Win32Memo>(events, parent);
}

std::unique_ptr<NativeEdit> CreateEdit(ControlEvents& events, NativeControl& parent) {
  return std::make_unique<Win32Edit>(events, parent);
}

std::unique_ptr<NativeControl> CreateButton(ControlEvents& events, NativeControl& parent) {
  return std::make_unique<Win32Button>(events, parent);
}

std::unique_ptr<NativeControl> CreateCustomControl(ControlEvents& events, NativeControl& parent,
                                                   bool focusable) {
  return std::make_unique<Win32CustomControl>(events, parent, focusable);
}

std::unique_ptr<NativeProgressBar> CreateProgressBar(ControlEvents& events, NativeControl& parent) {
  return std::make_unique<Win32ProgressBar>(events, parent);
}

std::unique_ptr<NativeBitmap> CreateBitmap(int width, int height) {
  return std::make_unique<Win32Bitmap>(width, height);
}

// In the layout's pixels: the face places its drawing over the scroll bars by it.
int ScrollThumbWidth() {
  return SystemMetricAt(SM_CXHTHUMB, kLayoutDpi);
}

}  // namespace backend

}  // namespace lumora::platform
