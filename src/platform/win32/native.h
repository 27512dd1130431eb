// The Win32 side of the controls: the windows that show them, the message handling that turns
// window messages into ControlEvents, and the device-context surface a canvas draws on.
#pragma once

#include "platform/win32/windows_api.h"
// The face's headers after the system's (windows_api.h explains why).
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/colors.h"

namespace lumora::platform {

std::wstring Wide(std::u16string_view text);
std::wstring WideFromUtf8(const std::string& text);
std::u16string WindowText(HWND hwnd);

// The density the face lays out at: its bounds, font heights and mouse positions are pixels at
// this many dots per inch, shown larger on a denser monitor.
constexpr int kLayoutDpi = 96;
// The dots per inch of the monitor a window is on, as the system scales for it.
int WindowDpi(HWND hwnd);
// Whether the window is told when it moves to a monitor of another density (WM_DPICHANGED), and
// must then follow it itself.
bool FollowsMonitorDpi(HWND hwnd);
// A length or coordinate of the layout in device pixels at dpi, and back; both round to the
// nearest pixel, halves away from zero.
int ToDevice(int length, int dpi);
int ToLayout(int length, int dpi);
// A system metric (SM_*) in the device pixels of dpi.
int SystemMetricAt(int index, int dpi);
// The outer size of the window for a client area of this size, in the device pixels of dpi.
Size OuterSizeAt(HWND hwnd, int clientWidth, int clientHeight, int dpi);

// Fonts and solid brushes are made once per value and kept for the program's life; a font's
// height is scaled to the density.
HFONT FontHandle(const TFont& font, int dpi = kLayoutDpi);
HBRUSH BrushFor(TColor color);

// A canvas surface over a device context, drawing the layout's pixels at a density.
class GdiSurface : public PaintSurface {
 public:
  explicit GdiSurface(HDC dc, int dpi = kLayoutDpi);
  void FillRect(const Rect& rect, std::uint32_t rgb) override;
  void DrawText(int x, int y, std::u16string_view text, const TFont& font,
                std::uint32_t rgb) override;
  Size TextExtent(std::u16string_view text, const TFont& font) override;
  void SetClip(const std::optional<Rect>& clip) override;

 private:
  RECT DeviceRect(const Rect& rect) const;

  HDC dc_;
  int dpi_;
};

// Runs the face's paint with a canvas on the device context, at the density given.
void PaintWith(HDC dc, int dpi, void (ControlEvents::*paint)(Canvas&), ControlEvents& events);

enum class MouseRouting {
  // The control keeps its mouse events and the mouse while a button is held, as windowless
  // controls and the face-painted ones do.
  kConsume,
  // The native control keeps its own mouse handling after the face has seen the event.
  kPassThrough,
};

// The window behind a native control, subclassed so that every message passes through Handle
// first. The window is destroyed with the object.
class Win32Window {
 public:
  Win32Window(ControlEvents& events, MouseRouting routing);
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  HWND Hwnd() const { return hwnd_; }
  ControlEvents& Events() const { return events_; }
  TColor Color() const { return color_; }
  // The font of the form the window belongs to; forms override it.
  virtual const TFont* FormFont() const { return nullptr; }
  // The density a form is shown at; none for other windows.
  virtual std::optional<int> FormDpi() const { return std::nullopt; }
  // The density the window is shown at: its form's.
  int Dpi() const;
  // Shows the window again at its form's density, which has changed.
  virtual void FollowDpi() {}

 protected:
  // Takes over a new window: subclasses it, gives it the form's font and, when it replaces an
  // earlier one, that one's place, size, visibility and state.
  void Adopt(HWND hwnd);
  void StoreColor(TColor color) { color_ = color; }
  void StoreHint(const std::u16string& hint) { hint_ = hint; }
  // The colours of this control's parts when its parent is asked (WM_CTLCOLOR*); a null brush
  // leaves the system's.
  virtual HBRUSH PartColors(HDC dc) { return nullptr; }
  // A notification (WM_COMMAND) this control sent to its parent.
  virtual void Notified(WORD code) {}
  // The drawing and the measuring of an item of this owner-drawn control, asked of its parent
  // (WM_DRAWITEM, WM_MEASUREITEM).
  virtual void DrawItem(const DRAWITEMSTRUCT& item) {}
  virtual void MeasureItem(MEASUREITEMSTRUCT& item) {}
  // What the kind of control does with a message before the shared handling; none passes it on.
  virtual std::optional<LRESULT> KindMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return std::nullopt;
  }
  LRESULT Default(UINT msg, WPARAM wParam, LPARAM lParam);
  // Lets a window inside this one (the edit field of a combo box) report keys and the focus as
  // this control's own; the focus moving between the control and its parts is no change.
  void AdoptPart(HWND part);
  bool FocusWithin() const;
  // The form's font and text colour for the window's own painting.
  TFont TheFormFont() const;
  // The font the form was given, or none.
  const TFont* RootFormFont() const;
  // Gives the window its form's font at the window's density.
  void TakeFormFont();
  // The brush of the window this one lies on.
  HBRUSH ParentBrush() const;

