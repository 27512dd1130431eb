// The canvas composes every drawing operation from the surface's rectangle fills and text, so
// that the pixel rules hold the same on every backend.
#include "platform/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/backend.h"

namespace lumora::platform {

namespace {

// With no clip the rectangle passes unchanged. Otherwise it is the overlap of the two, which comes
// out with Left >= Right or Top >= Bottom when they do not meet.
std::optional<Rect> Intersection(const std::optional<Rect>& clip, const Rect& rect) {
  if (!clip) return rect;
  return Rect{std::max(clip->Left, rect.Left), std::max(clip->Top, rect.Top),
              std::min(clip->Right, rect.Right), std::min(clip->Bottom, rect.Bottom)};
}

// Text with its accelerator ampersands taken out, and the position of the underlined character.
struct PrefixedText {
  std::u16string shown;
  // Index into shown, not into the source text.
  std::optional<std::size_t> underlined;
};

// Each ampersand is dropped and the character after it is kept as written, so "&&" shows one
// ampersand and "&F" marks F. A trailing lone ampersand stays, and if several characters are
// marked the last one wins. For example, "Save &As" gives "Save As" with underlined 5.
PrefixedText StripPrefix(std::u16string_view text) {
  PrefixedText result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != u'&') result.underlined = result.shown.size();
    }
    result.shown += text[i];
  }
  return result;
}

// The colours of the top-left and bottom-right strokes of one ring of a 3D edge.
struct RingColors {
  TColor topLeft;
  TColor bottomRight;
};

}  // namespace

Canvas::Canvas(PaintSurface& surface) : surface_(surface) {}

// Values with top byte 0xFF are system colours and go to the backend. Any other value keeps only
// its low 24 bits.
std::uint32_t Canvas::Resolve(TColor color) {
  return ColorToRGB(color);
}

void Canvas::MoveTo(int x, int y) {
  penPos_ = Point{x, y};
}

void Canvas::LineTo(int x, int y) {
  const Point to{x, y};
  // A clear pen still moves the position. Because Line leaves out its end point, chained LineTo
  // calls do not draw the shared joints twice.
  if (Pen.Style != TPenStyle::psClear) Line(penPos_, to);
  penPos_ = to;
}

void Canvas::PenPixels(int x, int y, std::uint32_t rgb) {
  // A width of zero or less draws as 1. The square is placed so that width 3 covers x-1..x+1 and
  // width 4 covers x-1..x+2.
  const int width = std::max(1, Pen.Width);
  const int before = (width - 1) / 2;
  Fill(Bounds(x - before, y - before, width, width), rgb);
}

// Bresenham's line from one point up to the point before the other.
void Canvas::Line(Point from, Point to) {
  const std::uint32_t rgb = Resolve(Pen.Color);
  const int dx = std::abs(to.X - from.X);
  const int dy = std::abs(to.Y - from.Y);
  const int stepX = from.X < to.X ? 1 : -1;
  const int stepY = from.Y < to.Y ? 1 : -1;
  // The fast path applies only to one-pixel pens. For example, (2,5)->(6,5) gives last 5 and fills
  // x 2..5, while (6,5)->(2,5) gives last 3 and fills x 3..6, so the start is kept and the end
  // dropped in both directions.
  if (Pen.Width <= 1 && (dx == 0 || dy == 0)) {
    // Straight lines as one fill each.
    if (dx == 0 && dy == 0) return;
    if (dy == 0) {
      const int last = to.X - stepX;
      Fill(Rect{std::min(from.X, last), from.Y, std::max(from.X, last) + 1, from.Y + 1}, rgb);
    } else {
      const int last = to.Y - stepY;
      Fill(Rect{from.X, std::min(from.Y, last), from.X + 1, std::max(from.Y, last) + 1}, rgb);
    }
    return;
  }
  // The loop stops on reaching to before drawing it, which leaves out the end pixel; a zero-length
  // line draws nothing. Each step moves x, y or both, depending on the doubled error.
  int error = dx - dy;
  Point at = from;
  while (at.X != to.X || at.Y != to.Y) {
    PenPixels(at.X, at.Y, rgb);
    const int twice = 2 * error;
    if (twice > -dy) {
      error -= dy;
      at.X += stepX;
    }
    if (twice < dx) {
      error += dx;
      at.Y += stepY;
    }
  }
}

