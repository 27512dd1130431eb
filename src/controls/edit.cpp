/*
 * Draws the flat frame in the non-client paint. The inner line, in the field's own colour, covers
 * the native edge, and the outer line turns hot while the field has the focus.
 */
#include "controls/edit.h"

namespace lumora::flat {

using namespace lumora::platform;

THxEdit::THxEdit(Control& parent, std::string name) : Edit(parent, std::move(name), "THxEdit") {}

void THxEdit::SetColorHot(TColor color) {
  colorHot_ = color;
  Invalidate();
}

void THxEdit::SetColorBorder(TColor color) {
  colorBorder_ = color;
  Invalidate();
}

void THxEdit::NonClientPaint(Canvas& canvas) {
  PaintBorderFrame(canvas, Rect{0, 0, Width(), Height()}, kSingleFrame, Color(),
                   Focused() ? colorHot_ : colorBorder_, kAllSides, false);
}

}  // namespace lumora::flat
