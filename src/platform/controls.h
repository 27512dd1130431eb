// The controls the windows are built from. Each class keeps the state the program reads back and
// forwards what it shows to a native control supplied by the toolkit backend (backend.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/colors.h"
#include "platform/font.h"
#include "platform/types.h"

namespace lumora::platform {

class Canvas;
class Form;

class Control : private ControlEvents {
 public:
  using TMouseMoveEvent = std::function<void(Control& sender, TShiftState shift, int x, int y)>;
  using TNotifyEvent = std::function<void(Control& sender)>;

  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& ClassName() const { return className_; }
  Control* Parent() const { return parent_; }
  // Child controls in creation order, which is also their stacking order (later on top).
  const std::vector<Control*>& Controls() const { return children_; }
  // The form the control lies on through its chain of parents, if any.
  Form* ParentForm() const;

  Rect BoundsRect() const { return bounds_; }
  int Left() const { return bounds_.Left; }
  int Top() const { return bounds_.Top; }
  int Width() const { return bounds_.Width(); }
  int Height() const { return bounds_.Height(); }
  void SetBounds(int left, int top, int width, int height);
  // The area aligned children are placed in, in the control's client coordinates.
  virtual Rect ClientRect() const { return Rect{0, 0, Width(), Height()}; }
  int ClientWidth() const { return ClientRect().Width(); }
  int ClientHeight() const { return ClientRect().Height(); }
  TAlign Align() const { return align_; }
  // alTop keeps the control at the top edge of its parent's client area, as wide as that area.
  void SetAlign(TAlign align);

  const std::u16string& Caption() const { return caption_; }
  void SetCaption(const std::u16string& caption);

  // Whether the control itself is set visible (a hidden parent does not change it).
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Whether the control and all its parents are visible and the window is shown.
  bool Showing() const;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Visible and enabled with all its parents.
  bool CanFocus() const;

  void SetFocus();
  bool Focused() const;
  // Whether focus marks are shown in the control's window: once the keyboard has been used to
  // move about in it (Tab, an accelerator), or the system asks for them.
  bool FocusCuesShown() const;
  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int order);
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool tabStop);

  const std::u16string& Hint() const { return hint_; }
  void SetHint(const std::u16string& hint);
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool showHint);

  TColor Color() const { return color_; }
  void SetColor(TColor color);
  // The control's own font, else its parent's.
  const TFont& Font() const;

  // Marks the control for painting; Repaint paints it at once.
  void Invalidate();
  void Repaint();

  // Offers a key to the control before the focused control handles it (Enter, Escape); true
  // when the control acted on it.
  virtual bool DialogKey(int key, TShiftState shift) { return false; }
  // Offers an accelerator character (typed with Alt); true when the control acted on it.
  virtual bool DialogChar(char16_t character) { return false; }

  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnClick;

  NativeControl& Native() const { return *native_; }

 protected:
  Control(Control* parent, std::string name, std::string className);
  // Called by each concrete control's constructor once its native control exists.
  void Attach(std::unique_ptr<NativeControl> native);
  // Attaches the native control and keeps a reference of its own kind.
  template <typename T>
  T& Adopt(std::unique_ptr<T> native) {
    T& kind = *native;
    Attach(std::move(native));
    return kind;
  }
  // The native control children are created under.
  static NativeControl& NativeParent(Control& parent) { return parent.Native(); }
  ControlEvents& Events() { return *this; }
  void StoreFont(const TFont& font) { font_ = font; }
  void RealignChildren();

  virtual bool DefaultTabStop() const { return false; }
  // Windowless controls (labels, panels, images) turn a left press and release inside them
  // into a click.
  virtual bool Windowless() const { return false; }
  // Keys the control handles itself instead of offering them to the form as dialog keys.
  virtual bool WantsKey(int key) const { return false; }
  // The area the mouse coordinates the control gets are measured in.
  virtual Rect PointerArea() const { return Rect{0, 0, Width(), Height()}; }

  // What the user and the system do to the control; each default does the least.
  virtual void Click();
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
  virtual void FocusIn() {}
  virtual void FocusOut() {}
  virtual void EnabledChanged() {}
  virtual bool KeyDown(int key, TShiftState shift) { return false; }
  virtual bool KeyUp(int key, TShiftState shift) { return false; }
  virtual bool KeyPress(char16_t character) { return false; }
  // Painting after the native paint, on the client area.
  virtual void Paint(Canvas& canvas) {}
  // Painting over the native border, with the origin at the window's outer corner.
  virtual void NonClientPaint(Canvas& canvas) {}
  virtual void Resized(int clientWidth, int clientHeight) {}
  virtual void Selected(int index) {}
  virtual void SelectionAccepted() {}
  virtual void DrawItem(Canvas& canvas, int index, const Rect& rect, TOwnerDrawState state) {}
  virtual int MeasureItem(int index) { return 0; }
  virtual void DroppedDownChanged(bool droppedDown) {}
  virtual void TextChanged(const std::u16string& text) {}
  virtual bool CloseRequested() { return true; }

 private:
  void NativeMouseMove(TShiftState shift, int x, int y) override;
  void NativeMouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void NativeMouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void NativeMouseEnter() override { TrackPointer(true); }
  void NativeMouseLeave() override { TrackPointer(false); }
  void NativeFocusIn() override { FocusIn(); }
  void NativeFocusOut() override { FocusOut(); }
  bool NativeKeyDown(int key, TShiftState shift) override;
  bool NativeKeyUp(int key, TShiftState shift) override { return KeyUp(key, shift); }
  bool NativeKeyPress(char16_t character) override { return KeyPress(character); }
  void NativePaint(Canvas& canvas) override { Paint(canvas); }
  void NativeNonClientPaint(Canvas& canvas) override { NonClientPaint(canvas); }
  void NativeResized(int clientWidth, int clientHeight) override {
    Resized(clientWidth, clientHeight);
  }
  void NativeClicked() override { Click(); }
  void NativeSelected(int index) override { Selected(index); }
  void NativeSelectionAccepted() override { SelectionAccepted(); }
  void NativeDrawItem(Canvas& canvas, int index, const Rect& rect, TOwnerDrawState state) override {
    DrawItem(canvas, index, rect, state);
  }
  int NativeMeasureItem(int index) override { return MeasureItem(index); }
  void NativeDroppedDown(bool droppedDown) override { DroppedDownChanged(droppedDown); }
  void NativeTextChanged(const std::u16string& text) override { TextChanged(text); }
  bool NativeCloseRequested() override { return CloseRequested(); }
  void NativeFocusCuesShown() override;

  void ApplyTabOrder();
  // Turns what the backend reports of the pointer into one enter and one leave per transition.
  void TrackPointer(bool inside);

  Control* parent_;
  std::string name_;
  std::string className_;
  std::vector<Control*> children_;
  std::unique_ptr<NativeControl> native_;
  Rect bounds_;
  TAlign align_ = TAlign::alNone;
  std::u16string caption_;
  std::u16string hint_;
  bool visible_ = true;
  bool enabled_ = true;
  bool tabStop_ = false;
  bool showHint_ = false;
  bool leftPressed_ = false;
  bool pointerInside_ = false;
  int tabOrder_ = -1;
  TColor color_ = clBtnFace;
  std::optional<TFont> font_;
};

