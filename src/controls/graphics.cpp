/*
 * Implements the drawing toolbox: an HSL model on a 0..240 scale, shades made by a round trip
 * through SplitToHsl and JoinHsl, banded gradients, strokes and frames. FillGradient splits the
 * centre directions into two FillGradientBands calls that meet at the middle. StrokeBevel repeats
 * StrokeSides, each pass inside the last, and PaintBorderFrame combines the two. FillWith and
 * DrawArrowGlyph restore the canvas state they change, but the gradient and stroke routines leave
 * their pen settings on the canvas.
 */
#include "controls/graphics.h"

#include <algorithm>
#include <cmath>

namespace lumora::flat {

using platform::Point;
using platform::TBrush;
using platform::TBrushStyle;
using platform::TPenMode;
using platform::TPenStyle;

namespace {

// Rounds to the nearest integer, halves to the even neighbour.
int RoundHalfEven(double value) {
  // Follows the current floating-point rounding mode; with the default mode, 2.5 gives 2 and 3.5
  // gives 4.
  return static_cast<int>(std::nearbyint(value));
}

struct Channels {
  int red;
  int green;
  int blue;
};

Channels ChannelsOf(TColor color) {
  const std::uint32_t rgb = platform::ColorToRGB(color);
  return Channels{platform::GetRValue(rgb), platform::GetGValue(rgb), platform::GetBValue(rgb)};
}

// Fills with a brush of the colour made for this fill only; the canvas brush stays as it was.
void FillWith(Canvas& canvas, const Rect& rect, TColor color) {
  const TBrush kept = canvas.Brush;
  canvas.Brush = TBrush{color, TBrushStyle::bsSolid};
  canvas.FillRect(rect);
  canvas.Brush = kept;
}

bool Vertical(std::uint8_t direction) {
  return direction == gdTopToBottom || direction == gdBottomToTop;
}

}  // namespace

int RectHeight(const Rect& rect) {
  return rect.Bottom - rect.Top;
}

int RectWidth(const Rect& rect) {
  return rect.Right - rect.Left;
}

void SplitToHsl(TColor color, std::uint8_t& hue, std::uint8_t& saturation,
                std::uint8_t& lightness) {
  // Pure red (255, 0, 0) gives max 1, min 0, l 0.5, s 1 and h 0, so hue 0, saturation 240,
  // lightness 120; pure blue takes the last branch (h = 4 / 6) and gets hue 160.
  const Channels c = ChannelsOf(color);
  const double r = c.red / 255.0;
  const double g = c.green / 255.0;
  const double b = c.blue / 255.0;
  double max = r > g ? r : g;
  if (b > max) max = b;
  double min = r < g ? r : g;
  if (b < min) min = b;
  const double l = (max + min) / 2;
  double h = 0;
  double s = 0;
  // A grey has equal channels, so its hue and saturation stay 0 and only the lightness is set.
  if (max != min) {
    const double d = max - min;
    s = l < 0.5 ? d / (max + min) : d / (2 - max - min);
    if (r == max) {
      h = (g - b) / d;
    } else if (g == max) {
      h = (b - r) / d + 2;
    } else {
      h = (r - g) / d + 4;
    }
    h /= 6;
    // When red is the largest channel and blue exceeds green, h is negative and wraps into 0..1:
    // (255, 0, 128) gives about 0.916, hue 220.
    if (h < 0) h += 1;
  }
  hue = static_cast<std::uint8_t>(RoundHalfEven(h * 240));
  saturation = static_cast<std::uint8_t>(RoundHalfEven(s * 240));
  lightness = static_cast<std::uint8_t>(RoundHalfEven(l * 240));
}

THsl SplitToHsl(TColor color) {
  THsl hsl;
  SplitToHsl(color, hsl.Hue, hsl.Saturation, hsl.Lightness);
  return hsl;
}

std::uint8_t HueOfColor(TColor color) {
  return SplitToHsl(color).Hue;
}

TColor JoinHsl(std::uint8_t hue, std::uint8_t saturation, std::uint8_t lightness) {
  // Here v is the largest channel and m the smallest, and the integer part of h × 6 picks the
  // sextant of the colour wheel.
  double h = hue / 239.0;
  const double s = saturation / 240.0;
  const double l = lightness / 240.0;
  const double v = l < 0.5 ? l * (1 + s) : l + s - l * s;
  double r = 0;
  double g = 0;
  double b = 0;
  // A lightness of 0 gives v 0, which is black; the test also keeps (v - m) / v from dividing by
  // zero.
  if (v > 0) {
    const double m = l + l - v;
    const double sv = (v - m) / v;
    h *= 6;
    const int sextant = static_cast<int>(h);
    const double fract = h - sextant;
    const double vsf = v * sv * fract;
    const double mid1 = m + vsf;
    const double mid2 = v - vsf;
    // Hue 0, saturation 240, lightness 120: v = 1, m = 0, fract = 0, so the default case gives r
    // 1, g 0, b 0, which is pure red.
    switch (sextant) {
      case 1:
        r = mid2, g = v, b = m;
        break;
      case 2:
        r = m, g = v, b = mid1;
        break;
      case 3:
        r = m, g = mid2, b = v;
        break;
      case 4:
        r = mid1, g = m, b = v;
        break;
      case 5:
        r = v, g = m, b = mid2;
        break;
      default:  // 0, and 6 for the hues 239 and 240
        r = v, g = mid1, b = m;
        break;
    }
  }
  const auto toByte = [](double channel) {
    // Lightness above 240, which ShadeLighter can produce, pushes channels past 1; the min clamps
    // them to 255.
    return static_cast<std::uint8_t>(RoundHalfEven(std::min(channel, 1.0) * 255));
  };
  return platform::RGB(toByte(r), toByte(g), toByte(b));
}

TColor ShadeDarker(TColor color, std::uint8_t amount) {
  const THsl hsl = SplitToHsl(color);
  // Lightness stops at 0, so ShadeDarker(c, 255) gives black.
  const int lightness = std::max(0, hsl.Lightness - amount);
  return JoinHsl(hsl.Hue, hsl.Saturation, static_cast<std::uint8_t>(lightness));
}

TColor ShadeLighter(TColor color, std::uint8_t amount) {
  const THsl hsl = SplitToHsl(color);
  const int lightness = std::min(255, hsl.Lightness + amount);
  return JoinHsl(hsl.Hue, hsl.Saturation, static_cast<std::uint8_t>(lightness));
}

void FillGradientBands(Canvas& canvas, const Rect& rect, TColor beginColor, TColor endColor,
                       std::uint8_t direction, std::uint8_t colors) {
  // An empty rectangle draws nothing, and fewer than 2 colours fill it solid with the begin
  // colour.
  if (rect.Empty()) return;
  if (colors < 2) {
    FillWith(canvas, rect, static_cast<TColor>(platform::ColorToRGB(beginColor)));
    return;
  }
  // Backward directions start the strips from the end colour, so begin still lands at the bottom
  // or right edge.
  const bool forward = direction == gdTopToBottom || direction == gdLeftToRight;
  const Channels begin = ChannelsOf(beginColor);
  const Channels end = ChannelsOf(endColor);
  const Channels base = forward ? begin : end;
  const Channels far = forward ? end : begin;
  const Channels delta{far.red - base.red, far.green - base.green, far.blue - base.blue};

  const bool vertical = Vertical(direction);
  const int extent = vertical ? RectHeight(rect) : RectWidth(rect);
  // The band count is at least 2 and otherwise at most colors and the extent. Height 100 with 16
  // colours gives 16 bands of 6 pixels covering 96, plus a 4-pixel rest.
  const int n = std::max(2, std::min<int>(colors, extent));
  const int band = extent / n;
  canvas.Pen.Style = TPenStyle::psSolid;
  canvas.Pen.Mode = TPenMode::pmCopy;

  // An extent of 1 gives n 2 and band 0, so no bands are drawn and the whole pixel goes to the
  // rest strip.
  if (band > 0) {
    // Each channel steps by i x delta / (n - 1), rounded half away from zero, in 8 bits.
    const auto step = [&](int baseValue, int deltaValue, int i) {
      // Band i is base + i/(n - 1) of the way to far: from red 0 to 255 in 16 bands, band 1 is 17
      // and band 15 is 255.
      return (baseValue +
              static_cast<int>(std::round(static_cast<double>(i) * deltaValue / (n - 1)))) &
             0xFF;
    };
    for (int i = 0; i < n; ++i) {
      Rect strip = rect;
      if (vertical) {
        strip.Top = rect.Top + i * band;
        strip.Bottom = strip.Top + band;
      } else {
        strip.Left = rect.Left + i * band;
        strip.Right = strip.Left + band;
      }
      FillWith(canvas, strip,
               platform::RGB(step(base.red, delta.red, i), step(base.green, delta.green, i),
                             step(base.blue, delta.blue, i)));
    }
  }
  // The leftover pixels at the far edge take the far colour, the same as the last band, so that
  // band looks wider.
  const int rest = extent % n;
  if (rest > 0) {
    Rect strip = rect;
    if (vertical) {
      strip.Top = rect.Bottom - rest;
    } else {
      strip.Left = rect.Right - rest;
    }
    FillWith(canvas, strip,
             static_cast<TColor>(platform::ColorToRGB(forward ? endColor : beginColor)));
  }
}

void FillGradient(Canvas& canvas, const Rect& rect, TColor beginColor, TColor endColor,
                  std::uint8_t direction, std::uint8_t colors) {
  switch (direction) {
    case gdVerticalCentre: {
      // The middle is rounded down: a height of 101 splits into 50 and 51, and both halves put
      // endColor at the middle.
      const int middle = rect.Top + RectHeight(rect) / 2;
      FillGradientBands(canvas, Rect{rect.Left, rect.Top, rect.Right, middle}, beginColor, endColor,
                        gdTopToBottom, colors);
      FillGradientBands(canvas, Rect{rect.Left, middle, rect.Right, rect.Bottom}, beginColor,
                        endColor, gdBottomToTop, colors);
      break;
    }
    case gdHorizontalCentre: {
      const int middle = rect.Left + RectWidth(rect) / 2;
      FillGradientBands(canvas, Rect{rect.Left, rect.Top, middle, rect.Bottom}, beginColor,
                        endColor, gdLeftToRight, colors);
      FillGradientBands(canvas, Rect{middle, rect.Top, rect.Right, rect.Bottom}, beginColor,
                        endColor, gdRightToLeft, colors);
      break;
    }
    case gdTopToBottom:
    case gdBottomToTop:
    case gdLeftToRight:
    case gdRightToLeft:
      FillGradientBands(canvas, rect, beginColor, endColor, direction, colors);
      break;
    // Any other direction draws nothing.
    default:
      break;
  }
}

Rect StrokeSides(Canvas& canvas, const Rect& rect, TColor topLeft, TColor bottomRight,
                 std::uint8_t sides) {
  if (topLeft != platform::clNone) {
    canvas.Pen.Color = topLeft;
    if (sides & kLeftSide) {
      canvas.MoveTo(rect.Left, rect.Top);
      canvas.LineTo(rect.Left, rect.Bottom);
    }
    if (sides & kTopSide) {
      canvas.MoveTo(rect.Left, rect.Top);
      canvas.LineTo(rect.Right, rect.Top);
    }
  }
  if (bottomRight != platform::clNone) {
    // Right and bottom come second, so when both colours are drawn the top-right and bottom-left
    // corner pixels end up in bottomRight.
    canvas.Pen.Color = bottomRight;
    if (sides & kRightSide) {
      canvas.MoveTo(rect.Right - 1, rect.Top);
      canvas.LineTo(rect.Right - 1, rect.Bottom);
    }
    if (sides & kBottomSide) {
      canvas.MoveTo(rect.Left, rect.Bottom - 1);
      canvas.LineTo(rect.Right, rect.Bottom - 1);
    }
  }
  // The rectangle shrinks on every chosen side even when its colour is clNone, which leaves a
  // one-pixel gap there.
  Rect inside = rect;
  if (sides & kLeftSide) ++inside.Left;
  if (sides & kTopSide) ++inside.Top;
  if (sides & kRightSide) --inside.Right;
  if (sides & kBottomSide) --inside.Bottom;
  return inside;
}

Rect StrokeBevel(Canvas& canvas, const Rect& rect, TColor topLeft, TColor bottomRight, int count,
                 std::uint8_t sides) {
  // The one-pixel width is left set on the pen after the call.
  canvas.Pen.Width = 1;
  Rect current = rect;
  for (int i = 0; i < count; ++i)
    current = StrokeSides(canvas, current, topLeft, bottomRight, sides);
  return current;
}

void DrawArrowGlyph(Canvas& canvas, int x, int y, std::uint8_t direction) {
  const TPenStyle kept = canvas.Pen.Style;
  // With a clear pen only the brush fills the triangle, so its colour comes from the caller's
  // brush; any direction other than 0 or 1 draws nothing.
  canvas.Pen.Style = TPenStyle::psClear;
  if (direction == 0) {
    const Point down[] = {{x, y}, {x + 7, y}, {x + 3, y + 4}};
    canvas.Polygon(down);
  } else if (direction == 1) {
    const Point up[] = {{x - 1, y + 4}, {x + 7, y + 4}, {x + 3, y - 1}};
    canvas.Polygon(up);
  }
  canvas.Pen.Style = kept;
}

void PaintBorderFrame(Canvas& canvas, const Rect& rect, std::uint8_t kind, TColor inner,
                      TColor outer, std::uint8_t sides, bool skipInner) {
  // The inner line comes first. With kDoubleFrame the second outer line lies one pixel in and
  // paints over it, and any other kind draws only the inner line.
  if (!skipInner) StrokeSides(canvas, platform::Shrunk(rect, 1), inner, inner, sides);
  if (kind == kSingleFrame) {
    StrokeSides(canvas, rect, outer, outer, sides);
  } else if (kind == kDoubleFrame) {
    StrokeBevel(canvas, rect, outer, outer, 2, sides);
  }
}

}  // namespace lumora::flat