void Canvas::Fill(const Rect& rect, std::uint32_t rgb) {
  // Dropping empty rectangles here lets every caller pass inverted or zero-sized spans without
  // checks.
  if (rect.Empty()) return;
  surface_.FillRect(rect, rgb);
}

void Canvas::FillRect(const Rect& rect) {
  if (Brush.Style == TBrushStyle::bsClear) return;
  Fill(rect, Resolve(Brush.Color));
}

void Canvas::FrameRect(const Rect& rect) {
  if (rect.Empty()) return;
  const std::uint32_t rgb = Resolve(Brush.Color);
  // The top and bottom rows span the full width, and the sides skip those rows, so no pixel is
  // filled twice. On a one-row rectangle both side spans come out empty.
  Fill(Rect{rect.Left, rect.Top, rect.Right, rect.Top + 1}, rgb);
  Fill(Rect{rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom}, rgb);
  Fill(Rect{rect.Left, rect.Top + 1, rect.Left + 1, rect.Bottom - 1}, rgb);
  Fill(Rect{rect.Right - 1, rect.Top + 1, rect.Right, rect.Bottom - 1}, rgb);
}

// Fills the pixels whose top-left corners lie inside the polygon: left and top edges in, right
// and bottom edges out, as the desktop's polygon fill does.
void Canvas::FillPolygon(std::span<const Point> points, std::uint32_t rgb) {
  // This requires at least one point; Polygon only calls it with two or more. Rows run from top up
  // to, but not including, bottom.
  int top = points[0].Y;
  int bottom = points[0].Y;
  for (const Point& p : points) {
    top = std::min(top, p.Y);
    bottom = std::max(bottom, p.Y);
  }
  std::vector<double> crossings;
  for (int y = top; y < bottom; ++y) {
    crossings.clear();
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Point& a = points[i];
      const Point& b = points[(i + 1) % points.size()];
      // The half-open test counts an edge only when its ends lie on opposite sides of y.
      // Horizontal edges never count, and a vertex shared by two edges counts once, which keeps
      // the crossings in pairs.
      if ((a.Y <= y) == (b.Y <= y)) continue;
      crossings.push_back(a.X + static_cast<double>(y - a.Y) * (b.X - a.X) / (b.Y - a.Y));
    }
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
      // Rounding both ends up fills x with first <= x < end. For example, crossings 1.5 and 4.0
      // fill pixels 2 and 3.
      const int first = static_cast<int>(std::ceil(crossings[i]));
      const int end = static_cast<int>(std::ceil(crossings[i + 1]));
      Fill(Rect{first, y, end, y + 1}, rgb);
    }
  }
}

void Canvas::StrokePolyline(std::span<const Point> points, bool closed) {
  // Each segment leaves out its end point, but the next one starts there. The closing segment ends
  // on the first vertex, which the first segment already drew.
  for (std::size_t i = 0; i + 1 < points.size(); ++i) Line(points[i], points[i + 1]);
  if (closed && points.size() > 1) Line(points.back(), points.front());
}

void Canvas::Polygon(std::span<const Point> points) {
  if (points.size() < 2) return;
  // The fill goes first so the outline lies on top of it.
  if (Brush.Style != TBrushStyle::bsClear) FillPolygon(points, Resolve(Brush.Color));
  if (Pen.Style != TPenStyle::psClear) StrokePolyline(points, true);
}

