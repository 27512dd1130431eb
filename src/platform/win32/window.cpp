// What every window of the Win32 backend shares: the subclass procedure that reports mouse,
// focus and key messages to the face, the parent's side of child notifications and colours,
// Tab's round, tool tips, fonts and brushes, and the canvas surface over a device context.
#include <algorithm>
#include <climits>
#include <map>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "platform/canvas.h"
#include "platform/win32/native.h"

namespace lumora::platform {

namespace {

// The property that ties an adopted window to its Win32Window. WindowOf reads it, so a parent can
// find the control behind a child's handle (WM_COMMAND, WM_DRAWITEM, WM_CTLCOLOR*), and a
// descendant can find its form through GetAncestor. Release removes it.
constexpr wchar_t kWindowProperty[] = L"LumoraWindow";
// Two subclass identifiers, because a window can carry both kinds of subclass.
// RemoveWindowSubclass only removes the entry whose procedure and identifier both match.
constexpr UINT_PTR kSubclassId = 1;
constexpr UINT_PTR kPartId = 2;
// Marks a part window with the owner's address. IsSelfOrPart compares it with this, so the focus
// moving between a combo box and its edit field is not reported as a change.
constexpr wchar_t kPartProperty[] = L"LumoraPart";

// GetKeyState gives the keyboard state as of the message being handled, not as of now; a negative
// value means the key was down.
TShiftState KeyShift() {
  TShiftState shift = 0;
  if (GetKeyState(VK_SHIFT) < 0) shift |= ssShift;
  if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
  if (GetKeyState(VK_CONTROL) < 0) shift |= ssCtrl;
  return shift;
}

// Mouse messages carry Shift, Ctrl and the buttons in wParam, but not Alt, so only the Alt bit is
// taken from KeyShift. For example, wParam MK_CONTROL|MK_LBUTTON with Alt up gives ssCtrl|ssLeft.
TShiftState MouseShift(WPARAM keys) {
  TShiftState shift = KeyShift() & ssAlt;
  if (keys & MK_SHIFT) shift |= ssShift;
  if (keys & MK_CONTROL) shift |= ssCtrl;
  if (keys & MK_LBUTTON) shift |= ssLeft;
  if (keys & MK_RBUTTON) shift |= ssRight;
  if (keys & MK_MBUTTON) shift |= ssMiddle;
  return shift;
}

// The key codes the face knows; 0 for the others.
int KnownKey(WPARAM key) {
  // Virtual-key codes of letters and digits equal their uppercase ASCII codes, so they pass
  // through unchanged. Arrows, function keys and the like give 0.
  const int code = static_cast<int>(key);
  if (code == VK_TAB || code == VK_RETURN || code == VK_ESCAPE || code == VK_SPACE) return code;
  if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return code;
  return 0;
}

// A double click maps to the same button as a press. Since IsButtonUp is false for it,
// MouseMessage treats it as a second press, including the capture.
std::optional<TMouseButton> ButtonOf(UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
      return TMouseButton::mbLeft;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP:
      return TMouseButton::mbRight;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP:
      return TMouseButton::mbMiddle;
    default:
      return std::nullopt;
  }
}

bool IsButtonUp(UINT msg) {
  return msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP;
}

// The coordinates go through short so that positions left of or above the client area come out
// negative, as they do while the mouse is captured. For example, 0xFFF6 becomes -10.
int LowX(LPARAM lParam) {
  return static_cast<short>(LOWORD(lParam));
}
int HighY(LPARAM lParam) {
  return static_cast<short>(HIWORD(lParam));
}

// Uses the cursor's position now, not the message's. Any failing call counts as outside.
bool PointerInside(HWND hwnd) {
  POINT at;
  RECT client;
  return GetCursorPos(&at) && ScreenToClient(hwnd, &at) && GetClientRect(hwnd, &client) &&
         PtInRect(&client, at);
}

// One order for the windows of every top-level window. FocusNextInChain keeps to the caller's
// root. Windows join at adoption, so creation order is Tab order until SetTabOrder moves them.
std::vector<HWND>& TabChain() {
  static std::vector<HWND> chain;
  return chain;
}

// Maps each top-level window to the control that last received the focus in it.
std::map<HWND, HWND>& FocusOfRoots() {
  static std::map<HWND, HWND> focus;
  return focus;
}

// IsWindowVisible is false if any ancestor is hidden, so a control on a hidden panel is skipped
// too.
bool TabStopNow(HWND hwnd) {
  return IsWindowVisible(hwnd) && IsWindowEnabled(hwnd) &&
         (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_TABSTOP) != 0;
}

// A single tip window, created on first use, with no owner. Every control with a hint is a tool on
// it.
HWND ToolTipWindow() {
  static HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                    WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
  return tip;
}

// The tool is keyed by the parent (or the window itself when it has none) and by its own handle.
// Release and SetToolTip build the same key, so TTM_DELTOOL finds what TTM_ADDTOOLW added.
// TTF_SUBCLASS lets the tip watch the window's mouse messages itself.
TOOLINFOW ToolFor(HWND hwnd) {
  TOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = GetParent(hwnd) != nullptr ? GetParent(hwnd) : hwnd;
  tool.uId = reinterpret_cast<UINT_PTR>(hwnd);
  return tool;
}

}  // namespace

