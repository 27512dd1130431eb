/*
 * Paints flat decorations over the native combo box: a two-line frame whose colours change while
 * the pointer or the focus is on it (when FrameHotTrack is on), a drop-down button drawn as
 * BtnShowStyle says, and a disabled overlay in colours of its own. Mouse, focus, selection and
 * drop-down events update hot_ and focused_ and call RedrawDecorations, which repaints so that
 * Paint draws everything again over the native look. When EnterAsTab is on, Enter posts a move of
 * the focus to the next control of the form.
 */
#include "controls/combo_box.h"

#include "platform/application.h"
#include "platform/form.h"

namespace lumora::flat {

using namespace lumora::platform;

THxCustomComboBox::THxCustomComboBox(Control& parent, std::string name, std::string className)
    : ComboBox(parent, std::move(name), std::move(className)) {
  SetColor(clWindow);
}

void THxCustomComboBox::SetColorAt(int index, TColor color) {
  colors_[index] = color;
  RedrawDecorations();
}

void THxCustomComboBox::SetBtnShowStyle(TBtnShowStyle style) {
  if (style == btnShowStyle_) return;
  btnShowStyle_ = style;
  Invalidate();
}

void THxCustomComboBox::SetItemIndex(int index) {
  ComboBox::SetItemIndex(index);
  if (btnShowStyle_ == eBsAutoShow) Repaint();
}

// Claims Enter only, and only while EnterAsTab is on; every other key is left to the native
// handling.
bool THxCustomComboBox::WantsKey(int key) const {
  return key == VK_RETURN && enterAsTab_;
}

bool THxCustomComboBox::SelectionRepaintsTheBox() const {
  switch (Style()) {
    case TComboBoxStyle::csDropDownList:
    case TComboBoxStyle::csOwnerDrawFixed:
    case TComboBoxStyle::csOwnerDrawVariable:
      return true;
    case TComboBoxStyle::csDropDown:
    case TComboBoxStyle::csSimple:
      return false;
  }
  // Reached only by a value outside the listed styles, which is then treated as one that does not
  // repaint the box.
  return false;
}

void THxCustomComboBox::Selected(int index) {
  ComboBox::Selected(index);
  if (SelectionRepaintsTheBox()) RedrawDecorations();
}

void THxCustomComboBox::SelectionAccepted() {
  ComboBox::SelectionAccepted();
  if (SelectionRepaintsTheBox()) RedrawDecorations();
}

void THxCustomComboBox::DroppedDownChanged(bool droppedDown) {
  ComboBox::DroppedDownChanged(droppedDown);
  // Closing the list redraws for every style; opening it redraws only where the native box paints
  // the selected item itself.
  if (!droppedDown || SelectionRepaintsTheBox()) RedrawDecorations();
}

void THxCustomComboBox::MouseEnter() {
  // Hot tracking starts only while an application exists and is active, but MouseLeave clears hot_
  // in every case, so a stale hot look cannot outlive the pointer.
  if (!Application::Exists() || !Application::Instance().Active()) return;
  hot_ = true;
  // No redraw while the list is dropped down; the change shows at the next paint.
  if (!DroppedDown()) RedrawDecorations();
}

void THxCustomComboBox::MouseLeave() {
  hot_ = false;
  if (!DroppedDown()) RedrawDecorations();
}

void THxCustomComboBox::FocusIn() {
  focused_ = true;
  RedrawDecorations();
}

void THxCustomComboBox::FocusOut() {
  focused_ = false;
  RedrawDecorations();
}

bool THxCustomComboBox::KeyPress(char16_t character) {
  // Any other character, and Enter while EnterAsTab is off, goes to the native handling unchanged.
  if (character != u'\r' || !enterAsTab_) return ComboBox::KeyPress(character);
  if (Form* form = ParentForm()) {
    // The focus move is posted rather than done at once, so it runs after this key has been
    // handled; returning true consumes the Enter either way.
    Application::Instance().Post([form, this] { form->SelectNext(*this); });
  }
  return true;
}

void THxCustomComboBox::Paint(Canvas& canvas) {
  PaintFrame(canvas);
  // The list of csSimple is always shown: there is nothing to drop down.
  if (Style() != TComboBoxStyle::csSimple) PaintButton(canvas);
  // Drawn last, so the disabled fill covers both the frame's inner line and the button.
  if (!Enabled()) PaintDisabled(canvas);
}

void THxCustomComboBox::PaintFrame(Canvas& canvas) {
  const bool hotLook = Active() && frameHotTrack_;
  Rect r{0, 0, Width(), Height()};
  // The outer line takes ColorHot or ColorBorder; the inner line takes ColorInBorder, or otherwise
  // the control's own colour so that it blends into the field.
  canvas.Brush = TBrush{hotLook ? colors_[0] : colors_[1], TBrushStyle::bsSolid};
  canvas.FrameRect(r);
  r = Shrunk(r, 1);
  canvas.Brush.Color = hotLook ? colors_[2] : Color();
  canvas.FrameRect(r);
}

void THxCustomComboBox::PaintButton(Canvas& canvas) {
  const int thumb = ScrollThumbWidth();
  // The button is the rightmost thumb + 4 pixels, shrunk by 2: with Width 120 and a thumb of 17 it
  // spans x 101..118.
  Rect r = Shrunk(Rect{Width() - thumb - 4, 0, Width(), Height()}, 2);
  canvas.Brush = TBrush{Color(), TBrushStyle::bsSolid};
  // AutoShow clears one more pixel to the left than the flat style does.
  if (btnShowStyle_ == eBsAutoShow) canvas.FillRect(Rect{r.Left - 1, r.Top, r.Right, r.Bottom});
  if (btnShowStyle_ == eBsFlat) canvas.FillRect(r);

  // Centres the arrow, which spans 7 by 4 pixels: a button 17 wide gives x = Left + 5.
  int x = r.Left + (RectWidth(r) - 7) / 2;
  int y = r.Top + (RectHeight(r) - 4) / 2;
  bool arrow = true;
  // While hot, focused or dropped down, every show style gets the raised button face.
  if (Active() || DroppedDown()) {
    canvas.Brush.Color = colors_[3];
    canvas.FillRect(r);
    Rect edge = r;
    canvas.DrawEdge(edge, BDR_RAISEDINNER, BF_RECT);
  } else if (btnShowStyle_ == eBsBtn) {
    canvas.Brush.Color = colors_[3];
    canvas.FillRect(r);
    canvas.Brush.Color = colors_[1];
    canvas.FrameRect(r);
  } else if (btnShowStyle_ == eBsAutoShow) {
    // Idle AutoShow hides the button: it clears the whole interior and draws the text itself,
    // inset by 1 for csDropDown and 2 otherwise, with no arrow.
    r = Shrunk(Rect{0, 0, Width(), Height()}, 2);
    canvas.Brush.Color = Color();
    canvas.FillRect(r);
    const int inset = Style() == TComboBoxStyle::csDropDown ? 1 : 2;
    r.Left += inset;
    r.Top += inset;
    canvas.Font = Font();
    if (!Enabled()) canvas.Font.Color = clGrayText;
    canvas.DrawText(Text(), r, DT_SINGLELINE | DT_NOPREFIX);
    arrow = false;
  }
  // This runs only in the raised-face branch. The arrow moves one pixel right and down and a
  // sunken edge is drawn, giving the pressed look.
  if (DroppedDown()) {
    ++x;
    ++y;
    Rect edge = r;
    canvas.DrawEdge(edge, BDR_SUNKENOUTER, BF_RECT);
  }
  if (!arrow) return;
  // The arrow is filled with the brush, so the brush takes the font colour, or grey text when
  // disabled.
  canvas.Brush = TBrush{Enabled() ? Font().Color : clGrayText, TBrushStyle::bsSolid};
  DrawArrowGlyph(canvas, x, y, 0);
}

void THxCustomComboBox::PaintDisabled(Canvas& canvas) {
  // Covers everything inside the outer frame line, the button included, then writes the text 2
  // pixels in from that corner.
  const Rect r{1, 1, Width() - 1, Height() - 1};
  canvas.Font = Font();
  canvas.Font.Color = colors_[4];
  canvas.Brush = TBrush{colors_[5], TBrushStyle::bsSolid};
  canvas.FillRect(r);
  canvas.TextOut(r.Left + 2, r.Top + 2, Text());
}

THxComboBox::THxComboBox(Control& parent, std::string name)
    : THxCustomComboBox(parent, std::move(name), "THxComboBox") {}

}  // namespace lumora::flat
