// Qt implementation of the controls.
#include "platform/controls.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "platform/qt/native.h"
#include "platform/qt/qt_access.h"

namespace lumora::platform {

namespace {

TShiftState ShiftFromEvent(const QMouseEvent& event) {
  TShiftState shift = 0;
  const auto modifiers = event.modifiers();
  if (modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (modifiers & Qt::AltModifier) shift |= ssAlt;
  if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
  const auto buttons = event.buttons();
  if (buttons & Qt::LeftButton) shift |= ssLeft;
  if (buttons & Qt::RightButton) shift |= ssRight;
  if (buttons & Qt::MiddleButton) shift |= ssMiddle;
  return shift;
}

QColor ToQColor(TColor color) {
  const std::uint32_t rgb = ColorToRGB(color);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

void FillBackground(QWidget& widget, TColor color) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
}

template <typename T>
T& As(const Control& control) {
  return *static_cast<T*>(control.native().widget.data());
}

}  // namespace

EventBridge::EventBridge(Control& control, MouseRouting routing)
    : control_(control), routing_(routing) {}

bool EventBridge::eventFilter(QObject* watched, QEvent* event) {
  const bool consume = routing_ == MouseRouting::kConsume;
  switch (event->type()) {
    case QEvent::MouseMove: {
      const auto& mouse = static_cast<QMouseEvent&>(*event);
      if (control_.OnMouseMove) {
        const QPoint at = mouse.position().toPoint();
        control_.OnMouseMove(control_, ShiftFromEvent(mouse), at.x(), at.y());
      }
      return consume;
    }
    case QEvent::MouseButtonPress:
      pressed_ = static_cast<QMouseEvent&>(*event).button() == Qt::LeftButton;
      return consume;
    case QEvent::MouseButtonRelease: {
      const auto& mouse = static_cast<QMouseEvent&>(*event);
      const bool click =
          pressed_ && mouse.button() == Qt::LeftButton &&
          static_cast<QWidget*>(watched)->rect().contains(mouse.position().toPoint());
      pressed_ = false;
      if (click && consume && control_.OnClick) control_.OnClick(control_);
      return consume;
    }
    case QEvent::MouseButtonDblClick:
      return consume;
    default:
      return false;
  }
}

Control::Native::Native(QWidget* w, QWidget* c, MouseRouting r)
    : widget(w), client(c), routing(r) {}

Control::Native::~Native() {
  delete widget.data();
}

std::unique_ptr<Control::Native> MakeNative(QWidget* widget, MouseRouting routing) {
  return std::make_unique<Control::Native>(widget, widget, routing);
}

QWidget* ClientWidgetOf(Control& parent) {
  return parent.native().client.data();
}

QWidget* WidgetOf(const Control& control) {
  return control.native().widget.data();
}
QWidget* ClientOf(const Control& control) {
  return control.native().client.data();
}

// ---- Control ----

Control::Control(Control* parent, std::string name, std::string className)
    : parent_(parent), name_(std::move(name)), className_(std::move(className)) {
  if (parent_ != nullptr) parent_->children_.push_back(this);
}

Control::~Control() {
  for (Control* child : children_) child->parent_ = nullptr;
  if (parent_ != nullptr) std::erase(parent_->children_, this);
}

void Control::Attach(std::unique_ptr<Native> native) {
  native_ = std::move(native);
  QWidget& widget = *native_->widget;
  widget.setObjectName(QString::fromStdString(name_));
  widget.setMouseTracking(true);
  native_->bridge = std::make_unique<EventBridge>(*this, native_->routing);
  widget.installEventFilter(native_->bridge.get());
  SetTabStop(DefaultTabStop());
}

void Control::SetBounds(int left, int top, int width, int height) {
  bounds_ = Bounds(left, top, width, height);
  if (align_ == TAlign::alTop && parent_ != nullptr) {
    bounds_ = Bounds(0, 0, ClientOf(*parent_)->width(), height);
  }
  ApplyBounds();
}

void Control::SetAlign(TAlign align) {
  align_ = align;
  SetBounds(bounds_.Left, bounds_.Top, bounds_.Width(), bounds_.Height());
}

void Control::RealignChildren() {
  for (Control* child : children_) {
    if (child->align_ != TAlign::alNone) child->SetAlign(child->align_);
  }
}

void Control::ApplyBounds() {
  native_->widget->setGeometry(bounds_.Left, bounds_.Top, bounds_.Width(), bounds_.Height());
}

void Control::SetCaption(const std::u16string& caption) {
  caption_ = caption;
  ApplyCaption();
}

void Control::ApplyCaption() {}

void Control::SetVisible(bool visible) {
  visible_ = visible;
  native_->widget->setVisible(visible);
}

bool Control::Showing() const {
  return native_->widget->isVisible();
}

void Control::SetEnabled(bool enabled) {
  enabled_ = enabled;
  native_->widget->setEnabled(enabled);
}

void Control::SetFocus() {
  native_->widget->setFocus(Qt::OtherFocusReason);
}

bool Control::Focused() const {
  QWidget* widget = native_->widget;
  return widget->hasFocus() || widget->window()->focusWidget() == widget;
}

void Control::SetTabOrder(int order) {
  tabOrder_ = order;
  if (parent_ != nullptr) parent_->ApplyTabOrder();
}

void Control::ApplyTabOrder() {
  std::vector<Control*> ordered;
  std::copy_if(children_.begin(), children_.end(), std::back_inserter(ordered),
               [](Control* child) { return child->tabOrder_ >= 0; });
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](Control* a, Control* b) { return a->tabOrder_ < b->tabOrder_; });
  for (std::size_t i = 1; i < ordered.size(); ++i) {
    QWidget::setTabOrder(ordered[i - 1]->native_->widget, ordered[i]->native_->widget);
  }
}

