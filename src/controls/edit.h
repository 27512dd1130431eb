// The native single-line edit with its 3D border painted over by a flat two-line frame: the
// outer line in the border colour, in the hot colour while the field has the focus.
#pragma once

#include <string>

#include "controls/graphics.h"
#include "platform/controls.h"

namespace lumora::flat {

class THxEdit : public platform::Edit {
 public:
  THxEdit(platform::Control& parent, std::string name);

  TColor ColorHot() const { return colorHot_; }
  void SetColorHot(TColor color);
  TColor ColorBorder() const { return colorBorder_; }
  void SetColorBorder(TColor color);

 protected:
  void FocusIn() override { Repaint(); }
  void FocusOut() override { Repaint(); }
  void NonClientPaint(Canvas& canvas) override;

 private:
  TColor colorHot_ = 0x84CFFF;
  TColor colorBorder_ = platform::clGray;
};

}  // namespace lumora::flat