// ---- texts, fonts and brushes ----

std::wstring Wide(std::u16string_view text) {
  // Copies each UTF-16 unit into a wchar_t, which is a 16-bit UTF-16 unit on Windows, so no
  // conversion is needed.
  return std::wstring(text.begin(), text.end());
}

// The length is capped at INT_MAX / 2 because the API takes an int; longer text is cut. The first
// call measures and the second converts. A conversion that fails yields an empty string.
std::wstring WideFromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX / 2));
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

// The extra unit holds the terminator. The reported length can exceed what is actually copied, so
// the result is cut to the count copied.
std::u16string WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
  return std::u16string(text.begin(), text.begin() + std::max(copied, 0));
}

// The cache is keyed by device height rather than by density, so densities that round to the same
// height share a handle. For example, Height 12 at 144 dpi is 18 pixels. Handles are never
// deleted, so callers may keep them selected.
HFONT FontHandle(const TFont& font, int dpi) {
  static std::map<std::tuple<std::u16string, int, int>, HFONT> fonts;
  const int height = ToDevice(font.Height, dpi);
  const auto key = std::make_tuple(font.Name, height, font.Charset);
  if (auto known = fonts.find(key); known != fonts.end()) return known->second;
  // Text is drawn without smoothing, as the desktop draws its small Song-style face.
  HFONT handle =
      CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, static_cast<BYTE>(font.Charset),
                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                  DEFAULT_PITCH | FF_DONTCARE, Wide(font.Name).c_str());
  fonts.emplace(key, handle);
  return handle;
}

// Keyed by the resolved RGB, so a system colour and an equal literal colour share one brush.
// Brushes stay alive, which matters because a brush returned for WM_CTLCOLOR* is used after the
// message returns.
HBRUSH BrushFor(TColor color) {
  static std::map<std::uint32_t, HBRUSH> brushes;
  const std::uint32_t rgb = ColorToRGB(color);
  if (auto known = brushes.find(rgb); known != brushes.end()) return known->second;
  HBRUSH brush = CreateSolidBrush(rgb);
  brushes.emplace(rgb, brush);
  return brush;
}

// ---- GdiSurface ----

GdiSurface::GdiSurface(HDC dc, int dpi) : dc_(dc), dpi_(dpi) {}

// Each edge is scaled on its own, unlike Place, which scales the size. Rectangles that touch in
// layout pixels therefore share a device edge, with no gap or overlap.
RECT GdiSurface::DeviceRect(const Rect& rect) const {
  return RECT{ToDevice(rect.Left, dpi_), ToDevice(rect.Top, dpi_), ToDevice(rect.Right, dpi_),
              ToDevice(rect.Bottom, dpi_)};
}

// A temporary brush per fill, deleted at once, rather than the cached BrushFor, so colours drawn
// once do not accumulate.
void GdiSurface::FillRect(const Rect& rect, std::uint32_t rgb) {
  const RECT area = DeviceRect(rect);
  HBRUSH brush = CreateSolidBrush(rgb);
  ::FillRect(dc_, &area, brush);
  DeleteObject(brush);
}