void Control::SetTabStop(bool tabStop) {
  tabStop_ = tabStop;
  const bool focusable = native_->routing == MouseRouting::kPassThrough;
  if (!focusable) return;
  native_->widget->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

void Control::SetHint(const std::u16string& hint) {
  hint_ = hint;
  native_->widget->setToolTip(showHint_ ? ToQString(hint_) : QString());
}

void Control::SetShowHint(bool showHint) {
  showHint_ = showHint;
  SetHint(hint_);
}

void Control::SetColor(TColor color) {
  color_ = color;
  ApplyColor();
}

void Control::ApplyColor() {}

// ---- Label ----

Label::Label(Control& parent, std::string name) : Control(&parent, std::move(name), "TLabel") {
  auto* label = new QLabel(ClientWidgetOf(parent));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Attach(MakeNative(label, MouseRouting::kConsume));
}

void Label::ApplyCaption() {
  As<QLabel>(*this).setText(ToQString(Caption()));
}

// ---- Panel ----

Panel::Panel(Control& parent, std::string name) : Control(&parent, std::move(name), "TPanel") {
  auto* frame = new QFrame(ClientWidgetOf(parent));
  Attach(MakeNative(frame, MouseRouting::kConsume));
  SetBevelOuter(bevelOuter_);
  ApplyColor();
}

void Panel::SetBevelOuter(TBevelCut bevel) {
  bevelOuter_ = bevel;
  auto& frame = As<QFrame>(*this);
  switch (bevel) {
    case TBevelCut::bvNone:
      frame.setFrameStyle(QFrame::NoFrame);
      break;
    case TBevelCut::bvLowered:
      frame.setFrameStyle(QFrame::Panel | QFrame::Sunken);
      break;
    case TBevelCut::bvRaised:
      frame.setFrameStyle(QFrame::Panel | QFrame::Raised);
      break;
  }
}

// A panel's caption is drawn centred; the panels in use here carry none.
void Panel::ApplyCaption() {}

void Panel::ApplyColor() {
  FillBackground(As<QFrame>(*this), Color());
}

// ---- Image ----

Image::Image(Control& parent, std::string name) : Control(&parent, std::move(name), "TImage") {
  auto* label = new QLabel(ClientWidgetOf(parent));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Attach(MakeNative(label, MouseRouting::kConsume));
}

bool Image::LoadPicture(const std::string& resourceName) {
  QPixmap pixmap(QString(":/lumora/%1.png").arg(QString::fromStdString(resourceName)));
  hasPicture_ = !pixmap.isNull();
  As<QLabel>(*this).setPixmap(pixmap);
  return hasPicture_;
}

void Image::SetTransparent(bool transparent) {
  transparent_ = transparent;
  As<QLabel>(*this).setAutoFillBackground(!transparent);
}

// ---- ComboBox ----

namespace {

// Gives every item of a drop-down list the same height.
class FixedHeightItems : public QStyledItemDelegate {
 public:
  FixedHeightItems(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height_);
  }

 private:
  int height_;
};

}  // namespace

