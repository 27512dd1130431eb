// An owner-drawn push button with four looks, hot tracking, a pressed look, keyboard activation
// (Space; Enter when it is the default button or has the focus; Escape when it is the cancel
// button; its caption's accelerator) and an optional focus rectangle.
#pragma once

#include <cstdint>
#include <string>

#include "controls/graphics.h"
#include "platform/controls.h"

namespace lumora::flat {

class ThxCustomButton : public platform::CustomControl {
 public:
  ThxCustomButton(platform::Control& parent, std::string name,
                  std::string className = "ThxCustomButton");

  // Sets the caption and repaints at once.
  void SetCaption(const std::u16string& caption);
  TButtonStyle Style() const { return style_; }
  void SetStyle(TButtonStyle style);
  bool ShowFocus() const { return showFocus_; }
  void SetShowFocus(bool showFocus) { showFocus_ = showFocus; }

  bool Hot() const { return hot_; }
  bool Pressed() const { return pressed_; }
  bool Held() const { return held_; }

  bool DialogKey(int key, platform::TShiftState shift) override;
  bool DialogChar(char16_t character) override;

 protected:
  void Click() override;
  void Paint(Canvas& canvas) override;
  virtual Rect CaptionRect();
  virtual void PaintFrame(Canvas& canvas);
  virtual void PaintCaption(Canvas& canvas);

  void MouseEnter() override;
  void MouseLeave() override;
  void FocusIn() override;
  void FocusOut() override;
  void EnabledChanged() override;
  void MouseDown(platform::TMouseButton button, platform::TShiftState shift, int x, int y) override;
  void MouseUp(platform::TMouseButton button, platform::TShiftState shift, int x, int y) override;
  bool KeyDown(int key, platform::TShiftState shift) override;
  bool KeyUp(int key, platform::TShiftState shift) override;

  TColor colorHot_ = 0x84CFFF;
  TColor colorBorder_ = platform::clGray;
  TColor colorActive_ = platform::clGray;
  bool cancel_ = false;
  bool default_ = false;
  int modalResult_ = 0;

 private:
  void PaintFlat(Canvas& canvas, Rect& r);
  void PaintEdged(Canvas& canvas, Rect& r);
  void PaintXp(Canvas& canvas, Rect& r);
  void PaintXpDisabled(Canvas& canvas, Rect& r);

  bool pressed_ = false;
  bool held_ = false;
  bool hot_ = false;
  // The pointer is over the button, whether or not the application is active.
  bool pointerInside_ = false;
  bool showFocus_ = false;
  TButtonStyle style_ = bsStandard;
};

class THxButton : public ThxCustomButton {
 public:
  THxButton(platform::Control& parent, std::string name);

  TColor ColorHot() const { return colorHot_; }
  void SetColorHot(TColor color) { colorHot_ = color; }
  TColor ColorBorder() const { return colorBorder_; }
  void SetColorBorder(TColor color) { colorBorder_ = color; }
  TColor ColorActive() const { return colorActive_; }
  void SetColorActive(TColor color) { colorActive_ = color; }
  bool Default() const { return default_; }
  void SetDefault(bool value) { default_ = value; }
  bool Cancel() const { return cancel_; }
  void SetCancel(bool value) { cancel_ = value; }
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int result) { modalResult_ = result; }
};

}  // namespace lumora::flat
