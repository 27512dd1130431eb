/*
 * Implements the control classes: each one keeps the state the program reads back (bounds,
 * caption, flags, items, text) and mirrors every change to the native control it owns. A concrete
 * constructor installs that native control through Attach or Adopt, and most setters dereference
 * it, so they must not run before then. Parent and child links are raw pointers that the
 * constructor and destructor keep matched on both sides. Native events come in through the private
 * ControlEvents overrides. These reduce pointer reports to single enter and leave transitions,
 * turn presses on windowless controls into clicks, and offer Enter, Escape and Alt accelerators to
 * the form before the control's own KeyDown.
 */
#include "platform/controls.h"

#include <algorithm>
#include <cstdint>

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/form.h"
#include "platform/line_breaks.h"
#include "platform/resources.h"

namespace lumora::platform {

// ---- Control ----

Control::Control(Control* parent, std::string name, std::string className)
    : parent_(parent), name_(std::move(name)), className_(std::move(className)) {
  // Registering here makes Controls() list children in construction order, which is the order
  // RealignChildren walks and ApplyTabOrder sorts stably.
  if (parent_ != nullptr) parent_->children_.push_back(this);
}

Control::~Control() {
  // Children are not destroyed here; they only lose their parent, so their own destructors will
  // not erase themselves from this control's vector after it is gone.
  for (Control* child : children_) child->parent_ = nullptr;
  // Removing itself keeps the parent from holding a dangling pointer.
  if (parent_ != nullptr) std::erase(parent_->children_, this);
}

void Control::Attach(std::unique_ptr<NativeControl> native) {
  native_ = std::move(native);
  // The virtual DefaultTabStop resolves to the class whose constructor is running, so a class
  // derived from a concrete control gets that control's default.
  SetTabStop(DefaultTabStop());
}

Form* Control::ParentForm() const {
  // The walk starts at this control, so a Form returns itself; const_cast is needed only because
  // the walk uses const pointers.
  for (const Control* at = this; at != nullptr; at = at->parent_) {
    if (auto* form = dynamic_cast<const Form*>(at)) return const_cast<Form*>(form);
  }
  return nullptr;
}

void Control::SetBounds(int left, int top, int width, int height) {
  // Kept so that only a change of size, not a move, realigns the children.
  const Rect before = bounds_;
  bounds_ = Bounds(left, top, width, height);
  // alTop keeps only the height argument. For example, under a 100x60 GroupBox whose caption is 13
  // pixels high, the client rect is {2,15,98,58}, so a child with height 20 lands at (2,15) with
  // width 96.
  if (align_ == TAlign::alTop && parent_ != nullptr) {
    const Rect area = parent_->ClientRect();
    bounds_ = Bounds(area.Left, area.Top, area.Width(), height);
  }
  native_->SetBounds(bounds_);
  // Aligned children are placed in client coordinates, so moving this control leaves them where
  // they are.
  if (bounds_.Width() != before.Width() || bounds_.Height() != before.Height()) {
    RealignChildren();
  }
}

void Control::SetAlign(TAlign align) {
  align_ = align;
  // Reapplying the current bounds makes the new alignment take effect at once; with alTop the
  // stored left, top and width are replaced.
  SetBounds(bounds_.Left, bounds_.Top, bounds_.Width(), bounds_.Height());
}

void Control::RealignChildren() {
  for (Control* child : children_) {
    // Each aligned child recomputes its bounds from this control's ClientRect and recurses into
    // its own children if its size changed.
    if (child->align_ != TAlign::alNone) child->SetAlign(child->align_);
  }
}

void Control::SetCaption(const std::u16string& caption) {
  caption_ = caption;
  native_->SetText(caption);
}

void Control::SetVisible(bool visible) {
  visible_ = visible;
  native_->SetVisible(visible);
}

bool Control::Showing() const {
  return native_->Showing();
}

void Control::SetEnabled(bool enabled) {
  // The early return makes EnabledChanged fire only on an actual change.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  native_->SetEnabled(enabled);
  EnabledChanged();
}

bool Control::CanFocus() const {
  for (const Control* at = this; at != nullptr; at = at->parent_) {
    // This checks the stored flags, not the native Showing, so it can be true before the window is
    // shown.
    if (!at->visible_ || !at->enabled_) return false;
  }
  return true;
}

void Control::SetFocus() {
  native_->SetFocus();
}

bool Control::Focused() const {
  return native_->Focused();
}

void Control::SetTabOrder(int order) {
  tabOrder_ = order;
  // Changing one child's order reapplies the order of all its siblings.
  if (parent_ != nullptr) parent_->ApplyTabOrder();
}

void Control::ApplyTabOrder() {
  std::vector<Control*> ordered;
  // Children with a negative order (the default is -1) are left out of the list handed to the
  // backend.
  std::copy_if(children_.begin(), children_.end(), std::back_inserter(ordered),
               [](Control* child) { return child->tabOrder_ >= 0; });
  // The stable sort keeps construction order among equal orders: A=1, B=0, C=1 gives B, A, C.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](Control* a, Control* b) { return a->tabOrder_ < b->tabOrder_; });
  std::vector<NativeControl*> natives;
  for (Control* child : ordered) natives.push_back(child->native_.get());
  backend::SetTabOrder(natives);
}

void Control::SetTabStop(bool tabStop) {
  tabStop_ = tabStop;
  native_->SetTabStop(tabStop);
}

void Control::SetHint(const std::u16string& hint) {
  hint_ = hint;
  // With hints off the native control gets an empty hint while hint_ keeps the text, so
  // SetShowHint(true) restores it.
  native_->SetHint(showHint_ ? hint_ : std::u16string());
}

void Control::SetShowHint(bool showHint) {
  showHint_ = showHint;
  SetHint(hint_);
}

void Control::SetColor(TColor color) {
  color_ = color;
  native_->SetColor(color);
}

const TFont& Control::Font() const {
  static const TFont kDefault;
  // Takes the nearest font set up the chain; the static default is used only when no ancestor has
  // one.
  for (const Control* at = this; at != nullptr; at = at->parent_) {
    if (at->font_) return *at->font_;
  }
  return kDefault;
}

void Control::Invalidate() {
  native_->Invalidate();
}

void Control::Repaint() {
  native_->Repaint();
}

void Control::Click() {
  if (OnClick) OnClick(*this);
}

void Control::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(*this, shift, x, y);
}

