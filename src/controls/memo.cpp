/*
 * Paints a flat frame in the non-client area from the five-entry colour table and the hot state.
 * The pointer and focus handlers keep that state current and redraw through RefreshFrame. Client
 * painting is left to the native control, except when the memo is disabled and editable; then the
 * lines are drawn by hand.
 */
#include "controls/memo.h"

#include "platform/application.h"

namespace lumora::flat {

using namespace lumora::platform;

namespace {

// The native border the frame covers, on each side.
constexpr int kBorder = 2;

}  // namespace

THxCustomMemo::THxCustomMemo(Control& parent, std::string name, std::string className)
    : Memo(parent, std::move(name), std::move(className)) {
  SetColor(clWindow);
}

void THxCustomMemo::SetColorAt(int index, TColor color) {
  colors_[index] = color;
  RefreshFrame();
}

void THxCustomMemo::RefreshFrame() {
  if (frameHotTrack_) Repaint();
}

void THxCustomMemo::Resized(int, int) {
  Repaint();
}

void THxCustomMemo::MouseEnter() {
  // Hot is set only while the application is active, so a pointer passing over an inactive
  // program's window leaves the frame in its normal colours.
  if (Application::Exists() && Application::Instance().Active()) {
    hot_ = true;
    RefreshFrame();
  }
}

void THxCustomMemo::MouseLeave() {
  hot_ = false;
  RefreshFrame();
}

void THxCustomMemo::FocusIn() {
  RefreshFrame();
}

void THxCustomMemo::FocusOut() {
  RefreshFrame();
}

void THxCustomMemo::NonClientPaint(Canvas& canvas) {
  // In the hot look the inner line is ColorInBorder and the outer line is ColorHot; otherwise the
  // inner line takes the control's own colour, so only the outer ColorBorder line stands out.
  const bool hotLook = (hot_ || Focused()) && frameHotTrack_;
  const TColor inner = hotLook ? colors_[2] : Color();
  const TColor outer = hotLook ? colors_[0] : colors_[1];
  PaintBorderFrame(canvas, Rect{0, 0, Width(), Height()}, kSingleFrame, inner, outer, kAllSides,
                   false);
}

void THxCustomMemo::Paint(Canvas& canvas) {
  if (!Enabled() && !ReadOnly()) PaintDisabledText(canvas);
}

// The lines from the first, unwrapped, in the disabled colours; the rectangle and the text
// positions are in window coordinates, the canvas is on the client area inside the border.
void THxCustomMemo::PaintDisabledText(Canvas& canvas) {
  const Size client = ClientSize();
  // Example: a 100 by 50 client gives r = {1,1,104,53}; minus kBorder, the fill covers
  // {-1,-1,102,51} and the first line is drawn at (1,0).
  const Rect r{1, 1, client.Width + 4, client.Height + 3};
  canvas.Font = Font();
  canvas.Font.Color = colors_[3];
  canvas.Brush = TBrush{colors_[4], TBrushStyle::bsSolid};
  canvas.FillRect(Rect{r.Left - kBorder, r.Top - kBorder, r.Right - kBorder, r.Bottom - kBorder});
  int y = 0;
  for (const std::u16string& line : Lines()) {
    const int height = canvas.TextHeight(line);
    canvas.TextOut(r.Left + 2 - kBorder, y + 2 - kBorder, line);
    y += height;
    // With a line height of 13 and r.Bottom at 53, lines go at y 0, 13, 26 and 39; after the
    // fourth, y is 52, past 40, so drawing stops.
    if (y > r.Bottom - height) break;
  }
}

THxMemo::THxMemo(Control& parent, std::string name)
    : THxCustomMemo(parent, std::move(name), "THxMemo") {}

void THxMemo::SetEnableCopyCut(bool value) {
  enableCopyCut_ = value;
  SetCopyCutEnabled(value);
}

}  // namespace lumora::flat
