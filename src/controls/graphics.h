// Drawing toolbox of the flat controls: colour conversion between RGB and a hue, saturation and
// lightness model scaled to 0..240, derived shades, banded gradients, one-pixel side and bevel
// strokes, the drop-down arrow and the two-line frame. The routines draw on the caller's canvas
// and keep no state.
#pragma once

#include <cstdint>

#include "platform/canvas.h"
#include "platform/colors.h"
#include "platform/types.h"

namespace lumora::flat {

using platform::Canvas;
using platform::Rect;
using platform::TColor;

enum TButtonStyle : std::uint8_t { bsStandard = 0, bsSoft = 1, bsXp = 2, bsFlat = 3 };

enum TBtnShowStyle : std::uint8_t { eBsBtn = 0, eBsFlat = 1, eBsAutoShow = 2 };

enum TGradientDirection : std::uint8_t {
  gdTopToBottom = 0,
  gdBottomToTop = 1,
  gdLeftToRight = 2,
  gdRightToLeft = 3,
  gdVerticalCentre = 4,
  gdHorizontalCentre = 5,
};

// Which sides of a rectangle a stroke covers.
enum TSides : std::uint8_t {
  kLeftSide = 1,
  kTopSide = 2,
  kRightSide = 4,
  kBottomSide = 8,
  kAllSides = 15,
};

// The outer line of PaintBorderFrame: one pixel, two pixels, or none for any other value.
constexpr std::uint8_t kSingleFrame = 1;
constexpr std::uint8_t kDoubleFrame = 10;

struct THsl {
  std::uint8_t Hue = 0;
  std::uint8_t Saturation = 0;
  std::uint8_t Lightness = 0;
  bool operator==(const THsl&) const = default;
};

int RectHeight(const Rect& rect);
int RectWidth(const Rect& rect);

void SplitToHsl(TColor color, std::uint8_t& hue, std::uint8_t& saturation, std::uint8_t& lightness);
THsl SplitToHsl(TColor color);
std::uint8_t HueOfColor(TColor color);
// The hue is divided by 239, not 240: a hue of 160 gives a blue with a little red in it.
TColor JoinHsl(std::uint8_t hue, std::uint8_t saturation, std::uint8_t lightness);
// The colour with its lightness lowered or raised by amount units of the 0..240 scale; raising
// stops at 255, above the scale, and the channels that overflow are clamped.
TColor ShadeDarker(TColor color, std::uint8_t amount);
TColor ShadeLighter(TColor color, std::uint8_t amount);

// Bands of colour from begin to end across the rectangle; directions 0..3.
void FillGradientBands(Canvas& canvas, const Rect& rect, TColor beginColor, TColor endColor,
                       std::uint8_t direction, std::uint8_t colors);
// As FillGradientBands, plus 4 and 5: from both edges to the middle.
void FillGradient(Canvas& canvas, const Rect& rect, TColor beginColor, TColor endColor,
                  std::uint8_t direction, std::uint8_t colors);

// One-pixel lines on the chosen sides, left and top in topLeft, right and bottom in bottomRight
// (clNone leaves them out). Returns the rectangle shrunk by the sides chosen.
Rect StrokeSides(Canvas& canvas, const Rect& rect, TColor topLeft, TColor bottomRight,
                 std::uint8_t sides);
// StrokeSides count times, each inside the last.
Rect StrokeBevel(Canvas& canvas, const Rect& rect, TColor topLeft, TColor bottomRight, int count,
                 std::uint8_t sides);

// The small triangle of a drop-down button in the brush: 0 points down, 1 up.
void DrawArrowGlyph(Canvas& canvas, int x, int y, std::uint8_t direction);

// A line in the inner colour one pixel inside the rectangle (unless skipInner) and the outer
// line of the given kind on its edge.
void PaintBorderFrame(Canvas& canvas, const Rect& rect, std::uint8_t kind, TColor inner,
                      TColor outer, std::uint8_t sides, bool skipInner);

}  // namespace lumora::flat