class Label : public Control {
 public:
  Label(Control& parent, std::string name);

 protected:
  bool Windowless() const override { return true; }
};

enum class TBevelCut { bvNone, bvLowered, bvRaised };

class Panel : public Control {
 public:
  Panel(Control& parent, std::string name);
  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut bevel);

 protected:
  bool Windowless() const override { return true; }

 private:
  NativePanel& panel_;
  TBevelCut bevelOuter_ = TBevelCut::bvRaised;
};

class Image : public Control {
 public:
  Image(Control& parent, std::string name);
  // Loads a picture compiled into the program (resources.h) under the given name; false if
  // there is none or it cannot be shown.
  bool LoadPicture(const std::string& resourceName);
  bool HasPicture() const { return hasPicture_; }
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool transparent);

 protected:
  bool Windowless() const override { return true; }

 private:
  NativeImage& image_;
  bool hasPicture_ = false;
  bool transparent_ = false;
};

class ComboBox : public Control {
 public:
  // Draws an item (-1: none) of an owner-drawn combo box into the rectangle of the canvas.
  using TDrawItemEvent = std::function<void(ComboBox& sender, Canvas& canvas, int index,
                                            const Rect& rect, TOwnerDrawState state)>;
  // Sets the height of an item of a csOwnerDrawVariable combo box; it comes in as ItemHeight.
  using TMeasureItemEvent = std::function<void(ComboBox& sender, int index, int& height)>;

  ComboBox(Control& parent, std::string name);