void Control::MouseDown(TMouseButton button, TShiftState, int, int) {
  // Only windowless controls track the press; any button other than the left one clears it.
  if (Windowless()) leftPressed_ = button == TMouseButton::mbLeft;
}

void Control::MouseUp(TMouseButton button, TShiftState, int x, int y) {
  if (!Windowless()) return;
  // A click needs a left press and a left release inside the control; pressing, dragging out and
  // releasing outside gives none.
  const bool click = leftPressed_ && button == TMouseButton::mbLeft &&
                     Rect{0, 0, Width(), Height()}.Contains(x, y);
  // Cleared before Click so that a re-entrant handler sees no pending press.
  leftPressed_ = false;
  if (click) Click();
}

// While a button is held the control keeps getting the moves: enter and leave follow the pointer.
void Control::NativeMouseMove(TShiftState shift, int x, int y) {
  // The inside test runs on every move, since held-button moves also arrive from outside the area.
  TrackPointer(PointerArea().Contains(x, y));
  MouseMove(shift, x, y);
}

void Control::NativeMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TrackPointer(true);  // a press is always over the control, even without a move before it
  MouseDown(button, shift, x, y);
}

void Control::TrackPointer(bool inside) {
  // Repeated reports of the same state are dropped.
  if (inside == pointerInside_) return;
  pointerInside_ = inside;
  if (inside) {
    MouseEnter();
  } else {
    MouseLeave();
  }
}

void Control::NativeMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  MouseUp(button, shift, x, y);
}

// Enter and Escape go to the form's controls first, unless this control uses them itself;
// characters typed with Alt are offered as accelerators.
bool Control::FocusCuesShown() const {
  const Form* form = ParentForm();
  // False when the control lies on no form.
  return form != nullptr && form->FocusCuesShownInWindow();
}

void Control::NativeFocusCuesShown() {
  if (Form* form = ParentForm()) form->ShowFocusCues();
}