// The font is selected without being restored; PaintWith's SaveDC and RestoreDC undo it. The
// transparent mode draws only the glyphs, and TA_TOP makes y the top of the text cell.
void GdiSurface::DrawText(int x, int y, std::u16string_view text, const TFont& font,
                          std::uint32_t rgb) {
  const std::wstring wide = Wide(text);
  SelectObject(dc_, FontHandle(font, dpi_));
  SetTextColor(dc_, rgb);
  SetBkMode(dc_, TRANSPARENT);
  SetTextAlign(dc_, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  ExtTextOutW(dc_, ToDevice(x, dpi_), ToDevice(y, dpi_), 0, nullptr, wide.data(),
              static_cast<UINT>(wide.size()), nullptr);
}

// The width comes from the string, but the height comes from the font's tmHeight, so an empty
// string still measures one line high. Both are returned in layout pixels.
Size GdiSurface::TextExtent(std::u16string_view text, const TFont& font) {
  const std::wstring wide = Wide(text);
  SelectObject(dc_, FontHandle(font, dpi_));
  SIZE extent{};
  GetTextExtentPoint32W(dc_, wide.data(), static_cast<int>(wide.size()), &extent);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc_, &metrics);
  return Size{ToLayout(extent.cx, dpi_), ToLayout(metrics.tmHeight, dpi_)};
}

// A null region removes clipping. SelectClipRgn takes a copy of the region, so ours is deleted at
// once.
void GdiSurface::SetClip(const std::optional<Rect>& clip) {
  if (!clip) {
    SelectClipRgn(dc_, nullptr);
    return;
  }
  const RECT area = DeviceRect(*clip);
  HRGN region = CreateRectRgn(area.left, area.top, area.right, area.bottom);
  SelectClipRgn(dc_, region);
  DeleteObject(region);
}

// Saving the device context around the paint keeps the fonts, colours, clip and background mode
// the surface selects from leaking into the native control's own drawing.
void PaintWith(HDC dc, int dpi, void (ControlEvents::*paint)(Canvas&), ControlEvents& events) {
  const int saved = SaveDC(dc);
  GdiSurface surface(dc, dpi);
  Canvas canvas(surface);
  (events.*paint)(canvas);
  RestoreDC(dc, saved);
}

// ---- Win32Window ----

Win32Window::Win32Window(ControlEvents& events, MouseRouting routing)
    : events_(events), routing_(routing) {}

// The handle is copied first because Release clears hwnd_. Releasing before DestroyWindow removes
// the subclass, so messages sent during destruction never reach this half-destroyed object or its
// events.
Win32Window::~Win32Window() {
  HWND hwnd = hwnd_;
  Release();
  if (hwnd != nullptr) DestroyWindow(hwnd);
}

// Undoes what Adopt set up: the tool tip, the Tab entry, remembered focus, the subclass and the
// property. It is called from the destructor, from Adopt when a window is replaced, and on
// WM_NCDESTROY. The null check makes a second call do nothing.
void Win32Window::Release() {
  if (hwnd_ == nullptr) return;
  TOOLINFOW tool = ToolFor(hwnd_);
  SendMessageW(ToolTipWindow(), TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&tool));
  LeaveTabChain(hwnd_);
  // Remembered focus that points at this window is cleared; the root's entry stays.
  for (auto& [root, focus] : FocusOfRoots()) {
    if (focus == hwnd_) focus = nullptr;
  }
  RemoveWindowSubclass(hwnd_, SubclassProc, kSubclassId);
  RemovePropW(hwnd_, kWindowProperty);
  hwnd_ = nullptr;
}

