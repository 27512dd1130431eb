// Pixel density: the face lays everything out at 96 dots per inch; windows on a denser monitor
// show it larger. The per-monitor functions of the system are looked up when first needed, so
// that the program still starts on systems without them.
#include "platform/win32/native.h"

namespace lumora::platform {

namespace {

template <typename Function>
Function User32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

// What a device context of the window says, for systems that know one density only.
int DeviceContextDpi(HWND hwnd) {
  HDC dc = GetDC(hwnd);
  const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
  if (dc != nullptr) ReleaseDC(hwnd, dc);
  return dpi > 0 ? dpi : kLayoutDpi;
}

}  // namespace

int WindowDpi(HWND hwnd) {
  static const auto kDpiForWindow = User32Function<decltype(&GetDpiForWindow)>("GetDpiForWindow");
  if (kDpiForWindow != nullptr && hwnd != nullptr) {
    if (const UINT dpi = kDpiForWindow(hwnd); dpi > 0) return static_cast<int>(dpi);
  }
  return DeviceContextDpi(hwnd);
}

bool FollowsMonitorDpi(HWND hwnd) {
  static const auto kWindowContext =
      User32Function<decltype(&GetWindowDpiAwarenessContext)>("GetWindowDpiAwarenessContext");
  static const auto kAwarenessOf = User32Function<decltype(&GetAwarenessFromDpiAwarenessContext)>(
      "GetAwarenessFromDpiAwarenessContext");
  if (kWindowContext == nullptr || kAwarenessOf == nullptr) return false;
  return kAwarenessOf(kWindowContext(hwnd)) == DPI_AWARENESS_PER_MONITOR_AWARE;
}

int ToDevice(int length, int dpi) {
  return MulDiv(length, dpi, kLayoutDpi);
}

int ToLayout(int length, int dpi) {
  return dpi > 0 ? MulDiv(length, kLayoutDpi, dpi) : length;
}

int SystemMetricAt(int index, int dpi) {
  static const auto kMetricForDpi =
      User32Function<decltype(&GetSystemMetricsForDpi)>("GetSystemMetricsForDpi");
  if (kMetricForDpi != nullptr) return kMetricForDpi(index, static_cast<UINT>(dpi));
  // The system's metrics are those of its one density.
  return MulDiv(GetSystemMetrics(index), dpi, DeviceContextDpi(nullptr));
}

Size OuterSizeAt(HWND hwnd, int clientWidth, int clientHeight, int dpi) {
  static const auto kAdjustForDpi =
      User32Function<decltype(&AdjustWindowRectExForDpi)>("AdjustWindowRectExForDpi");
  RECT outer{0, 0, clientWidth, clientHeight};
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  if (kAdjustForDpi != nullptr) {
    kAdjustForDpi(&outer, style, FALSE, exStyle, static_cast<UINT>(dpi));
  } else {
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
  }
  return Size{outer.right - outer.left, outer.bottom - outer.top};
}

}  // namespace lumora::platform
