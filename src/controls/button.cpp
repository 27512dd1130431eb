/*
 * Draws and drives a push button in one of four looks: flat, standard, soft and XP. The mouse and
 * key handlers keep three flags and repaint after each change: hot_ for the pointer over an active
 * application, held_ for a left press that began on the button, and pressed_ for the sunken look.
 * Paint fills the face, PaintFrame picks a painter by style and adds the focus mark, and
 * PaintCaption writes the caption. Click passes the button's modal result to its form before
 * running the base click.
 */
#include "controls/button.h"

#include <cwctype>

#include "platform/application.h"
#include "platform/form.h"

namespace lumora::flat {

using namespace lumora::platform;

namespace {

constexpr TColor kGradientTop = 0xFCFCFC;
constexpr TColor kGradientBottom = 0xE6EBEC;
constexpr TColor kXpDisabledFace = 0xEAF4F5;
constexpr std::uint8_t kGradientColors = 100;

// The character after a single ampersand, upper-cased; 0 when the caption has none.
char16_t AcceleratorOf(const std::u16string& caption) {
  // A doubled ampersand is a literal one and is skipped, so "Save && &Quit" gives 'Q'; a trailing
  // ampersand has nothing after it, and the loop stops short of it.
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != u'&') continue;
    if (caption[i + 1] != u'&') return static_cast<char16_t>(std::towupper(caption[i + 1]));
    ++i;
  }
  return 0;
}

void FrameIn(Canvas& canvas, const Rect& r, TColor color) {
  canvas.Brush = TBrush{color, TBrushStyle::bsSolid};
  canvas.FrameRect(r);
}

void FillIn(Canvas& canvas, const Rect& r, TColor color) {
  canvas.Brush = TBrush{color, TBrushStyle::bsSolid};
  canvas.FillRect(r);
}

// Lines in the pen colour given, through the points in turn.
void Lines(Canvas& canvas, TColor color, std::initializer_list<Point> points) {
  canvas.Pen.Color = color;
  // Callers here pass at least two points; the first is only moved to.
  const Point* first = points.begin();
  canvas.MoveTo(first->X, first->Y);
  for (const Point* p = first + 1; p != points.end(); ++p) canvas.LineTo(p->X, p->Y);
}

// The outline without its four corner pixels.
void CornerlessOutline(Canvas& canvas, const Rect& r, TColor color) {
  const int x0 = r.Left, y0 = r.Top, x1 = r.Right, y1 = r.Bottom;
  // Each side stops one pixel short of its corners, which leaves the four corner pixels unpainted.
  Lines(canvas, color, {{x0, y0 + 1}, {x0, y1 - 1}});
  Lines(canvas, color, {{x0 + 1, y0}, {x1 - 1, y0}});
  Lines(canvas, color, {{x1 - 1, y0 + 1}, {x1 - 1, y1 - 1}});
  Lines(canvas, color, {{x0 + 1, y1 - 1}, {x1 - 1, y1 - 1}});
}

}  // namespace

ThxCustomButton::ThxCustomButton(Control& parent, std::string name, std::string className)
    : CustomControl(parent, std::move(name), std::move(className), true) {
  SetTabStop(true);
  SetBounds(0, 0, 75, 25);
  SetColor(clBtnFace);
}

void ThxCustomButton::SetCaption(const std::u16string& caption) {
  Control::SetCaption(caption);
  Repaint();
}

void ThxCustomButton::SetStyle(TButtonStyle style) {
  if (style == style_) return;
  style_ = style;
  Invalidate();
}

// Enter clicks the default button, and the focused one as a desktop dialog's buttons do.
bool ThxCustomButton::DialogKey(int key, TShiftState shift) {
  // Enter works for the default or the focused button, Escape only for the cancel one; any Shift,
  // Ctrl or Alt lets the key pass.
  const bool wanted =
      (key == VK_RETURN && (default_ || Focused())) || (key == VK_ESCAPE && cancel_);
  if (!Enabled() || !wanted || (shift & (ssShift | ssCtrl | ssAlt)) || !CanFocus()) return false;
  Click();
  return true;
}

bool ThxCustomButton::DialogChar(char16_t character) {
  const char16_t accelerator = AcceleratorOf(Caption());
  // Both sides are upper-cased, so 'n' clicks a button captioned "&Next".
  if (accelerator == 0 || accelerator != std::towupper(character) || !CanFocus()) return false;
  Click();
  return true;
}

void ThxCustomButton::Click() {
  // The form gets the modal result before any click handler runs.
  if (Form* form = ParentForm()) form->SetModalResult(modalResult_);
  CustomControl::Click();
}

