// A drawing surface with a pen, a brush and a font, keeping the desktop's pixel rules: Right and
// Bottom of a rectangle are exclusive, and a line covers its start point and stops one pixel
// short of its end point.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/colors.h"
#include "platform/font.h"
#include "platform/types.h"

namespace lumora::platform {

class PaintSurface;

enum class TPenStyle { psSolid, psClear };
enum class TPenMode { pmCopy };
enum class TBrushStyle { bsSolid, bsClear };

struct TPen {
  TColor Color = clBlack;
  TPenStyle Style = TPenStyle::psSolid;
  TPenMode Mode = TPenMode::pmCopy;
  int Width = 1;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
};

// Text layout flags of DrawText.
constexpr unsigned DT_LEFT = 0x0;
constexpr unsigned DT_CENTER = 0x1;
constexpr unsigned DT_RIGHT = 0x2;
constexpr unsigned DT_VCENTER = 0x4;
constexpr unsigned DT_BOTTOM = 0x8;
constexpr unsigned DT_SINGLELINE = 0x20;
constexpr unsigned DT_CALCRECT = 0x400;
constexpr unsigned DT_NOPREFIX = 0x800;
constexpr unsigned DT_RTLREADING = 0x20000;

// 3D edges of DrawEdge: the outer and inner rings, raised or sunken.
constexpr unsigned BDR_RAISEDOUTER = 0x1;
constexpr unsigned BDR_SUNKENOUTER = 0x2;
constexpr unsigned BDR_RAISEDINNER = 0x4;
constexpr unsigned BDR_SUNKENINNER = 0x8;
constexpr unsigned EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr unsigned EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
// Which sides DrawEdge strokes, and whether it fills the middle and shrinks the rectangle.
constexpr unsigned BF_LEFT = 0x1;
constexpr unsigned BF_TOP = 0x2;
constexpr unsigned BF_RIGHT = 0x4;
constexpr unsigned BF_BOTTOM = 0x8;
constexpr unsigned BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
constexpr unsigned BF_MIDDLE = 0x800;
constexpr unsigned BF_ADJUST = 0x2000;

class Canvas {
 public:
  explicit Canvas(PaintSurface& surface);
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  TPen Pen;
  TBrush Brush;
  TFont Font;

  // The colour a system colour stands for; plain colours pass unchanged.
  static std::uint32_t Resolve(TColor color);

  Point PenPos() const { return penPos_; }
  void MoveTo(int x, int y);
  // A line in the pen from the pen position up to, but not including, (x, y).
  void LineTo(int x, int y);
  // The rectangle in the brush colour; a clear brush fills nothing.
  void FillRect(const Rect& rect);
  // A one-pixel frame along the inside of the rectangle in the brush colour.
  void FrameRect(const Rect& rect);
  // A polygon filled with the brush (unless clear) and outlined with the pen (unless clear).
  void Polygon(std::span<const Point> points);
  // A rectangle with corners rounded by an ellipse of the given size, filled with the brush
  // (unless clear) and outlined with the pen; Right and Bottom are exclusive.
  void RoundRect(const Rect& rect, int ellipseWidth, int ellipseHeight);

  // Text in the font's colour at (x, y); with a solid brush its cell is filled with the brush.
  void TextOut(int x, int y, std::u16string_view text);
  Size TextExtent(std::u16string_view text);
  int TextWidth(std::u16string_view text) { return TextExtent(text).Width; }
  int TextHeight(std::u16string_view text) { return TextExtent(text).Height; }
  // One line of text laid out in the rectangle by the DT_ flags; an ampersand underlines the
  // next character (two show one) unless DT_NOPREFIX. With DT_CALCRECT nothing is drawn and the
  // rectangle becomes the one the text needs. Returns the text height.
  int DrawText(std::u16string_view text, Rect& rect, unsigned flags);

  // The platform's 3D edge: rings of BDR_ flags on the BF_ sides.
  void DrawEdge(Rect& rect, unsigned edge, unsigned flags);
  // The dotted focus rectangle: every other pixel of its frame, in the inverse of the brush
  // colour.
  void DrawFocusRect(const Rect& rect);

  void SetClipRect(const Rect& rect);
  void ResetClip();

 private:
  void Fill(const Rect& rect, std::uint32_t rgb);
  void PenPixels(int x, int y, std::uint32_t rgb);
  void FillPolygon(std::span<const Point> points, std::uint32_t rgb);
  void StrokePolyline(std::span<const Point> points, bool closed);
  void Line(Point from, Point to);

  PaintSurface& surface_;
  Point penPos_;
  std::optional<Rect> clip_;
};

}  // namespace lumora::platform