// CreateWindowExW's failure arrives here as a null handle and is raised with the system's error
// code.
void Win32Window::Adopt(HWND hwnd) {
  if (hwnd == nullptr) {
    throw std::runtime_error("Could not create a window: error " + std::to_string(GetLastError()));
  }
  // Replacing a window: the old window's screen rectangle is mapped into its parent's client
  // coordinates (as two POINTs), and the new window is placed just behind the old one in z-order,
  // so it takes the old one's slot once that is destroyed.
  if (HWND old = hwnd_; old != nullptr) {
    RECT bounds;
    GetWindowRect(old, &bounds);
    MapWindowPoints(nullptr, GetParent(old), reinterpret_cast<POINT*>(&bounds), 2);
    SetWindowPos(hwnd, old, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, SWP_NOACTIVATE);
    // Visibility, disabled state and tab stop carry over from the old window. The new window's own
    // WS_TABSTOP is cleared first so that the old setting wins.
    const LONG_PTR kept =
        GetWindowLongPtrW(old, GWL_STYLE) & (WS_VISIBLE | WS_DISABLED | WS_TABSTOP);
    SetWindowLongPtrW(hwnd, GWL_STYLE, (GetWindowLongPtrW(hwnd, GWL_STYLE) & ~WS_TABSTOP) | kept);
    auto& chain = TabChain();
    // The new handle takes the old one's place in Tab's round, so this branch does not call
    // JoinTabChain.
    std::replace(chain.begin(), chain.end(), old, hwnd);
    // Checked before destroying, because destroying the focused window moves the focus away.
    const bool hadFocus = GetFocus() == old;
    Release();
    DestroyWindow(old);
    if (hadFocus) ::SetFocus(hwnd);
    // Release deleted the old window's tool, so a stored hint is added again for the new one.
    if (!hint_.empty()) SetToolTip(hwnd, hint_);
  } else {
    JoinTabChain(hwnd);
  }
  // The pointer and subclass are set only after Release, which clears hwnd_ and would otherwise
  // act on the new window.
  hwnd_ = hwnd;
  SetPropW(hwnd, kWindowProperty, this);
  SetWindowSubclass(hwnd, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
  TakeFormFont();
}

// A top-level window (a form) keeps its own font. Nothing is sent when the form has none, and
// FALSE asks for no redraw.
void Win32Window::TakeFormFont() {
  if (GetAncestor(hwnd_, GA_ROOT) == hwnd_) return;
  if (const TFont* font = RootFormFont()) {
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle(*font, Dpi())), FALSE);
  }
}

// Null when the root window is not one of this program's or is not a form.
const TFont* Win32Window::RootFormFont() const {
  Win32Window* form = WindowOf(GetAncestor(hwnd_, GA_ROOT));
  return form != nullptr ? form->FormFont() : nullptr;
}

TFont Win32Window::TheFormFont() const {
  const TFont* font = RootFormFont();
  return font != nullptr ? *font : TFont{};
}

// A form's own density wins; other roots fall back to the system's density for the window.
int Win32Window::Dpi() const {
  if (Win32Window* form = WindowOf(GetAncestor(hwnd_, GA_ROOT))) {
    if (const auto dpi = form->FormDpi()) return *dpi;
  }
  return WindowDpi(hwnd_);
}

// clBtnFace matches the default of color_ for a parent that is not one of this program's windows.
HBRUSH Win32Window::ParentBrush() const {
  Win32Window* parent = WindowOf(GetParent(hwnd_));
  return BrushFor(parent != nullptr ? parent->Color() : clBtnFace);
}

// Hands the message to the next procedure in the window's subclass chain.
LRESULT Win32Window::Default(UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefSubclassProc(hwnd_, msg, wParam, lParam);
}

// self is the this that Adopt passed to SetWindowSubclass.
LRESULT CALLBACK Win32Window::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR, DWORD_PTR self) {
  auto* window = reinterpret_cast<Win32Window*>(self);
  // WM_NCDESTROY is a window's last message. When the window dies without the destructor, Release
  // clears hwnd_ here so that the destructor later skips DestroyWindow.
  if (msg == WM_NCDESTROY) {
    // The parent went first and took this window with it.
    window->Release();
    return DefSubclassProc(hwnd, msg, wParam, lParam);
  }
  return window->Handle(msg, wParam, lParam);
}

// The first handler to return a value ends the chain: the parent's side of child messages, then
// the kind's own, then mouse, keys and focus, and otherwise the default.
LRESULT Win32Window::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The keyboard cues come on (Alt pressed, or Tab below): the face shows its focus marks too.
  if (msg == WM_UPDATEUISTATE && LOWORD(wParam) == UIS_CLEAR &&
      (HIWORD(wParam) & UISF_HIDEFOCUS) != 0) {
    events_.NativeFocusCuesShown();
  }
  if (auto result = ChildMessage(msg, wParam, lParam)) return *result;
  if (auto result = KindMessage(msg, wParam, lParam)) return *result;
  if (auto result = MouseMessage(msg, wParam, lParam)) return *result;
  if (auto result = KeyMessage(msg, wParam, lParam)) return *result;
  if (auto result = FocusMessage(hwnd_, msg, wParam, lParam)) return *result;
  return Default(msg, wParam, lParam);
}