  const std::vector<std::u16string>& Items() const { return items_; }
  void AddItem(const std::u16string& item);
  // Empties the list; nothing is selected afterwards.
  void Clear();
  // -1 when nothing is selected. Setting it from the program raises no OnChange; an index
  // outside the items selects nothing.
  int ItemIndex() const { return itemIndex_; }
  virtual void SetItemIndex(int index);
  // The selected item's text, or empty when nothing is selected; in the styles with an edit
  // field (csDropDown, csSimple) the text in the field.
  std::u16string Text() const;

  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle style);
  int DropDownCount() const { return dropDownCount_; }
  void SetDropDownCount(int count);
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int height);
  // Whether the list is open.
  bool DroppedDown() const { return droppedDown_; }

  // Raised when the user picks an item.
  TNotifyEvent OnChange;
  // Without a handler an owner-drawn item is drawn as text on the window's (or, selected, the
  // highlight's) colours.
  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;

 protected:
  ComboBox(Control& parent, std::string name, std::string className);
  bool DefaultTabStop() const override { return true; }
  void Selected(int index) override;
  void DrawItem(Canvas& canvas, int index, const Rect& rect, TOwnerDrawState state) override;
  // At least 1 pixel, whatever the handler says.
  int MeasureItem(int index) override;
  void DroppedDownChanged(bool droppedDown) override { droppedDown_ = droppedDown; }
  void TextChanged(const std::u16string& text) override { editText_ = text; }

 private:
  NativeComboBox& combo_;
  std::vector<std::u16string> items_;
  int itemIndex_ = -1;
  std::u16string editText_;
  TComboBoxStyle style_ = TComboBoxStyle::csDropDown;
  int dropDownCount_ = 8;
  int itemHeight_ = 16;
  bool droppedDown_ = false;
};

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class Memo : public Control {
 public:
  Memo(Control& parent, std::string name);

  // The whole text, lines separated by CR LF.
  const std::u16string& Text() const { return text_; }
  // Sets the whole text; CR LF, LF and CR all end a line.
  void SetText(const std::u16string& text);
  void Clear() { SetText(u""); }
  // The lines of the text, without their line breaks.
  std::vector<std::u16string> Lines() const;
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle scrollBars);
  // The area inside the border and the scroll bars.
  Size ClientSize() const { return memo_.ClientSize(); }

 protected:
  Memo(Control& parent, std::string name, std::string className);
  bool DefaultTabStop() const override { return true; }
  bool WantsKey(int key) const override { return key == VK_RETURN && !readOnly_; }
  void TextChanged(const std::u16string& text) override;
  void SetCopyCutEnabled(bool enabled) { memo_.SetCopyCutEnabled(enabled); }

 private:
  NativeMemo& memo_;
  std::u16string text_;
  bool readOnly_ = false;
  TScrollStyle scrollBars_ = TScrollStyle::ssNone;
};

// A single-line text field; a password field shows a mark for each character and lets nothing
// be copied out of it.
class Edit : public Control {
 public:
  Edit(Control& parent, std::string name);

  const std::u16string& Text() const { return text_; }
  // Replaces the text; raises no OnChange.
  void SetText(const std::u16string& text);
  bool Password() const { return password_; }
  void SetPassword(bool password);

  // Raised when the user changes the text.
  TNotifyEvent OnChange;

 protected:
  Edit(Control& parent, std::string name, std::string className);
  bool DefaultTabStop() const override { return true; }
  void TextChanged(const std::u16string& text) override;

 private:
  NativeEdit& edit_;
  std::u16string text_;
  bool password_ = false;
};

// The toolkit's push button.
class Button : public Control {
 public:
  Button(Control& parent, std::string name);

 protected:
  bool DefaultTabStop() const override { return true; }
};

// A windowed control that paints itself entirely in Paint.
class CustomControl : public Control {
 protected:
  CustomControl(Control& parent, std::string name, std::string className, bool focusable);
};

// A frame with a caption; controls placed on it hide what lies beneath.
class GroupBox : public CustomControl {
 public:
  GroupBox(Control& parent, std::string name);

  // Inside the frame and below the caption: the rectangle less the caption font's text height at
  // the top, less 1 pixel on every side, and 1 more with the 3D look.
  Rect ClientRect() const override;
  // The 3D look (on by default) takes one more pixel of the client area on every side.
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool ctl3D);

 protected:
  GroupBox(Control& parent, std::string name, std::string className);
  // An etched frame with the caption set into its top edge.
  void Paint(Canvas& canvas) override;

 private:
  bool ctl3D_ = true;
};

// pbstMarquee: a busy bar for work of unknown size, moving on its own.
enum class TProgressBarStyle { pbstNormal, pbstMarquee };

class ProgressBar : public Control {
 public:
  ProgressBar(Control& parent, std::string name);

  TProgressBarStyle Style() const { return style_; }
  void SetStyle(TProgressBarStyle style);

  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetMin(int min);
  void SetMax(int max);
  // Values outside Min..Max leave the bar at its nearer end.
  void SetPosition(int position);

 private:
  void ApplyRange();
  int FilledWidth(int position) const;

  NativeProgressBar& bar_;
  TProgressBarStyle style_ = TProgressBarStyle::pbstNormal;
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  // The position last handed to the native bar.
  int shown_ = 0;
};

}  // namespace lumora::platform
