// Win32 form: a top-level window with the styles its creation parameters ask for; the system
// draws its border or sizing frame and runs moves and resizes.
#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win32/native.h"

namespace lumora::platform {

namespace {

// Forms have a class of their own, so that the class style their parameters ask for (the drop
// shadow) touches no other window.
const wchar_t* FormWindowClass() {
  static const wchar_t* name = RegisterOwnClass(L"LumoraForm", "form window class");
  return name;
}

// The icon of the picture whose width is nearest the size the system wants.
HICON IconFor(const std::vector<Picture>& pictures, int wanted) {
  const auto nearest = std::min_element(
      pictures.begin(), pictures.end(), [wanted](const Picture& a, const Picture& b) {
        return std::abs(a.width - wanted) < std::abs(b.width - wanted);
      });
  if (nearest == pictures.end()) return nullptr;
  HBITMAP mask = CreateBitmap(nearest->width, nearest->height, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, nearest->bitmap};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  return icon;
}

BOOL CALLBACK GiveFont(HWND hwnd, LPARAM font) {
  SendMessageW(hwnd, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
  return TRUE;
}

BOOL CALLBACK FollowFormDpi(HWND hwnd, LPARAM) {
  if (Win32Window* window = WindowOf(hwnd)) window->FollowDpi();
  return TRUE;
}

class Win32Form : public Win32Native<NativeForm> {
 public:
  explicit Win32Form(ControlEvents& events) : Win32Native(events, MouseRouting::kPassThrough) {
    Adopt(CreateWindowExW(0, FormWindowClass(), L"", WS_POPUP | WS_CLIPCHILDREN, CW_USEDEFAULT,
                          CW_USEDEFAULT, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr),
                          nullptr));
    LeaveTabChain(Hwnd());
    dpi_ = WindowDpi(Hwnd());
  }
  ~Win32Form() override { ForgetIcons(); }

  const TFont* FormFont() const override { return font_ ? &*font_ : nullptr; }
  // The density of the monitor the window was made on, or the last one the system reported
  // when the window moved.
  std::optional<int> FormDpi() const override { return dpi_; }

  // The client area keeps its size: the frame grows around it in the same move, so that the
  // face hears of no passing size.
  void CreateWindow(const TCreateParams& params, bool borderless) override {
    DWORD style = params.Style | WS_CLIPCHILDREN;
    // A form that is not borderless gets the system's caption around its frame.
    if (!borderless) style = (style & ~WS_POPUP) | WS_CAPTION | WS_MINIMIZEBOX;
    RECT client{};
    GetClientRect(Hwnd(), &client);
    const LONG_PTR shown = GetWindowLongPtrW(Hwnd(), GWL_STYLE) & WS_VISIBLE;
    SetWindowLongPtrW(Hwnd(), GWL_STYLE, static_cast<LONG_PTR>(style) | shown);
    SetWindowLongPtrW(Hwnd(), GWL_EXSTYLE, static_cast<LONG_PTR>(params.ExStyle));
    SetClassLongPtrW(Hwnd(), GCL_STYLE,
                     static_cast<LONG_PTR>(CS_DBLCLKS | params.WindowClassStyle));
    const Size outer = OuterSizeAt(Hwnd(), client.right, client.bottom, dpi_);
    SetWindowPos(Hwnd(), nullptr, 0, 0, outer.Width, outer.Height,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void SetClientSize(int width, int height) override {
    const Size outer = OuterSizeAt(Hwnd(), ToDevice(width, dpi_), ToDevice(height, dpi_), dpi_);
    SetWindowPos(Hwnd(), nullptr, 0, 0, outer.Width, outer.Height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  Size OuterSize() const override {
    RECT outer{};
    GetWindowRect(Hwnd(), &outer);
    return Size{outer.right - outer.left, outer.bottom - outer.top};
  }
  void MoveTo(int left, int top) override {
    SetWindowPos(Hwnd(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void SetFont(const TFont& font) override {
    font_ = font;
    EnumChildWindows(Hwnd(), GiveFont, reinterpret_cast<LPARAM>(FontHandle(font, dpi_)));
    Invalidate();
  }

  void SetIcon(const std::vector<std::span<const std::uint8_t>>& pictures) override {
    ForgetIcons();
    std::vector<Picture> decoded;
    for (const auto& picture : pictures) {
      if (auto one = DecodePicture(picture, false)) decoded.push_back(*one);
    }
    smallIcon_ = IconFor(decoded, SystemMetricAt(SM_CXSMICON, dpi_));
    bigIcon_ = IconFor(decoded, SystemMetricAt(SM_CXICON, dpi_));
    for (const Picture& picture : decoded) DeleteObject(picture.bitmap);
    SendMessageW(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
    SendMessageW(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
  }

  // The system's move loop, as a press on a caption starts it; it returns once the button is
  // released.
  bool StartSystemMove() override {
    POINT at{};
    GetCursorPos(&at);
    ::ReleaseCapture();
    SendMessageW(Hwnd(), WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
    return true;
  }

  // What the window shows, frame included, read from the window's own device context: what
  // reaches the screen may lag behind the last paint.
  bool SaveScreenshot(const std::string& path) const override {
    RedrawWindow(Hwnd(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    const Size outer = OuterSize();
    if (outer.Width <= 0 || outer.Height <= 0) return false;
    HDC window = GetWindowDC(Hwnd());
    HDC copy = CreateCompatibleDC(window);
    HBITMAP bitmap = CreateCompatibleBitmap(window, outer.Width, outer.Height);
    HGDIOBJ old = SelectObject(copy, bitmap);
    const bool copied = BitBlt(copy, 0, 0, outer.Width, outer.Height, window, 0, 0, SRCCOPY);
    SelectObject(copy, old);
    const bool saved = copied && SaveBitmapPng(bitmap, path);
    DeleteObject(bitmap);
    DeleteDC(copy);
    ReleaseDC(Hwnd(), window);
    return saved;
  }

  void SetVisible(bool visible) override { ShowWindow(Hwnd(), visible ? SW_SHOW : SW_HIDE); }

  void BringToFront() override {
    if (IsIconic(Hwnd())) ShowWindow(Hwnd(), SW_RESTORE);
    SetForegroundWindow(Hwnd());
  }

  // The other windows of the thread are disabled, as the system's own dialogs do with their
  // owners, and enabled again afterwards; only those this form disabled.
  void SetModal(bool modal) override {
    if (modal) {
      EnumThreadWindows(GetCurrentThreadId(), &Win32Form::DisableOther,
                        reinterpret_cast<LPARAM>(this));
      return;
    }
    for (HWND other : disabled_) {
      if (IsWindow(other)) EnableWindow(other, TRUE);
    }
    disabled_.clear();
  }

 protected:
  // A form's place is on the screen, in its pixels; its size is the layout's.
  void Place(const Rect& b) override {
    SetWindowPos(Hwnd(), nullptr, b.Left, b.Top, ToDevice(b.Width(), dpi_),
                 ToDevice(b.Height(), dpi_), SWP_NOZORDER | SWP_NOACTIVATE);
  }

  std::optional<LRESULT> KindMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(Hwnd(), &client);
        ::FillRect(reinterpret_cast<HDC>(wParam), &client, BrushFor(Color()));
        return 1;
      }
      case WM_SIZE:
        Events().NativeResized(ToLayout(LOWORD(lParam), dpi_), ToLayout(HIWORD(lParam), dpi_));
        return 0;
      case WM_DPICHANGED:
        // Only windows that scale themselves follow; the system scales the others.
        if (!FollowsMonitorDpi(Hwnd())) return std::nullopt;
        MoveToDpi(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
      case WM_ACTIVATE:
        // Back to the control that had the focus (after a message box, say), or to the first
        // tab stop, rather than to the form itself, where Tab and the keys would reach no
        // control.
        if (LOWORD(wParam) != WA_INACTIVE) {
          const HWND last = RememberedFocusIn(Hwnd());
          if (last != nullptr && last != Hwnd() && IsWindowVisible(last) && IsWindowEnabled(last)) {
            ::SetFocus(last);
            return 0;
          }
          if (FocusNextInChain(Hwnd(), false)) return 0;
        }
        return std::nullopt;
      case WM_CLOSE:
        // The face hides the form when it may close; the window lives as long as the form.
        Events().NativeCloseRequested();
        return 0;
      default:
        if (RunLaterStartRequest(msg)) return 0;
        return std::nullopt;
    }
  }

 private:
  // The window goes where the system suggests, as large as its client area is in the layout at
  // the new density (the suggested size may be a pixel off that); every control follows.
  void MoveToDpi(int dpi, const RECT& suggested) {
    RECT client{};
    GetClientRect(Hwnd(), &client);
    const int width = ToLayout(client.right, dpi_);
    const int height = ToLayout(client.bottom, dpi_);
    dpi_ = dpi;
    const Size outer = OuterSizeAt(Hwnd(), ToDevice(width, dpi), ToDevice(height, dpi), dpi);
    SetWindowPos(Hwnd(), nullptr, suggested.left, suggested.top, outer.Width, outer.Height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    EnumChildWindows(Hwnd(), FollowFormDpi, 0);
    Repaint();
  }

  static BOOL CALLBACK DisableOther(HWND other, LPARAM self) {
    auto* form = reinterpret_cast<Win32Form*>(self);
    if (other != form->Hwnd() && IsWindowVisible(other) && IsWindowEnabled(other)) {
      EnableWindow(other, FALSE);
      form->disabled_.push_back(other);
    }
    return TRUE;
  }

  void ForgetIcons() {
    if (smallIcon_ != nullptr) DestroyIcon(smallIcon_);
    if (bigIcon_ != nullptr) DestroyIcon(bigIcon_);
    smallIcon_ = bigIcon_ = nullptr;
  }

  std::optional<TFont> font_;
  int dpi_ = kLayoutDpi;
  HICON smallIcon_ = nullptr;
  HICON bigIcon_ = nullptr;
  std::vector<HWND> disabled_;
};

}  // namespace

namespace backend {

std::unique_ptr<NativeForm> CreateForm(ControlEvents& events) {
  return std::make_unique<Win32Form>(events);
}

}  // namespace backend

}  // namespace lumora::platform