ComboBox::ComboBox(Control& parent, std::string name)
    : Control(&parent, std::move(name), "TComboBox") {
  auto* combo = new QComboBox(ClientWidgetOf(parent));
  Attach(MakeNative(combo, MouseRouting::kPassThrough));
  QObject::connect(combo, &QComboBox::activated, combo, [this](int) {
    if (OnChange) OnChange(*this);
  });
  SetDropDownCount(dropDownCount_);
  SetItemHeight(itemHeight_);
}

void ComboBox::AddItem(const std::u16string& item) {
  items_.push_back(item);
  auto& combo = As<QComboBox>(*this);
  const QSignalBlocker quiet(combo);
  combo.addItem(ToQString(item));
  // A list with no chosen item stays without a selection when it gains items.
  if (combo.count() == 1) combo.setCurrentIndex(-1);
}

void ComboBox::Clear() {
  items_.clear();
  auto& combo = As<QComboBox>(*this);
  const QSignalBlocker quiet(combo);
  combo.clear();
}

int ComboBox::ItemIndex() const {
  return As<QComboBox>(*this).currentIndex();
}

void ComboBox::SetItemIndex(int index) {
  if (index < -1 || index >= static_cast<int>(items_.size())) index = -1;
  auto& combo = As<QComboBox>(*this);
  const QSignalBlocker quiet(combo);
  combo.setCurrentIndex(index);
}

std::u16string ComboBox::Text() const {
  const int index = ItemIndex();
  return index >= 0 ? items_[index] : std::u16string();
}

void ComboBox::SetStyle(TComboBoxStyle style) {
  style_ = style;
  As<QComboBox>(*this).setEditable(style == TComboBoxStyle::csDropDown);
}

void ComboBox::SetDropDownCount(int count) {
  dropDownCount_ = count;
  As<QComboBox>(*this).setMaxVisibleItems(count);
}

void ComboBox::SetItemHeight(int height) {
  itemHeight_ = height;
  auto& combo = As<QComboBox>(*this);
  combo.setItemDelegate(new FixedHeightItems(height, &combo));
}

// ---- Memo ----

Memo::Memo(Control& parent, std::string name) : Control(&parent, std::move(name), "TMemo") {
  auto* edit = new QPlainTextEdit(ClientWidgetOf(parent));
  Attach(MakeNative(edit, MouseRouting::kPassThrough));
  SetScrollBars(scrollBars_);
}

std::u16string Memo::Text() const {
  const std::u16string plain = FromQString(As<QPlainTextEdit>(*this).toPlainText());
  std::u16string text;
  text.reserve(plain.size());
  for (char16_t c : plain) {
    if (c == u'\n') text += u'\r';
    text += c;
  }
  return text;
}

void Memo::SetText(const std::u16string& text) {
  std::u16string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      lines += u'\n';
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      lines += text[i];
    }
  }
  As<QPlainTextEdit>(*this).setPlainText(ToQString(lines));
}

void Memo::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  As<QPlainTextEdit>(*this).setReadOnly(readOnly);
}

