// The native combo box with its border and drop-down button painted over after every native
// paint: a two-line flat frame, a button shown as BtnShowStyle says, and a disabled look in
// colours of its own. Enter can move the focus on as Tab does.
#pragma once

#include <string>

#include "controls/graphics.h"
#include "platform/controls.h"

namespace lumora::flat {

class THxCustomComboBox : public platform::ComboBox {
 public:
  THxCustomComboBox(platform::Control& parent, std::string name,
                    std::string className = "THxCustomComboBox");

  // The colours by index: 0 ColorHot, 1 ColorBorder, 2 ColorInBorder, 3 ColorBtnFace,
  // 4 ColorDisabledText, 5 ColorDisabledBack. Storing one redraws the decorations.
  TColor ColorAt(int index) const { return colors_[index]; }
  void SetColorAt(int index, TColor color);
  TColor ColorHot() const { return colors_[0]; }
  void SetColorHot(TColor color) { SetColorAt(0, color); }
  TColor ColorBorder() const { return colors_[1]; }
  void SetColorBorder(TColor color) { SetColorAt(1, color); }
  TColor ColorInBorder() const { return colors_[2]; }
  void SetColorInBorder(TColor color) { SetColorAt(2, color); }
  TColor ColorBtnFace() const { return colors_[3]; }
  void SetColorBtnFace(TColor color) { SetColorAt(3, color); }
  TColor ColorDisabledText() const { return colors_[4]; }
  void SetColorDisabledText(TColor color) { SetColorAt(4, color); }
  TColor ColorDisabledBack() const { return colors_[5]; }
  void SetColorDisabledBack(TColor color) { SetColorAt(5, color); }
  bool FrameHotTrack() const { return frameHotTrack_; }
  void SetFrameHotTrack(bool value) { frameHotTrack_ = value; }
  TBtnShowStyle BtnShowStyle() const { return btnShowStyle_; }
  void SetBtnShowStyle(TBtnShowStyle style);
  bool EnterAsTab() const { return enterAsTab_; }
  void SetEnterAsTab(bool value) { enterAsTab_ = value; }

  bool Hot() const { return hot_; }

  // Selects through the native control, then repaints at once with eBsAutoShow so that the
  // self-drawn text shows the new selection.
  void SetItemIndex(int index) override;

 protected:
  bool WantsKey(int key) const override;
  void Paint(Canvas& canvas) override;
  void Selected(int index) override;
  void SelectionAccepted() override;
  void DroppedDownChanged(bool droppedDown) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void FocusIn() override;
  void FocusOut() override;
  bool KeyPress(char16_t character) override;

 private:
  // The decorations are drawn on every paint, after the native one.
  void RedrawDecorations() { Repaint(); }
  bool Active() const { return hot_ || focused_; }
  // The styles whose closed box shows the selected item drawn by the control: a change of the
  // selection or of the list's state paints over the decorations there.
  bool SelectionRepaintsTheBox() const;
  void PaintFrame(Canvas& canvas);
  void PaintButton(Canvas& canvas);
  void PaintDisabled(Canvas& canvas);

  TColor colors_[6] = {0x84CFFF,           platform::clGray,
                       platform::clWindow, platform::clBtnFace,
                       platform::clBlack,  platform::clWindow};
  bool frameHotTrack_ = false;
  TBtnShowStyle btnShowStyle_ = eBsAutoShow;
  bool enterAsTab_ = false;
  bool hot_ = false;
  bool focused_ = false;
};

class THxComboBox : public THxCustomComboBox {
 public:
  THxComboBox(platform::Control& parent, std::string name);
};

}  // namespace lumora::flat
