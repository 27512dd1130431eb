// Basic value types shared by the controls, the form and the platform services.
#pragma once

#include <cstdint>
#include <string>

namespace lumora::platform {

// A rectangle in pixels; Right and Bottom are exclusive.
struct Rect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const Rect&) const = default;
};

inline Rect Bounds(int left, int top, int width, int height) {
  return Rect{left, top, left + width, top + height};
}

// Keyboard and mouse-button state delivered with mouse events.
enum ShiftFlag : unsigned {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
};
using TShiftState = unsigned;

// Colour in the 0x00BBGGRR encoding; values with the top byte 0x80 name a system colour
// by its index (resolved through the table in colors.h).
using TColor = std::int32_t;

// A window message as the form's window procedure receives it.
struct TMessage {
  unsigned Msg = 0;
  std::uintptr_t WParam = 0;
  std::intptr_t LParam = 0;
  std::intptr_t Result = 0;
};

constexpr unsigned WM_SYSCOMMAND = 0x0112;
constexpr unsigned SC_MOVE = 0xF010;
constexpr unsigned SC_CLOSE = 0xF060;

// Character sets a font can ask for.
constexpr int DEFAULT_CHARSET = 1;
constexpr int GB2312_CHARSET = 134;

enum class TAlign { alNone, alTop };

}  // namespace lumora::platform