 private:
  friend Win32Window* WindowOf(HWND hwnd);
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR self);
  static LRESULT CALLBACK PartProc(HWND part, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR self);
  bool IsSelfOrPart(HWND other) const;
  std::optional<LRESULT> FocusMessage(HWND target, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  std::optional<LRESULT> ChildMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  std::optional<LRESULT> MouseMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // The mouse position of a message in the layout's pixels.
  Point LayoutPoint(LPARAM lParam) const;
  std::optional<LRESULT> KeyMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void Release();

  HWND hwnd_ = nullptr;
  ControlEvents& events_;
  MouseRouting routing_;
  TColor color_ = clBtnFace;
  std::u16string hint_;
  bool leaveTracked_ = false;
  // A key the face consumed or Tab moved the focus with: its character is not delivered.
  bool dropNextChar_ = false;
};

// The control behind a window of this program, or none.
Win32Window* WindowOf(HWND hwnd);
HWND HwndOf(NativeControl& native);
// Creates a window as a child of the native control's client area, with no size yet.
HWND CreateChild(const wchar_t* className, DWORD style, DWORD exStyle, NativeControl& parent);
// Registers a window class of the program's own (double clicks, arrow cursor, default window
// procedure) under name; failure raises, naming what the class is for.
const wchar_t* RegisterOwnClass(const wchar_t* name, const char* what);
// The window class of the program's own kinds of window (panel, image, custom control).
const wchar_t* OwnWindowClass();

// Tab's round of the focusable windows; SetTabOrder rearranges it.
void JoinTabChain(HWND hwnd);
void LeaveTabChain(HWND hwnd);
// Moves the focus to the next (or previous) window of the round in the same top-level window
// that is shown, enabled and a tab stop; false when there is none.
bool FocusNextInChain(HWND from, bool backwards);
// The focus a top-level window gives back when it is active again.
void RememberFocus(HWND hwnd);
bool RememberedFocus(HWND hwnd);
// The window that last had the focus in a top-level window, or none.
HWND RememberedFocusIn(HWND root);

// Decoded pictures (PNG) as 32-bit top-down DIB sections; premultiplied alpha for drawing,
// straight alpha for icons.
struct Picture {
  HBITMAP bitmap = nullptr;
  int width = 0;
  int height = 0;
};
std::optional<Picture> DecodePicture(std::span<const std::uint8_t> encoded, bool premultiplied);
bool SaveBitmapPng(HBITMAP bitmap, const std::string& path);
// Starts the picture codecs once.
void StartPictureCodecs();

// The NativeControl operations every window shares.
template <typename Interface>
class Win32Native : public Interface, public Win32Window {
 public:
  Win32Native(ControlEvents& events, MouseRouting routing) : Win32Window(events, routing) {}

  // The bounds are the layout's: they are kept to show the window again at another density.
  void SetBounds(const Rect& b) final {
    bounds_ = b;
    Place(b);
  }
  void SetVisible(bool visible) override { ShowWindow(Hwnd(), visible ? SW_SHOWNA : SW_HIDE); }
  bool Showing() const override { return IsWindowVisible(Hwnd()) != FALSE; }
  void SetEnabled(bool enabled) override { EnableWindow(Hwnd(), enabled); }
  void SetFocus() override { ::SetFocus(Hwnd()); }
  bool Focused() const override { return FocusWithin() || RememberedFocus(Hwnd()); }
  void SetTabStop(bool tabStop) override {
    const LONG_PTR style = GetWindowLongPtrW(Hwnd(), GWL_STYLE);
    SetWindowLongPtrW(Hwnd(), GWL_STYLE, tabStop ? style | WS_TABSTOP : style & ~WS_TABSTOP);
  }
  void SetHint(const std::u16string& hint) override;
  void SetText(const std::u16string& text) override { SetWindowTextW(Hwnd(), Wide(text).c_str()); }
  void SetColor(TColor color) override {
    StoreColor(color);
    Invalidate();
  }
  void Invalidate() override {
    RedrawWindow(Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
  }
  void Repaint() override {
    RedrawWindow(Hwnd(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
  void FollowDpi() override {
    TakeFormFont();
    if (bounds_) Place(*bounds_);
  }

 protected:
  // Moves the window to the bounds of the layout, in device pixels. The size is scaled as a
  // length, not as the distance between the scaled edges, so that the face's drawing, which
  // scales from the window's corner, ends exactly at the window's far edges.
  virtual void Place(const Rect& b) {
    const int dpi = Dpi();
    SetWindowPos(Hwnd(), nullptr, ToDevice(b.Left, dpi), ToDevice(b.Top, dpi),
                 ToDevice(b.Width(), dpi), ToDevice(b.Height(), dpi),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  const std::optional<Rect>& Bounds() const { return bounds_; }

 private:
  std::optional<Rect> bounds_;
};

// Runs what a claim of this process asked for when msg is a later start's request, sent to
// every top-level window; false for any other message.
bool RunLaterStartRequest(UINT msg);

// The tool tip shown over a window; an empty hint removes it.
void SetToolTip(HWND hwnd, const std::u16string& hint);

template <typename Interface>
void Win32Native<Interface>::SetHint(const std::u16string& hint) {
  StoreHint(hint);
  SetToolTip(Hwnd(), hint);
}

}  // namespace lumora::platform