void ThxCustomButton::MouseEnter() {
  pointerInside_ = true;
  // Coming back in while the left button is still held shows the sunken look again.
  if (held_) pressed_ = true;
  if (Application::Exists() && Application::Instance().Active()) {
    hot_ = true;
    Repaint();
  }
}

void ThxCustomButton::MouseLeave() {
  pointerInside_ = false;
  // held_ stays set, so a release outside clicks nothing and a return re-presses.
  if (held_) pressed_ = false;
  hot_ = false;
  Repaint();
}

void ThxCustomButton::FocusIn() {
  Repaint();
}

void ThxCustomButton::FocusOut() {
  pressed_ = false;
  // A pointer still over the button keeps its hover look.
  if (!pointerInside_) hot_ = false;
  Repaint();
}

void ThxCustomButton::EnabledChanged() {
  Repaint();
}

void ThxCustomButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  CustomControl::MouseDown(button, shift, x, y);
  if (button != TMouseButton::mbLeft || !Enabled()) return;
  SetFocus();
  // A button that could not take focus starts no press.
  if (!Focused()) return;
  held_ = true;
  pressed_ = true;
  Repaint();
}

void ThxCustomButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  CustomControl::MouseUp(button, shift, x, y);
  if (button == TMouseButton::mbRight) return;
  // Client coordinates: on a 75-pixel-wide button x = 75 is already outside, and a release there
  // clicks nothing.
  const bool inside = x >= 0 && x < Width() && y >= 0 && y < Height();
  if (!held_) return;
  held_ = false;
  pressed_ = false;
  Repaint();
  if (inside) Click();
}

bool ThxCustomButton::KeyDown(int key, TShiftState) {
  // The key is not consumed; only the look changes until its release.
  if (!pressed_ && key == VK_SPACE) {
    pressed_ = true;
    Repaint();
  }
  return false;
}

bool ThxCustomButton::KeyUp(int key, TShiftState) {
  // Any key's release clears the press state; only Space clicks.
  if (key == VK_SPACE) Click();
  held_ = false;
  pressed_ = false;
  Repaint();
  return false;
}

void ThxCustomButton::Paint(Canvas& canvas) {
  FillIn(canvas, Rect{0, 0, Width(), Height()}, Color());
  PaintFrame(canvas);
  PaintCaption(canvas);
}

Rect ThxCustomButton::CaptionRect() {
  Rect r = Shrunk(Rect{0, 0, Width(), Height()}, 4);
  // The caption moves one pixel right and down while pressed, except in the flat look.
  if (pressed_ && style_ != bsFlat) r = Rect{r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1};
  return r;
}

void ThxCustomButton::PaintFrame(Canvas& canvas) {
  Rect r{0, 0, Width(), Height()};
  switch (style_) {
    case bsFlat:
      PaintFlat(canvas, r);
      break;
    case bsStandard:
    case bsSoft:
      PaintEdged(canvas, r);
      break;
    case bsXp:
      if (Enabled()) {
        PaintXp(canvas, r);
      } else {
        PaintXpDisabled(canvas, r);
      }
      break;
  }
  // r comes back as the painter left it, and the flat and XP painters may shrink it, so the focus
  // mark is inset from there: 3 more pixels for flat, 2 for the others.
  r = Shrunk(r, style_ == bsFlat ? 3 : 2);
  // Without ShowFocus the mark still shows once the keyboard is in use, as the desktop's own
  // buttons do.
  if (Focused() && (showFocus_ || FocusCuesShown())) {
    canvas.Brush.Color = clWhite;
    canvas.DrawFocusRect(r);
  }
}

void ThxCustomButton::PaintFlat(Canvas& canvas, Rect& r) {
  if (!Enabled()) {
    FrameIn(canvas, r, clGrayText);
    return;
  }
  // Sunken when pressed with the pointer over it, or pressed with no mouse press while the pointer
  // is away; a press dragged off the button shows the hover look instead.
  const bool pressedLook = (hot_ && pressed_) || (!hot_ && !held_ && pressed_);
  const bool hoverLook = (hot_ && !pressed_) || (!hot_ && held_);
  if (pressedLook) {
    FrameIn(canvas, r, colorBorder_);
    r = Shrunk(r, 1);
    FillIn(canvas, r, ShadeLighter(colorBorder_, 30));
  } else if (hoverLook) {
    FrameIn(canvas, r, clWhite);
    r = Shrunk(r, 1);
    FillIn(canvas, r, ShadeLighter(colorBorder_, 50));
  } else {
    FrameIn(canvas, r, colorBorder_);
  }
}

void ThxCustomButton::PaintEdged(Canvas& canvas, Rect& r) {
  const bool soft = style_ == bsSoft;
  // A disabled button always shows the raised edge, soft or full.
  const unsigned edge = Enabled() && pressed_ ? (soft ? BDR_SUNKENOUTER : EDGE_SUNKEN)
                                              : (soft ? BDR_RAISEDINNER : EDGE_RAISED);
  canvas.DrawEdge(r, edge, BF_RECT | BF_MIDDLE | BF_ADJUST);
}

