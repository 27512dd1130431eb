/*
 * Paints a group box itself: it fills the background, then draws either a frame, square or
 * rounded, with the caption 8 pixels in, or an etched two-line rule beside the caption, mirrored
 * for right-to-left reading. Each setter ignores an unchanged value and repaints otherwise.
 */
#include "controls/group_box.h"

namespace lumora::flat {

using namespace lumora::platform;

THxCustomGroupBox::THxCustomGroupBox(Control& parent, std::string name, std::string className)
    : platform::GroupBox(parent, std::move(name), std::move(className)) {}

void THxCustomGroupBox::SetColorBorder(TColor color) {
  if (color == colorBorder_) return;
  colorBorder_ = color;
  Repaint();
}

void THxCustomGroupBox::SetRoundEdge(bool roundEdge) {
  if (roundEdge == roundEdge_) return;
  roundEdge_ = roundEdge;
  Repaint();
}

void THxCustomGroupBox::SetStyle(TGroupStyle style) {
  if (style == style_) return;
  style_ = style;
  Repaint();
}

void THxCustomGroupBox::SetBevelSpace(int space) {
  if (space == bevelSpace_) return;
  bevelSpace_ = space;
  Repaint();
}

void THxCustomGroupBox::SetBiDiMode(TBiDiMode mode) {
  if (mode == biDiMode_) return;
  biDiMode_ = mode;
  Repaint();
}

void THxCustomGroupBox::Paint(Canvas& canvas) {
  const int w = Width();
  canvas.Brush = TBrush{Color(), TBrushStyle::bsSolid};
  canvas.FillRect(Rect{0, 0, w, Height()});

  canvas.Font = Font();
  const int h = canvas.TextHeight(u"0");
  const int tw = canvas.TextWidth(Caption());
  // The frame starts at half the text height minus 1, so it runs through the caption's middle: a
  // text height of 16 gives 7.
  const Rect r{0, h / 2 - 1, w, Height()};
  canvas.Brush.Color = colorBorder_;
  canvas.Pen.Color = colorBorder_;

  int offset = 0;
  if (style_ == TGroupStyle::GroupBox) {
    offset = 8;
    if (roundEdge_) {
      // A clear brush makes RoundRect draw only the outline; FrameRect uses the border colour set
      // in the brush above.
      canvas.Brush.Style = TBrushStyle::bsClear;
      canvas.RoundRect(r, 5, 5);
    } else {
      canvas.FrameRect(r);
    }
  } else {
    // The rule leaves the caption's width plus bevelSpace_ free: with width 200, caption 40 and
    // space 4 it runs from 44 to 200, or from 0 to 156 right to left.
    const int from = RightToLeft() ? 0 : bevelSpace_ + tw;
    const int to = RightToLeft() ? r.Right - tw - bevelSpace_ : w;
    canvas.Pen.Color = clBtnShadow;
    canvas.MoveTo(from, r.Top);
    canvas.LineTo(to, r.Top);
    canvas.Pen.Color = clBtnHighlight;
    canvas.MoveTo(from, r.Top + 1);
    canvas.LineTo(to, r.Top + 1);
  }
  if (Caption().empty()) return;

  Rect text{RightToLeft() ? r.Right - tw - offset : offset, 0, 0, h};
  const unsigned flags = DT_SINGLELINE | (RightToLeft() ? DT_RTLREADING | DT_RIGHT : 0);
  // DT_CALCRECT only sizes the rectangle from its origin; the second call then draws the caption
  // there with the background-coloured brush.
  canvas.DrawText(Caption(), text, flags | DT_CALCRECT);
  canvas.Brush = TBrush{Color(), TBrushStyle::bsSolid};
  canvas.DrawText(Caption(), text, flags);
}

THxGroupBox::THxGroupBox(Control& parent, std::string name)
    : THxCustomGroupBox(parent, std::move(name), "THxGroupBox") {}

}  // namespace lumora::flat