bool Control::NativeKeyDown(int key, TShiftState shift) {
  // Moving about with the keyboard: from now on the user needs to see where the focus is.
  if (key == VK_TAB || (shift & ssAlt)) NativeFocusCuesShown();
  if (Form* form = ParentForm()) {
    // Enter and Escape go to the form's controls unless WantsKey claims them (an editable Memo
    // keeps Return); true means a control acted on it, and KeyDown is skipped.
    const bool dialogKey = key == VK_RETURN || key == VK_ESCAPE;
    if (dialogKey && !WantsKey(key) && form->BroadcastDialogKey(key, shift)) return true;
    // Alt combined with Shift or Ctrl is not an accelerator.
    const bool alone = (shift & (ssShift | ssCtrl)) == 0;
    // Only digits and capital letters count, taken as key codes: Alt+S arrives as 'S' and is
    // offered as u'S'.
    const bool character = (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z');
    if ((shift & ssAlt) && alone && character &&
        form->BroadcastDialogChar(static_cast<char16_t>(key))) {
      return true;
    }
  }
  // Reached when there is no form or nothing claimed the key.
  return KeyDown(key, shift);
}

// ---- Label ----

Label::Label(Control& parent, std::string name) : Control(&parent, std::move(name), "TLabel") {
  Attach(backend::CreateLabel(Events(), NativeParent(parent)));
}

// ---- Panel ----

Panel::Panel(Control& parent, std::string name)
    : Control(&parent, std::move(name), "TPanel"),
      panel_(Adopt(backend::CreatePanel(Events(), NativeParent(parent)))) {
  // Pushes the field defaults (bvRaised, clBtnFace) to the new native panel.
  SetBevelOuter(bevelOuter_);
  SetColor(Color());
}

void Panel::SetBevelOuter(TBevelCut bevel) {
  bevelOuter_ = bevel;
  switch (bevel) {
    case TBevelCut::bvNone:
      panel_.SetBevel(NativePanel::Bevel::kNone);
      break;
    case TBevelCut::bvLowered:
      panel_.SetBevel(NativePanel::Bevel::kLowered);
      break;
    case TBevelCut::bvRaised:
      panel_.SetBevel(NativePanel::Bevel::kRaised);
      break;
  }
}

// ---- Image ----

Image::Image(Control& parent, std::string name)
    : Control(&parent, std::move(name), "TImage"),
      image_(Adopt(backend::CreateImage(Events(), NativeParent(parent)))) {}

bool Image::LoadPicture(const std::string& resourceName) {
  const auto picture = FindResource(resourceName);
  // The short-circuit keeps an empty lookup from being dereferenced; hasPicture_ is false if the
  // resource is missing or the native image refuses it.
  hasPicture_ = picture && image_.SetPicture(*picture);
  return hasPicture_;
}

void Image::SetTransparent(bool transparent) {
  transparent_ = transparent;
  image_.SetTransparent(transparent);
}

// ---- ComboBox ----

ComboBox::ComboBox(Control& parent, std::string name)
    : ComboBox(parent, std::move(name), "TComboBox") {}

ComboBox::ComboBox(Control& parent, std::string name, std::string className)
    : Control(&parent, std::move(name), std::move(className)),
      combo_(Adopt(backend::CreateComboBox(Events(), NativeParent(parent)))) {
  // Pushes the field defaults (8 rows, 16 pixels, csDropDown) to the native combo box.
  SetDropDownCount(dropDownCount_);
  SetItemHeight(itemHeight_);
  SetStyle(style_);
}

void ComboBox::AddItem(const std::u16string& item) {
  items_.push_back(item);
  combo_.AddItem(item);
  // Reapplies the stored selection after the native list changes.
  combo_.SetItemIndex(itemIndex_);
}

void ComboBox::Clear() {
  items_.clear();
  itemIndex_ = -1;
  editText_.clear();
  combo_.Clear();
}

void ComboBox::SetItemIndex(int index) {
  // An out-of-range index is turned into -1, not rejected: SetItemIndex(5) with 3 items clears the
  // selection, and the edit text is left as it was.
  if (index < -1 || index >= static_cast<int>(items_.size())) index = -1;
  itemIndex_ = index;
  combo_.SetItemIndex(index);
  if (index >= 0) editText_ = items_[index];
}

std::u16string ComboBox::Text() const {
  // Styles with an edit field report what TextChanged last stored; the others derive the text from
  // the selection.
  if (style_ == TComboBoxStyle::csDropDown || style_ == TComboBoxStyle::csSimple) return editText_;
  return itemIndex_ >= 0 ? items_[itemIndex_] : std::u16string();
}

void ComboBox::SetStyle(TComboBoxStyle style) {
  style_ = style;
  combo_.SetStyle(style);
}

void ComboBox::SetDropDownCount(int count) {
  dropDownCount_ = count;
  combo_.SetDropDownCount(count);
}

void ComboBox::SetItemHeight(int height) {
  itemHeight_ = height;
  combo_.SetItemHeight(height);
}

void ComboBox::Selected(int index) {
  // Unlike SetItemIndex, a bad index from the backend is ignored entirely and raises no OnChange.
  if (index < -1 || index >= static_cast<int>(items_.size())) return;
  itemIndex_ = index;
  if (index >= 0) editText_ = items_[index];
  if (OnChange) OnChange(*this);
}

void ComboBox::DrawItem(Canvas& canvas, int index, const Rect& rect, TOwnerDrawState state) {
  // -1 passes, so the empty edit area can still be painted.
  if (index < -1 || index >= static_cast<int>(items_.size())) return;
  if (OnDrawItem) {
    // A handler replaces the default drawing completely.
    OnDrawItem(*this, canvas, index, rect, state);
    return;
  }
  const bool selected = (state & odSelected) != 0;
  canvas.Brush = TBrush{selected ? clHighlight : clWindow, TBrushStyle::bsSolid};
  canvas.FillRect(rect);
  // For -1 only the background is filled.
  if (index < 0) return;
  canvas.Font = Font();
  canvas.Font.Color = selected ? clHighlightText : clWindowText;
  // A clear brush keeps TextOut from painting a box over the fill; the text sits 2 pixels in from
  // the left.
  canvas.Brush.Style = TBrushStyle::bsClear;
  canvas.TextOut(rect.Left + 2, rect.Top, items_[index]);
}

int ComboBox::MeasureItem(int index) {
  int height = itemHeight_;
  if (OnMeasureItem && index >= 0 && index < static_cast<int>(items_.size())) {
    OnMeasureItem(*this, index, height);
  }
  // A handler that sets 0 or -5 still yields 1.
  return std::max(1, height);
}

// ---- Memo ----

Memo::Memo(Control& parent, std::string name) : Memo(parent, std::move(name), "TMemo") {}

Memo::Memo(Control& parent, std::string name, std::string className)
    : Control(&parent, std::move(name), std::move(className)),
      memo_(Adopt(backend::CreateMemo(Events(), NativeParent(parent)))) {
  SetScrollBars(scrollBars_);
}

void Memo::SetText(const std::u16string& text) {
  // The native control gets LF breaks and Text() CR LF: u"a\rb\r\nc" becomes u"a\nb\nc" natively
  // and u"a\r\nb\r\nc" in text_.
  const std::u16string lines = WithLfBreaks(text);
  text_ = WithCrLfBreaks(lines);
  memo_.SetLines(lines);
}

std::vector<std::u16string> Memo::Lines() const {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  // Empty text gives no lines, and a trailing CR LF adds no empty last line: u"a\r\nb\r\n" gives
  // {a, b}, while u"a\r\n\r\nb" gives {a, "", b}.
  while (start < text_.size()) {
    const std::size_t end = text_.find(u"\r\n", start);
    if (end == std::u16string::npos) {
      lines.push_back(text_.substr(start));
      break;
    }
    lines.push_back(text_.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

void Memo::TextChanged(const std::u16string& text) {
  // Stored in the same CR LF form that SetText produces.
  text_ = WithCrLfBreaks(text);
}

void Memo::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  memo_.SetReadOnly(readOnly);
}

void Memo::SetScrollBars(TScrollStyle scrollBars) {
  scrollBars_ = scrollBars;
  // ssBoth turns on both bars.
  memo_.SetScrollBars(
      scrollBars == TScrollStyle::ssVertical || scrollBars == TScrollStyle::ssBoth,
      scrollBars == TScrollStyle::ssHorizontal || scrollBars == TScrollStyle::ssBoth);
}

// ---- Edit ----

Edit::Edit(Control& parent, std::string name) : Edit(parent, std::move(name), "TEdit") {}

Edit::Edit(Control& parent, std::string name, std::string className)
    : Control(&parent, std::move(name), std::move(className)),
      edit_(Adopt(backend::CreateEdit(Events(), NativeParent(parent)))) {
  // Edit fields start on clWindow instead of the inherited clBtnFace.
  SetColor(clWindow);
}

void Edit::SetText(const std::u16string& text) {
  text_ = text;
  edit_.SetText(text);
}

void Edit::SetPassword(bool password) {
  password_ = password;
  edit_.SetPassword(password);
}

void Edit::TextChanged(const std::u16string& text) {
  text_ = text;
  // Only user edits reach here; SetText raises no OnChange.
  if (OnChange) OnChange(*this);
}

// ---- Button ----

Button::Button(Control& parent, std::string name) : Control(&parent, std::move(name), "TButton") {
  Attach(backend::CreateButton(Events(), NativeParent(parent)));
}

// ---- CustomControl ----

CustomControl::CustomControl(Control& parent, std::string name, std::string className,
                             bool focusable)
    : Control(&parent, std::move(name), std::move(className)) {
  // GroupBox passes false, so its window is not focusable.
  Attach(backend::CreateCustomControl(Events(), NativeParent(parent), focusable));
}

// ---- GroupBox ----

GroupBox::GroupBox(Control& parent, std::string name)
    : GroupBox(parent, std::move(name), "TGroupBox") {}

GroupBox::GroupBox(Control& parent, std::string name, std::string className)
    : CustomControl(parent, std::move(name), std::move(className), false) {}

Rect GroupBox::ClientRect() const {
  // The caption's height needs a surface to measure on; a picture of one pixel will do.
  Bitmap probe(1, 1);
  Canvas& canvas = probe.GetCanvas();
  canvas.Font = Font();
  // The 3D look takes one more pixel on every side.
  const int inset = ctl3D_ ? 2 : 1;
  const int left = inset;
  // For a 13-pixel caption with the 3D look, the top is 15, so a 100x60 box gives {2,15,98,58}.
  const int top = canvas.TextHeight(u"0") + inset;
  // A box too small for its frame leaves an empty area, never one of negative size.
  return Rect{left, top, std::max(left, Width() - inset), std::max(top, Height() - inset)};
}

void GroupBox::SetCtl3D(bool ctl3D) {
  if (ctl3D == ctl3D_) return;
  ctl3D_ = ctl3D;
  // The client rect changes with the inset, so aligned children are re-placed even though this
  // control's size did not change.
  RealignChildren();
}

void GroupBox::Paint(Canvas& canvas) {
  canvas.Brush = TBrush{Color(), TBrushStyle::bsSolid};
  canvas.FillRect(Rect{0, 0, Width(), Height()});
  canvas.Font = Font();
  const int textHeight = canvas.TextHeight(u"0");
  // The frame starts halfway down the text, so the caption sits on its top line; a 13-pixel font
  // puts the frame top at 5.
  Rect frame{0, textHeight / 2 - 1, Width(), Height()};
  canvas.DrawEdge(frame, BDR_SUNKENOUTER | BDR_RAISEDINNER, BF_RECT);
  if (Caption().empty()) return;
  Rect text{8, 0, 0, textHeight};
  // The rect starts with zero width at x 8; DT_CALCRECT only measures the caption and sets the
  // right edge, then the second call draws into that rect.
  canvas.DrawText(Caption(), text, DT_SINGLELINE | DT_CALCRECT);
  canvas.DrawText(Caption(), text, DT_SINGLELINE);
}

// ---- ProgressBar ----

ProgressBar::ProgressBar(Control& parent, std::string name)
    : Control(&parent, std::move(name), "TProgressBar"),
      bar_(Adopt(backend::CreateProgressBar(Events(), NativeParent(parent)))) {
  // Pushes the default range 0..100 and position 0.
  ApplyRange();
}

void ProgressBar::SetMin(int min) {
  min_ = min;
  ApplyRange();
}

void ProgressBar::SetStyle(TProgressBarStyle style) {
  style_ = style;
  // The marquee style sets only the busy state; range and position are kept.
  bar_.SetBusy(style == TProgressBarStyle::pbstMarquee);
}

void ProgressBar::SetMax(int max) {
  max_ = max;
  ApplyRange();
}

// A download moves the position on every block; the bar is only told when the filled width
// changes or an end is reached, so it repaints no more than it has to.
void ProgressBar::SetPosition(int position) {
  // std::max keeps the clamp bounds ordered when Max is below Min: min 10 and max 5 pin the
  // position at 10.
  position_ = std::clamp(position, min_, std::max(min_, max_));
  const bool atEnd = position_ == min_ || position_ == max_;
  // With Width 200 and range 0..1000, positions 0 to 4 all fill 0 pixels, so going from 0 to 3
  // sends nothing and 5 sends 1 pixel.
  if (atEnd || FilledWidth(position_) != FilledWidth(shown_)) {
    shown_ = position_;
    bar_.SetPosition(position_, atEnd);
  }
}

int ProgressBar::FilledWidth(int position) const {
  // 64-bit arithmetic keeps the difference and the product from overflowing for extreme ranges.
  const std::int64_t range = std::int64_t{max_} - min_;
  // An empty or inverted range fills nothing.
  if (range <= 0) return 0;
  return static_cast<int>((std::int64_t{position} - min_) * Width() / range);
}

void ProgressBar::ApplyRange() {
  // The range and position are pushed ordered and clamped, and shown_ is resynced; the end flag
  // true makes the native bar take the position unconditionally.
  bar_.SetRange(min_, std::max(min_, max_));
  position_ = std::clamp(position_, min_, std::max(min_, max_));
  shown_ = position_;
  bar_.SetPosition(position_, true);
}

}  // namespace lumora::platform