void Memo::SetScrollBars(TScrollStyle scrollBars) {
  scrollBars_ = scrollBars;
  auto& edit = As<QPlainTextEdit>(*this);
  const bool vertical =
      scrollBars == TScrollStyle::ssVertical || scrollBars == TScrollStyle::ssBoth;
  const bool horizontal =
      scrollBars == TScrollStyle::ssHorizontal || scrollBars == TScrollStyle::ssBoth;
  edit.setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  edit.setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  // Lines wrap at the edge unless there is a horizontal scroll bar to reach them.
  edit.setLineWrapMode(horizontal ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
}

// ---- Button ----

Button::Button(Control& parent, std::string name) : Control(&parent, std::move(name), "TButton") {
  auto* button = new QPushButton(ClientWidgetOf(parent));
  Attach(MakeNative(button, MouseRouting::kPassThrough));
  QObject::connect(button, &QPushButton::clicked, button, [this] {
    if (OnClick) OnClick(*this);
  });
}

void Button::ApplyCaption() {
  As<QPushButton>(*this).setText(ToQString(Caption()));
}

// ---- GroupBox ----

GroupBox::GroupBox(Control& parent, std::string name)
    : Control(&parent, std::move(name), "TGroupBox") {
  auto* box = new QGroupBox(ClientWidgetOf(parent));
  Attach(MakeNative(box, MouseRouting::kPassThrough));
  ApplyColor();
}

void GroupBox::ApplyCaption() {
  As<QGroupBox>(*this).setTitle(ToQString(Caption()));
}

void GroupBox::ApplyColor() {
  FillBackground(As<QGroupBox>(*this), Color());
}

// ---- ProgressBar ----

namespace {

// A progress bar that repaints at most about sixty times a second. A download moves the
// position on every block; the native bar repaints synchronously whenever the filled width
// changes, which would cost more than the transfer itself. A value held back is shown when the
// interval has passed, so the bar never stays behind.
class ThrottledProgressBar : public QProgressBar {
 public:
  explicit ThrottledProgressBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    holdBack_.setSingleShot(true);
    QObject::connect(&holdBack_, &QTimer::timeout, this, [this] { ShowPending(); });
  }

  void ShowValue(int value, bool immediately) {
    pending_ = value;
    const auto since = std::chrono::steady_clock::now() - lastShown_;
    if (immediately || since >= kInterval) {
      ShowPending();
    } else if (!holdBack_.isActive()) {
      holdBack_.start(std::chrono::duration_cast<std::chrono::milliseconds>(kInterval - since));
    }
  }

  int pending() const { return pending_; }

 private:
  static constexpr std::chrono::milliseconds kInterval{16};

  void ShowPending() {
    holdBack_.stop();
    lastShown_ = std::chrono::steady_clock::now();
    setValue(pending_);
  }

  QTimer holdBack_;
  std::chrono::steady_clock::time_point lastShown_{};
  int pending_ = 0;
};

}  // namespace

ProgressBar::ProgressBar(Control& parent, std::string name)
    : Control(&parent, std::move(name), "TProgressBar") {
  Attach(MakeNative(new ThrottledProgressBar(ClientWidgetOf(parent)), MouseRouting::kPassThrough));
  ApplyRange();
}

void ProgressBar::SetMin(int min) {
  min_ = min;
  ApplyRange();
}

void ProgressBar::SetMax(int max) {
  max_ = max;
  ApplyRange();
}

void ProgressBar::SetPosition(int position) {
  position_ = std::clamp(position, min_, std::max(min_, max_));
  auto& bar = As<ThrottledProgressBar>(*this);
  const bool atEnd = position_ == min_ || position_ == max_;
  if (atEnd || FilledWidth(position_) != FilledWidth(bar.pending())) {
    bar.ShowValue(position_, atEnd);
  }
}

int ProgressBar::FilledWidth(int position) const {
  const std::int64_t range = std::int64_t{max_} - min_;
  if (range <= 0) return 0;
  return static_cast<int>((std::int64_t{position} - min_) * Width() / range);
}

void ProgressBar::ApplyRange() {
  auto& bar = As<ThrottledProgressBar>(*this);
  bar.setRange(min_, std::max(min_, max_));
  position_ = std::clamp(position_, min_, std::max(min_, max_));
  bar.ShowValue(position_, true);
}

}  // namespace lumora::platform