// target is the window that received the message, the control or one of its parts. Default
// handling runs first so the native control finishes its own focus change before the face hears of
// it.
std::optional<LRESULT> Win32Window::FocusMessage(HWND target, UINT msg, WPARAM wParam,
                                                 LPARAM lParam) {
  if (msg != WM_SETFOCUS && msg != WM_KILLFOCUS) return std::nullopt;
  const LRESULT result = DefSubclassProc(target, msg, wParam, lParam);
  // The other window of the change: the one that had the focus, or the one that gets it.
  if (IsSelfOrPart(reinterpret_cast<HWND>(wParam))) return result;
  // Remembered on gaining the focus, so RememberedFocus can answer while the top-level window is
  // inactive.
  if (msg == WM_SETFOCUS) {
    RememberFocus(hwnd_);
    events_.NativeFocusIn();
  } else {
    events_.NativeFocusOut();
  }
  return result;
}

bool Win32Window::IsSelfOrPart(HWND other) const {
  return other != nullptr && (other == hwnd_ || GetPropW(other, kPartProperty) == this);
}

bool Win32Window::FocusWithin() const {
  return IsSelfOrPart(GetFocus());
}

// The part gets its own subclass and identifier. It is not added to Tab's round.
void Win32Window::AdoptPart(HWND part) {
  if (part == nullptr) return;
  SetPropW(part, kPartProperty, this);
  SetWindowSubclass(part, PartProc, kPartId, reinterpret_cast<DWORD_PTR>(this));
}

// A part passes only key and focus messages to its owner; its mouse messages are not reported.
LRESULT CALLBACK Win32Window::PartProc(HWND part, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                       DWORD_PTR self) {
  auto* owner = reinterpret_cast<Win32Window*>(self);
  if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(part, PartProc, kPartId);
    RemovePropW(part, kPartProperty);
    return DefSubclassProc(part, msg, wParam, lParam);
  }
  // A released owner is being destroyed with its parts: the face hears nothing more.
  if (owner->hwnd_ == nullptr) return DefSubclassProc(part, msg, wParam, lParam);
  if (auto result = owner->KeyMessage(msg, wParam, lParam)) return *result;
  if (auto result = owner->FocusMessage(part, msg, wParam, lParam)) return *result;
  return DefSubclassProc(part, msg, wParam, lParam);
}

// A parent hears of its children's notifications and is asked for their colours.
std::optional<LRESULT> Win32Window::ChildMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
      // lParam is the control's handle, which is null for menus and accelerators, so those pass
      // on. Zero is the handled result for WM_COMMAND.
      if (Win32Window* child = WindowOf(reinterpret_cast<HWND>(lParam))) {
        child->Notified(HIWORD(wParam));
        return 0;
      }
      return std::nullopt;
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (Win32Window* child = WindowOf(item.hwndItem)) {
        child->DrawItem(item);
        return TRUE;
      }
      return std::nullopt;
    }
    case WM_MEASUREITEM: {
      // Only the identifier tells the control; 0 is a menu's.
      auto& item = *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (wParam == 0) return std::nullopt;
      // GetDlgItem looks only among this window's direct children for the identifier.
      if (Win32Window* child = WindowOf(GetDlgItem(hwnd_, static_cast<int>(item.CtlID)))) {
        child->MeasureItem(item);
        return TRUE;
      }
      return std::nullopt;
    }
    // wParam is the child's device context and lParam the child. A null brush from PartColors lets
    // default handling choose.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      if (Win32Window* child = WindowOf(reinterpret_cast<HWND>(lParam))) {
        if (HBRUSH brush = child->PartColors(reinterpret_cast<HDC>(wParam))) {
          return reinterpret_cast<LRESULT>(brush);
        }
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// For example, at 144 dpi a device x of 30 becomes 20 layout pixels.
Point Win32Window::LayoutPoint(LPARAM lParam) const {
  const int dpi = Dpi();
  return Point{ToLayout(LowX(lParam), dpi), ToLayout(HighY(lParam), dpi)};
}

