// Basic value types shared by the controls, the form, the canvas and the platform services.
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
  bool Empty() const { return Right <= Left || Bottom <= Top; }
  bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  bool operator==(const Rect&) const = default;
};

inline Rect Bounds(int left, int top, int width, int height) {
  return Rect{left, top, left + width, top + height};
}

// The rectangle moved inward by dx on the left and right and dy at the top and bottom.
inline Rect Inflated(const Rect& rect, int dx, int dy) {
  return Rect{rect.Left - dx, rect.Top - dy, rect.Right + dx, rect.Bottom + dy};
}
inline Rect Shrunk(const Rect& rect, int by) {
  return Inflated(rect, -by, -by);
}

struct Point {
  int X = 0;
  int Y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int Width = 0;
  int Height = 0;
  bool operator==(const Size&) const = default;
};

// Keyboard and mouse-button state delivered with mouse and key events.
enum ShiftFlag : unsigned {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
};
using TShiftState = unsigned;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// Virtual key codes of the keys the controls react to.
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;

// Colour in the 0x00BBGGRR encoding; values with the top byte 0xFF name a system colour by the
// index in their lowest byte (resolved through the table in colors.h).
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

// What a combo box shows: an edit field over a drop-down list (csDropDown), an edit field over a
// list that is always shown (csSimple), a drop-down list to pick from only (csDropDownList), or
// such a list whose items the program draws, all as tall as ItemHeight (csOwnerDrawFixed) or each
// as tall as the program says (csOwnerDrawVariable).
enum class TComboBoxStyle {
  csDropDown,
  csSimple,
  csDropDownList,
  csOwnerDrawFixed,
  csOwnerDrawVariable
};

// The state of an item the program draws.
enum OwnerDrawFlag : unsigned {
  odSelected = 1u << 0,
  odFocused = 1u << 1,
  odDisabled = 1u << 2,
  // The item is drawn in the closed box rather than in the list.
  odComboBoxEdit = 1u << 3,
};
using TOwnerDrawState = unsigned;

}  // namespace lumora::platform
