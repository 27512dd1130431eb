// The native multi-line edit with its 3D border painted over by a flat two-line frame, in hot
// colours while the pointer is over it or it has the focus when FrameHotTrack is set. While
// disabled and editable it draws its lines itself, and it can refuse cut and copy.
#pragma once

#include <string>

#include "controls/graphics.h"
#include "platform/controls.h"

namespace lumora::flat {

class THxCustomMemo : public platform::Memo {
 public:
  THxCustomMemo(platform::Control& parent, std::string name,
                std::string className = "THxCustomMemo");

  bool Hot() const { return hot_; }

 protected:
  // The colours by index: 0 ColorHot, 1 ColorBorder, 2 ColorInBorder, 3 ColorDisabledText,
  // 4 ColorDisabledBack. Storing one refreshes the frame.
  TColor ColorAt(int index) const { return colors_[index]; }
  void SetColorAt(int index, TColor color);
  // Repaints the client area and the border at once, only when FrameHotTrack is set.
  void RefreshFrame();

  void Resized(int clientWidth, int clientHeight) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void FocusIn() override;
  void FocusOut() override;
  void NonClientPaint(Canvas& canvas) override;
  void Paint(Canvas& canvas) override;

  bool frameHotTrack_ = false;
  bool enableCopyCut_ = true;

 private:
  void PaintDisabledText(Canvas& canvas);

  TColor colors_[5] = {0x84CFFF, platform::clGray, platform::clWindow, platform::clWindowText,
                       platform::clWhite};
  bool hot_ = false;
};

class THxMemo : public THxCustomMemo {
 public:
  THxMemo(platform::Control& parent, std::string name);

  TColor ColorHot() const { return ColorAt(0); }
  void SetColorHot(TColor color) { SetColorAt(0, color); }
  TColor ColorBorder() const { return ColorAt(1); }
  void SetColorBorder(TColor color) { SetColorAt(1, color); }
  TColor ColorInBorder() const { return ColorAt(2); }
  void SetColorInBorder(TColor color) { SetColorAt(2, color); }
  TColor ColorDisabledText() const { return ColorAt(3); }
  void SetColorDisabledText(TColor color) { SetColorAt(3, color); }
  TColor ColorDisabledBack() const { return ColorAt(4); }
  void SetColorDisabledBack(TColor color) { SetColorAt(4, color); }
  bool FrameHotTrack() const { return frameHotTrack_; }
  void SetFrameHotTrack(bool value) { frameHotTrack_ = value; }
  bool EnableCopyCut() const { return enableCopyCut_; }
  void SetEnableCopyCut(bool value);
};

}  // namespace lumora::flat