std::optional<LRESULT> Win32Window::MouseMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  // A consuming window answers 0, while a pass-through window returns none, so the native
  // control's own handling still runs.
  const bool consume = routing_ == MouseRouting::kConsume;
  const std::optional<LRESULT> handled =
      consume ? std::optional<LRESULT>(0) : std::optional<LRESULT>();
  switch (msg) {
    case WM_MOUSEMOVE: {
      // The system tells of the pointer's leaving only once asked to, again after each leave;
      // asked while the pointer is outside (a held button), it would tell at once.
      RECT client;
      GetClientRect(hwnd_, &client);
      // The test uses device client coordinates, before any scaling.
      const bool inside = PtInRect(&client, POINT{LowX(lParam), HighY(lParam)}) != FALSE;
      if (inside && !leaveTracked_) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd_, 0};
        leaveTracked_ = TrackMouseEvent(&track) != FALSE;
      }
      const Point at = LayoutPoint(lParam);
      events_.NativeMouseMove(MouseShift(wParam), at.X, at.Y);
      return handled;
    }
    // The leave notice ends the tracking, so the next move inside asks again.
    case WM_MOUSELEAVE:
      leaveTracked_ = false;
      // While the window holds the mouse the pointer's moves tell where it is.
      if (GetCapture() != hwnd_) events_.NativeMouseLeave();
      return std::nullopt;
    // Losing the capture while outside reports a leave, since no leave notice was asked for while
    // the pointer was out.
    case WM_CAPTURECHANGED:
      if (!PointerInside(hwnd_)) events_.NativeMouseLeave();
      return std::nullopt;
    default:
      break;
  }
  const auto button = ButtonOf(msg);
  if (!button) return std::nullopt;
  const TShiftState shift = MouseShift(wParam);
  const Point at = LayoutPoint(lParam);
  if (IsButtonUp(msg)) {
    events_.NativeMouseUp(*button, shift, at.X, at.Y);
    // wParam of a release no longer includes the released button, so this tests only the others.
    // For example, releasing left while right is held keeps the capture.
    const bool anyHeld = (wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) != 0;
    if (consume && !anyHeld && GetCapture() == hwnd_) ::ReleaseCapture();
    return handled;
  }
  // Every press, double clicks included, takes the capture, so a drag keeps reporting outside the
  // window.
  if (consume) SetCapture(hwnd_);
  events_.NativeMouseDown(*button, shift, at.X, at.Y);
  return handled;
}

std::optional<LRESULT> Win32Window::KeyMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      // Cleared on each key press so that a flag left from an earlier key cannot eat this key's
      // character.
      dropNextChar_ = false;
      const int key = KnownKey(wParam);
      const TShiftState shift = KeyShift();
      // Key 0 never reaches the face on press. When the face consumes a key, the WM_CHAR that
      // TranslateMessage makes from it is dropped.
      if (key != 0 && events_.NativeKeyDown(key, shift)) {
        dropNextChar_ = true;
        return 0;
      }
      // Only Tab without Ctrl or Alt moves the focus, backwards with Shift. Ctrl+Tab stays with
      // the native control.
      if (key == VK_TAB && (shift & (ssCtrl | ssAlt)) == 0) {
        // As a dialog does: once Tab is used the window shows where the focus is.
        SendMessageW(GetAncestor(hwnd_, GA_ROOT), WM_CHANGEUISTATE,
                     MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
        // When no other stop exists the focus stays put, but Tab's character is still dropped.
        FocusNextInChain(hwnd_, (shift & ssShift) != 0);
        dropNextChar_ = true;
        return 0;
      }
      return std::nullopt;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      // A release of a key the face does not know is still reported, as key 0.
      if (events_.NativeKeyUp(KnownKey(wParam), KeyShift())) return 0;
      return std::nullopt;
    }
    case WM_CHAR:
    case WM_SYSCHAR:
      if (dropNextChar_) {
        dropNextChar_ = false;
        return 0;
      }
      if (events_.NativeKeyPress(static_cast<char16_t>(wParam))) return 0;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Null for windows never adopted or already released, since Release removes the property.
Win32Window* WindowOf(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  return static_cast<Win32Window*>(GetPropW(hwnd, kWindowProperty));
}

// The reference dynamic_cast throws std::bad_cast for a control that is not a Win32Window.
HWND HwndOf(NativeControl& native) {
  return dynamic_cast<Win32Window&>(native).Hwnd();
}

// With DefWindowProcW as the class procedure, all behaviour comes from the subclass. Registering
// the same name a second time fails and raises, so OwnWindowClass registers once through a static.
const wchar_t* RegisterOwnClass(const wchar_t* name, const char* what) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.lpszClassName = name;
  if (RegisterClassExW(&windowClass) == 0) {
    throw std::runtime_error(std::string("Could not register the ") + what + ": error " +
                             std::to_string(GetLastError()));
  }
  return name;
}