void Canvas::RoundRect(const Rect& rect, int ellipseWidth, int ellipseHeight) {
  if (rect.Empty()) return;
  const double rx = std::max(0, ellipseWidth) / 2.0;
  const double ry = std::max(0, ellipseHeight) / 2.0;
  // How far each row's ends lie inside the rectangle, from the corner ellipse.
  const auto inset = [&](int y) {
    // The distance of the row from the nearer of the top and bottom rows; rows at least ry away
    // are not inset.
    const int fromEdge = std::min(y - rect.Top, rect.Bottom - 1 - y);
    if (ry <= 0 || fromEdge >= ry) return 0;
    // The offset of the pixel centre from the ellipse centre as a fraction of ry; the inset is rx
    // minus the ellipse's half-width there. For rx = ry = 4 on the top row, v = 0.875, and 4 -
    // 4*0.484 rounds to 2.
    const double v = (ry - fromEdge - 0.5) / ry;
    return static_cast<int>(std::lround(rx - rx * std::sqrt(std::max(0.0, 1 - v * v))));
  };
  const bool fill = Brush.Style != TBrushStyle::bsClear;
  const bool outline = Pen.Style != TPenStyle::psClear;
  const std::uint32_t brush = Resolve(Brush.Color);
  const std::uint32_t pen = Resolve(Pen.Color);
  for (int y = rect.Top; y < rect.Bottom; ++y) {
    const int in = inset(y);
    const Rect row{rect.Left + in, y, rect.Right - in, y + 1};
    if (fill) Fill(row, brush);
    if (!outline) continue;
    if (y == rect.Top || y == rect.Bottom - 1) {
      // The first and last rows are outlined across their whole span.
      Fill(row, pen);
      continue;
    }
    // Rows where the ellipse steps out by more than a pixel keep the outline closed.
    const int neighbour = std::max(inset(y - 1), inset(y + 1));
    // The outline reaches at least one pixel in, and far enough to meet a neighbouring row whose
    // inset is larger. For example, in 0 and neighbour 2 give two pen pixels on each side.
    const int reach = std::max(in + 1, neighbour);
    Fill(Rect{rect.Left + in, y, rect.Left + reach, y + 1}, pen);
    Fill(Rect{rect.Right - reach, y, rect.Right - in, y + 1}, pen);
  }
}

Size Canvas::TextExtent(std::u16string_view text) {
  return surface_.TextExtent(text, Font);
}

void Canvas::TextOut(int x, int y, std::u16string_view text) {
  // The brush cell is measured on the same text that is drawn, so it matches the glyphs.
  const Size extent = TextExtent(text);
  if (Brush.Style != TBrushStyle::bsClear) {
    Fill(Bounds(x, y, extent.Width, extent.Height), Resolve(Brush.Color));
  }
  surface_.DrawText(x, y, text, Font, Resolve(Font.Color));
}

int Canvas::DrawText(std::u16string_view text, Rect& rect, unsigned flags) {
  const PrefixedText line =
      (flags & DT_NOPREFIX) ? PrefixedText{std::u16string(text), std::nullopt} : StripPrefix(text);
  const Size extent = TextExtent(line.shown);
  // Only Right and Bottom change; nothing is drawn and the clip is not touched.
  if (flags & DT_CALCRECT) {
    rect.Right = rect.Left + extent.Width;
    rect.Bottom = rect.Top + extent.Height;
    return extent.Height;
  }
  int x = rect.Left;
  if (flags & DT_CENTER) {
    // The spare width is halved toward zero, so text wider than the rectangle starts left of Left.
    // For example, width 100 and extent 37 give Left+31.
    x = rect.Left + (rect.Width() - extent.Width) / 2;
  } else if (flags & DT_RIGHT) {
    x = rect.Right - extent.Width;
  }
  int y = rect.Top;
  // Vertical placement applies only together with DT_SINGLELINE; otherwise the text sits at Top.
  if ((flags & DT_SINGLELINE) && (flags & DT_VCENTER)) {
    y = rect.Top + (rect.Height() - extent.Height) / 2;
  } else if ((flags & DT_SINGLELINE) && (flags & DT_BOTTOM)) {
    y = rect.Bottom - extent.Height;
  }
  // The text is clipped to its rectangle within the canvas clip, and the canvas clip is put back
  // afterwards. clip_ itself never changes here.
  const std::optional<Rect> outer = clip_;
  surface_.SetClip(Intersection(outer, rect));
  TextOut(x, y, line.shown);
  if (line.underlined) {
    const std::u16string_view shown(line.shown);
    // The underline runs from the width of the text before the marked character to the width
    // including it, on the bottom row of the text cell.
    const int from = x + TextExtent(shown.substr(0, *line.underlined)).Width;
    const int to = x + TextExtent(shown.substr(0, *line.underlined + 1)).Width;
    Fill(Rect{from, y + extent.Height - 1, to, y + extent.Height}, Resolve(Font.Color));
  }
  surface_.SetClip(outer);
  return extent.Height;
}