void ThxCustomButton::PaintXp(Canvas& canvas, Rect& r) {
  CornerlessOutline(canvas, r, colorBorder_);
  r = Shrunk(r, 1);
  if (pressed_) {
    // A pressed XP face is a flat, slightly darker fill with no bevel or gradient.
    FillIn(canvas, r, ShadeDarker(Color(), 10));
    return;
  }
  // Hover or focus: two one-pixel bevels from colorHot_, then the gradient inside them.
  if (hot_ || Focused()) {
    const TColor a = ShadeLighter(colorHot_, 30);
    const TColor b = ShadeDarker(colorHot_, 30);
    const Rect r2 = StrokeBevel(canvas, r, a, b, 1, kAllSides);
    StrokeBevel(canvas, r2, ShadeDarker(a, 10), ShadeLighter(b, 10), 1, kAllSides);
    FillGradient(canvas, Rect{r.Left + 2, r.Top + 3, r.Right - 2, r.Bottom - 3}, kGradientTop,
                 kGradientBottom, gdTopToBottom, kGradientColors);
    canvas.Brush.Color = Color();
    return;
  }
  if (default_) {
    const TColor t = JoinHsl(HueOfColor(colorActive_), 220, 220);
    const Rect r2 = StrokeBevel(canvas, r, t, ShadeDarker(t, 30), 1, kAllSides);
    StrokeBevel(canvas, r2, ShadeDarker(t, 10), ShadeLighter(ShadeDarker(t, 30), 10), 1, kAllSides);
    canvas.Brush.Color = Color();
    FillGradient(canvas, Rect{r.Left + 4, r.Top + 3, r.Right - 2, r.Bottom - 3}, kGradientTop,
                 kGradientBottom, gdTopToBottom, kGradientColors);
    return;
  }
  // Neither hot, focused nor default: three lightening lines across the top, three darkening lines
  // along the bottom and right edge, then the gradient between.
  const int x0 = r.Left, y0 = r.Top, x1 = r.Right, y1 = r.Bottom;
  Lines(canvas, ShadeLighter(Color(), 20), {{x0, y0}, {x1, y0}});
  Lines(canvas, ShadeLighter(Color(), 15), {{x0, y0 + 1}, {x1, y0 + 1}});
  Lines(canvas, ShadeLighter(Color(), 10), {{x0, y0 + 2}, {x1, y0 + 2}});
  Lines(canvas, ShadeDarker(Color(), 10), {{x0, y1 - 3}, {x1 - 2, y1 - 3}, {x1 - 2, y0 + 2}});
  Lines(canvas, ShadeDarker(Color(), 20), {{x0, y1 - 2}, {x1 - 1, y1 - 2}, {x1 - 1, y0 + 2}});
  Lines(canvas, ShadeDarker(Color(), 30), {{x0, y1 - 1}, {x1, y1 - 1}});
  canvas.Brush.Color = Color();
  FillGradient(canvas, Rect{r.Left, r.Top + 3, r.Right - 2, r.Bottom - 3}, kGradientTop,
               kGradientBottom, gdTopToBottom, kGradientColors);
}

void ThxCustomButton::PaintXpDisabled(Canvas& canvas, Rect& r) {
  // On the standard face colour the outline is a lightened shadow; on a custom one, a much darker
  // shade of that colour.
  const TColor pen =
      Color() == clBtnFace ? ShadeLighter(clBtnShadow, 30) : ShadeDarker(Color(), 80);
  CornerlessOutline(canvas, r, pen);
  r = Shrunk(r, 1);
  FillIn(canvas, r, kXpDisabledFace);
  // The second shrink reaches the caller's r, which PaintFrame then insets for the focus mark.
  r = Shrunk(r, 1);
}

void ThxCustomButton::PaintCaption(Canvas& canvas) {
  canvas.Brush.Style = TBrushStyle::bsClear;
  canvas.Font = Font();
  // kept is the control font's colour, restored after drawing so the canvas font matches the
  // control again.
  const TColor kept = canvas.Font.Color;
  if (style_ == bsFlat && pressed_) canvas.Font.Color = clWhite;
  // Disabled grey is set last, so it wins over the white of a pressed flat button.
  if (!Enabled()) canvas.Font.Color = clGrayText;
  Rect r = CaptionRect();
  canvas.DrawText(Caption(), r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  canvas.Font.Color = kept;
}

THxButton::THxButton(Control& parent, std::string name)
    : ThxCustomButton(parent, std::move(name), "THxButton") {}

}  // namespace lumora::flat