const wchar_t* OwnWindowClass() {
  static const wchar_t* name = RegisterOwnClass(L"LumoraWindow", "window class");
  return name;
}

// Made with no size; SetBounds places it later. WS_CLIPSIBLINGS keeps overlapping siblings from
// painting over each other.
HWND CreateChild(const wchar_t* className, DWORD style, DWORD exStyle, NativeControl& parent) {
  HWND hwnd = CreateWindowExW(exStyle, className, L"", WS_CHILD | WS_CLIPSIBLINGS | style, 0, 0, 0,
                              0, HwndOf(parent), nullptr, GetModuleHandleW(nullptr), nullptr);
  // Controls made later lie above the earlier ones, as they do on the face.
  if (hwnd != nullptr)
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return hwnd;
}

// ---- Tab's round and the remembered focus ----

void JoinTabChain(HWND hwnd) {
  TabChain().push_back(hwnd);
}

// Removes every occurrence of the handle.
void LeaveTabChain(HWND hwnd) {
  std::erase(TabChain(), hwnd);
}

// Only windows under the same root as from are tried. An empty round returns false without
// stepping.
bool FocusNextInChain(HWND from, bool backwards) {
  const auto& chain = TabChain();
  const HWND root = GetAncestor(from, GA_ROOT);
  const std::size_t count = chain.size();
  // From a window outside the round (the form itself) Tab starts at the round's first stop.
  const auto at = std::find(chain.begin(), chain.end(), from);
  // From outside the round, a forward start of count - 1 makes the first step land on index 0, and
  // a backward start of 0 makes it land on count - 1. For example, with count 4 going backwards,
  // (0 + 4 - 1) % 4 is 3.
  const std::size_t start = at != chain.end() ? static_cast<std::size_t>(at - chain.begin())
                            : backwards       ? 0
                                              : count - 1;
  // count steps visit every index once; the last one revisits start, which from itself skips.
  for (std::size_t step = 1; step <= count; ++step) {
    const std::size_t index = backwards ? (start + count - step) % count : (start + step) % count;
    HWND candidate = chain[index];
    if (candidate != from && GetAncestor(candidate, GA_ROOT) == root && TabStopNow(candidate)) {
      ::SetFocus(candidate);
      return true;
    }
  }
  return false;
}

void RememberFocus(HWND hwnd) {
  FocusOfRoots()[GetAncestor(hwnd, GA_ROOT)] = hwnd;
}

HWND RememberedFocusIn(HWND root) {
  const auto known = FocusOfRoots().find(root);
  return known != FocusOfRoots().end() ? known->second : nullptr;
}

// Answers only while no window of this thread has the focus, as when the program is inactive, so
// Focused stays true for the control that will get the focus back.
bool RememberedFocus(HWND hwnd) {
  if (GetFocus() != nullptr) return false;
  const auto known = FocusOfRoots().find(GetAncestor(hwnd, GA_ROOT));
  return known != FocusOfRoots().end() && known->second == hwnd;
}

// The old tool is always deleted first, so setting a hint replaces the earlier one and an empty
// hint just removes it.
void SetToolTip(HWND hwnd, const std::u16string& hint) {
  TOOLINFOW tool = ToolFor(hwnd);
  SendMessageW(ToolTipWindow(), TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&tool));
  if (hint.empty()) return;
  std::wstring text = Wide(hint);
  tool.lpszText = text.data();
  SendMessageW(ToolTipWindow(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

namespace backend {

// Each control of the list comes right after the one before it in Tab's round.
void SetTabOrder(const std::vector<NativeControl*>& ordered) {
  // The first control stays where it is, and each later one is moved to just after its
  // predecessor. For example, [A,B,C] over the round [C,A,X,B] gives [C,A,B,X] and then [A,B,C,X].
  // If the predecessor is not in the round, the control goes to the end.
  auto& chain = TabChain();
  for (std::size_t i = 1; i < ordered.size(); ++i) {
    const HWND before = HwndOf(*ordered[i - 1]);
    const HWND moved = HwndOf(*ordered[i]);
    std::erase(chain, moved);
    const auto at = std::find(chain.begin(), chain.end(), before);
    chain.insert(at == chain.end() ? chain.end() : at + 1, moved);
  }
}

}  // namespace backend

}  // namespace lumora::platform