void Canvas::DrawEdge(Rect& rect, unsigned edge, unsigned flags) {
  // Raised takes precedence over sunken when both bits of a ring are set. A ring with neither bit
  // is skipped.
  const RingColors outer = (edge & BDR_RAISEDOUTER)   ? RingColors{cl3DLight, cl3DDkShadow}
                           : (edge & BDR_SUNKENOUTER) ? RingColors{clBtnShadow, clBtnHighlight}
                                                      : RingColors{clNone, clNone};
  const RingColors inner = (edge & BDR_RAISEDINNER)   ? RingColors{clBtnHighlight, clBtnShadow}
                           : (edge & BDR_SUNKENINNER) ? RingColors{cl3DDkShadow, cl3DLight}
                                                      : RingColors{clNone, clNone};
  Rect r = rect;
  // The outer ring is drawn before the inner one. Each ring shrinks r on the sides it stroked, so
  // the inner ring lies just inside the outer.
  for (const RingColors& ring : {outer, inner}) {
    if (ring.topLeft == clNone || r.Empty()) continue;
    const std::uint32_t light = Resolve(ring.topLeft);
    const std::uint32_t dark = Resolve(ring.bottomRight);
    // The top-left strokes stop before the far corners, which belong to the bottom-right ones.
    if (flags & BF_LEFT) Fill(Rect{r.Left, r.Top, r.Left + 1, r.Bottom - 1}, light);
    if (flags & BF_TOP) Fill(Rect{r.Left, r.Top, r.Right - 1, r.Top + 1}, light);
    if (flags & BF_RIGHT) Fill(Rect{r.Right - 1, r.Top, r.Right, r.Bottom}, dark);
    if (flags & BF_BOTTOM) Fill(Rect{r.Left, r.Bottom - 1, r.Right, r.Bottom}, dark);
    // With BF_RECT on {0,0,10,10}, the outer ring fills column 0, row 0, column 9 and row 9. The
    // inner ring is then drawn on {1,1,9,9}.
    if (flags & BF_LEFT) ++r.Left;
    if (flags & BF_TOP) ++r.Top;
    if (flags & BF_RIGHT) --r.Right;
    if (flags & BF_BOTTOM) --r.Bottom;
  }
  // The middle is filled within whatever the rings left.
  if (flags & BF_MIDDLE) Fill(r, Resolve(clBtnFace));
  // Only with BF_ADJUST does the caller see the shrunken rectangle.
  if (flags & BF_ADJUST) rect = r;
}

void Canvas::DrawFocusRect(const Rect& rect) {
  if (rect.Empty()) return;
  // The inverse of the brush RGB within 24 bits; for example, white 0xFFFFFF gives 0.
  const std::uint32_t rgb = ~Resolve(Brush.Color) & 0xFFFFFFu;
  // Dots start at Left and Top on every second pixel. A corner can be filled by both loops.
  for (int x = rect.Left; x < rect.Right; x += 2) {
    Fill(Bounds(x, rect.Top, 1, 1), rgb);
    Fill(Bounds(x, rect.Bottom - 1, 1, 1), rgb);
  }
  for (int y = rect.Top; y < rect.Bottom; y += 2) {
    Fill(Bounds(rect.Left, y, 1, 1), rgb);
    Fill(Bounds(rect.Right - 1, y, 1, 1), rgb);
  }
}

void Canvas::SetClipRect(const Rect& rect) {
  // The clip is kept so that DrawText can restore it after its own temporary clip.
  clip_ = rect;
  surface_.SetClip(clip_);
}

void Canvas::ResetClip() {
  clip_.reset();
  surface_.SetClip(clip_);
}

}  // namespace lumora::platform
