// The controls the windows are built from. Each class keeps the state the program reads back and
// forwards what it shows to a native control supplied by the toolkit backend.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/colors.h"
#include "platform/types.h"

namespace lumora::platform {

class Control {
 public:
  // The backend's native side of a control; its layout is private to the backend.
  struct Native;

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

  Rect BoundsRect() const { return bounds_; }
  int Left() const { return bounds_.Left; }
  int Top() const { return bounds_.Top; }
  int Width() const { return bounds_.Width(); }
  int Height() const { return bounds_.Height(); }
  void SetBounds(int left, int top, int width, int height);
  TAlign Align() const { return align_; }
  // alTop keeps the control at the top edge of its parent, as wide as the parent's client area.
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

  void SetFocus();
  bool Focused() const;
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

  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnClick;

  Native& native() const { return *native_; }

 protected:
  Control(Control* parent, std::string name, std::string className);
  // Called by each concrete control's constructor once its native control exists.
  void Attach(std::unique_ptr<Native> native);
  virtual void ApplyCaption();
  virtual void ApplyColor();
  virtual bool DefaultTabStop() const { return false; }
  void RealignChildren();

 private:
  void ApplyBounds();
  void ApplyTabOrder();

  Control* parent_;
  std::string name_;
  std::string className_;
  std::vector<Control*> children_;
  std::unique_ptr<Native> native_;
  Rect bounds_;
  TAlign align_ = TAlign::alNone;
  std::u16string caption_;
  std::u16string hint_;
  bool visible_ = true;
  bool enabled_ = true;
  bool tabStop_ = false;
  bool showHint_ = false;
  int tabOrder_ = -1;
  TColor color_ = clBtnFace;
};

class Label : public Control {
 public:
  Label(Control& parent, std::string name);

 protected:
  void ApplyCaption() override;
};

enum class TBevelCut { bvNone, bvLowered, bvRaised };

class Panel : public Control {
 public:
  Panel(Control& parent, std::string name);
  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut bevel);

 protected:
  void ApplyCaption() override;
  void ApplyColor() override;

 private:
  TBevelCut bevelOuter_ = TBevelCut::bvRaised;
};

class Image : public Control {
 public:
  Image(Control& parent, std::string name);
  // Loads a picture compiled into the program under the given resource name; false if none.
  bool LoadPicture(const std::string& resourceName);
  bool HasPicture() const { return hasPicture_; }
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool transparent);

 private:
  bool hasPicture_ = false;
  bool transparent_ = false;
};

enum class TComboBoxStyle { csDropDown, csDropDownList };

class ComboBox : public Control {
 public:
  ComboBox(Control& parent, std::string name);

  const std::vector<std::u16string>& Items() const { return items_; }
  void AddItem(const std::u16string& item);
  // Empties the list; nothing is selected afterwards.
  void Clear();
  // -1 when nothing is selected. Setting it from the program raises no OnChange.
  int ItemIndex() const;
  void SetItemIndex(int index);
  // The selected item's text, or empty when nothing is selected.
  std::u16string Text() const;

  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle style);
  int DropDownCount() const { return dropDownCount_; }
  void SetDropDownCount(int count);
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int height);

  // Raised when the user picks an item.
  TNotifyEvent OnChange;

 protected:
  bool DefaultTabStop() const override { return true; }

 private:
  std::vector<std::u16string> items_;
  TComboBoxStyle style_ = TComboBoxStyle::csDropDown;
  int dropDownCount_ = 8;
  int itemHeight_ = 16;
};

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class Memo : public Control {
 public:
  Memo(Control& parent, std::string name);

  // The whole text, lines separated by CR LF.
  std::u16string Text() const;
  // Sets the whole text; CR LF, LF and CR all end a line.
  void SetText(const std::u16string& text);
  void Clear() { SetText(u""); }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle scrollBars);

 protected:
  bool DefaultTabStop() const override { return true; }

 private:
  bool readOnly_ = false;
  TScrollStyle scrollBars_ = TScrollStyle::ssNone;
};

class Button : public Control {
 public:
  Button(Control& parent, std::string name);

 protected:
  void ApplyCaption() override;
  bool DefaultTabStop() const override { return true; }
};

// An opaque frame with a caption; controls placed on it hide what lies beneath.
class GroupBox : public Control {
 public:
  GroupBox(Control& parent, std::string name);

 protected:
  void ApplyCaption() override;
  void ApplyColor() override;
};

class ProgressBar : public Control {
 public:
  ProgressBar(Control& parent, std::string name);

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

  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
};

}  // namespace lumora::platform
