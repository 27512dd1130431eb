// Qt widgets behind the controls.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QTimer>
#include <chrono>
#include <utility>

#include "platform/canvas.h"
#include "platform/qt/native.h"
#include "platform/qt/qt_access.h"

namespace lumora::platform {

namespace {

// Folds keyboard modifiers and held mouse buttons into one shift-state set; key events pass
// Qt::NoButton, so only modifiers count for them.
TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (modifiers & Qt::AltModifier) shift |= ssAlt;
  if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
  if (buttons & Qt::LeftButton) shift |= ssLeft;
  if (buttons & Qt::RightButton) shift |= ssRight;
  if (buttons & Qt::MiddleButton) shift |= ssMiddle;
  return shift;
}

// Only the left, right and middle buttons map; any other button gives none, and the event filter
// then reports nothing for it.
std::optional<TMouseButton> ButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return TMouseButton::mbLeft;
    case Qt::RightButton:
      return TMouseButton::mbRight;
    case Qt::MiddleButton:
      return TMouseButton::mbMiddle;
    default:
      return std::nullopt;
  }
}

// The virtual key code of a Qt key, for the keys the face knows; 0 for the others.
int VirtualKeyOf(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_Tab:
      return VK_TAB;
    default:
      break;
  }
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) {
    return qtKey;  // Qt's letter and digit codes are the ASCII upper case the desktop uses
  }
  // Unmapped keys give 0. Key reports no key-down for them but still sends their release to
  // NativeKeyUp.
  return 0;
}

QImage ToImage(std::span<const std::uint8_t> encoded) {
  QImage image;
  // Data that does not decode leaves a null image, which SetPicture reports as failure.
  image.loadFromData(encoded.data(), static_cast<int>(encoded.size()));
  return image;
}

}  // namespace

// Maps the face's font. A height of -11 becomes an 11-pixel size, a positive height is used as is,
// and 0 is raised to 1.
QFont ToQFont(const TFont& font) {
  QFont qfont(ToQString(font.Name));
  // A negative height is the character height without internal leading, in pixels.
  qfont.setPixelSize(font.Height < 0 ? -font.Height : std::max(1, font.Height));
  // Text is drawn without smoothing, as the desktop draws its small Song-style face.
  qfont.setStyleStrategy(QFont::NoAntialias);
  return qfont;
}

// Sets the window colour and turns on auto-fill, without which Qt does not paint the palette
// colour behind the widget.
void FillBackground(QWidget& widget, TColor color) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
}

// ---- PainterSurface ----

void PainterSurface::FillRect(const Rect& rect, std::uint32_t rgb) {
  // Rect holds right and bottom edges while QRect takes width and height, hence the conversion.
  painter_.fillRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), ToQColor(rgb));
}

void PainterSurface::DrawText(int x, int y, std::u16string_view text, const TFont& font,
                              std::uint32_t rgb) {
  const QFont qfont = ToQFont(font);
  painter_.setFont(qfont);
  painter_.setPen(ToQColor(rgb));
  // Callers give the top of the text while Qt draws from the baseline, so the ascent is added:
  // with an ascent of 9, text placed at y=2 is drawn on baseline 11.
  painter_.drawText(QPoint(x, y + QFontMetrics(qfont).ascent()), ToQString(text));
}

Size PainterSurface::TextExtent(std::u16string_view text, const TFont& font) {
  const QFontMetrics metrics(ToQFont(font));
  // The width is the advance of the whole string and the height the font's line height.
  return Size{metrics.horizontalAdvance(ToQString(text)), metrics.height()};
}

void PainterSurface::SetClip(const std::optional<Rect>& clip) {
  if (clip) {
    painter_.setClipRect(QRect(clip->Left, clip->Top, clip->Width(), clip->Height()));
  } else {
    // An empty clip turns clipping off altogether rather than clipping to nothing.
    painter_.setClipping(false);
  }
}

// Paints with a painter that lives only for this call, so painting on the device ends when the
// face's handler returns; paint selects which ControlEvents paint member runs.
void PaintWith(QWidget& device, void (ControlEvents::*paint)(Canvas&), ControlEvents& events) {
  QPainter painter(&device);
  PainterSurface surface(painter);
  Canvas canvas(surface);
  (events.*paint)(canvas);
}

// ---- EventBridge ----

EventBridge::EventBridge(ControlEvents& events, MouseRouting routing)
    : events_(events), routing_(routing) {}

// Translates a key event. A release goes to NativeKeyUp. A press goes first to NativeKeyDown for
// known keys and, when that does not take it, as a single character to NativeKeyPress. The result
// tells the filter whether the event was used.
bool EventBridge::Key(QEvent& event) {
  auto& key = static_cast<QKeyEvent&>(event);
  const int virtualKey = VirtualKeyOf(key.key());
  const TShiftState shift = ShiftOf(key.modifiers(), Qt::NoButton);
  if (event.type() == QEvent::KeyRelease) {
    // The desktop repeats key-down messages only; a held key is released once.
    if (key.isAutoRepeat()) return false;
    return events_.NativeKeyUp(virtualKey, shift);
  }
  // A handled key-down stops here, so its character is not delivered as well.
  if (virtualKey != 0 && events_.NativeKeyDown(virtualKey, shift)) return true;
  // Empty text, or text longer than one UTF-16 unit, is not delivered as a character.
  const QString text = key.text();
  // Characters as the desktop delivers them, control characters such as Enter's CR included.
  return text.size() == 1 && events_.NativeKeyPress(text[0].unicode());
}

bool EventBridge::eventFilter(QObject* watched, QEvent* event) {
  // In kConsume routing, mouse moves and button events are reported and then swallowed, so the
  // widget's own handling never sees them. In kPassThrough they are reported and the widget still
  // acts on them.
  const bool consume = routing_ == MouseRouting::kConsume;
  switch (event->type()) {
    case QEvent::MouseMove: {
      const auto& mouse = static_cast<QMouseEvent&>(*event);
      const QPoint at = mouse.position().toPoint();
      events_.NativeMouseMove(ShiftOf(mouse.modifiers(), mouse.buttons()), at.x(), at.y());
      return consume;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
      const auto& mouse = static_cast<QMouseEvent&>(*event);
      const auto button = ButtonOf(mouse.button());
      // Other buttons are not reported, but their events follow the routing all the same.
      if (!button) return consume;
      const QPoint at = mouse.position().toPoint();
      const TShiftState shift = ShiftOf(mouse.modifiers(), mouse.buttons());
      // A double click is reported as one more button press.
      if (event->type() == QEvent::MouseButtonRelease) {
        events_.NativeMouseUp(*button, shift, at.x(), at.y());
      } else {
        events_.NativeMouseDown(*button, shift, at.x(), at.y());
      }
      return consume;
    }
    // Enter, leave and focus changes are always reported and always passed on.
    case QEvent::Enter:
      events_.NativeMouseEnter();
      return false;
    case QEvent::Leave:
      events_.NativeMouseLeave();
      return false;
    case QEvent::FocusIn:
      events_.NativeFocusIn();
      return false;
    case QEvent::FocusOut:
      events_.NativeFocusOut();
      return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      // Keys are consumed only when the face handles them, whatever the mouse routing.
      return Key(*event);
    default:
      return false;
  }
}

// ---- widget ownership ----

QtWidgets::~QtWidgets() {
  // Deleting the widget also deletes its child widgets.
  delete widget_.data();
}

QtWidgets& QtWidgetsOf(NativeControl& native) {
  // The reference dynamic_cast throws std::bad_cast when the native control is not one of the Qt
  // wrappers.
  return dynamic_cast<QtWidgets&>(native);
}

QWidget* ClientWidgetOf(NativeControl& native) {
  return QtWidgetsOf(native).Client();
}

QWidget* WidgetOf(const Control& control) {
  return QtWidgetsOf(control.Native()).Widget();
}

QWidget* ClientOf(const Control& control) {
  return QtWidgetsOf(control.Native()).Client();
}

// ---- Label ----

namespace {

class QtLabel : public QtNative<NativeControl> {
 public:
  QtLabel(ControlEvents& events, QLabel* label)
      : QtNative(events, label, MouseRouting::kConsume), label_(*label) {
    // Plain text, so characters such as < in the caption are never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  void SetText(const std::u16string& text) override { label_.setText(ToQString(text)); }

 private:
  QLabel& label_;
};

// ---- Panel ----

class QtPanel : public QtNative<NativePanel> {
 public:
  QtPanel(ControlEvents& events, QFrame* frame)
      : QtNative(events, frame, MouseRouting::kConsume), frame_(*frame) {}

  // Maps the three bevels onto Qt frame styles; kNone removes the frame.
  void SetBevel(Bevel bevel) override {
    switch (bevel) {
      case Bevel::kNone:
        frame_.setFrameStyle(QFrame::NoFrame);
        break;
      case Bevel::kLowered:
        frame_.setFrameStyle(QFrame::Panel | QFrame::Sunken);
        break;
      case Bevel::kRaised:
        frame_.setFrameStyle(QFrame::Panel | QFrame::Raised);
        break;
    }
  }
  void SetColor(TColor color) override { FillBackground(frame_, color); }

 private:
  QFrame& frame_;
};

// ---- Image ----

class QtImage : public QtNative<NativeImage> {
 public:
  QtImage(ControlEvents& events, QLabel* label)
      : QtNative(events, label, MouseRouting::kConsume), label_(*label) {
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }

  bool SetPicture(std::span<const std::uint8_t> encoded) override {
    const QPixmap pixmap = QPixmap::fromImage(ToImage(encoded));
    label_.setPixmap(pixmap);
    // The label takes the pixmap even when decoding failed, and then shows nothing; false reports
    // the failure.
    return !pixmap.isNull();
  }
  // A transparent image stops filling its background, so the parent shows through.
  void SetTransparent(bool transparent) override { label_.setAutoFillBackground(!transparent); }

 private:
  QLabel& label_;
};

// ---- ComboBox ----

namespace {

// csDropDown and csSimple are the styles with a text field.
bool HasEditField(TComboBoxStyle style) {
  return style == TComboBoxStyle::csDropDown || style == TComboBoxStyle::csSimple;
}

bool IsOwnerDrawn(TComboBoxStyle style) {
  return style == TComboBoxStyle::csOwnerDrawFixed || style == TComboBoxStyle::csOwnerDrawVariable;
}

Rect ToRect(const QRect& rect) {
  // Converts width and height back to right and bottom edges.
  return Rect{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

}  // namespace

// The rows of a combo box's lists: all as tall as the item height, or, in csOwnerDrawVariable
// style, each as tall as the face measures it; in the owner-drawn styles the face draws them.
class ComboItems : public QStyledItemDelegate {
 public:
  ComboItems(ControlEvents& events, TComboBoxStyle style, int height, QObject* parent)
      : QStyledItemDelegate(parent), events_(events), style_(style), height_(height) {}

  // Every row keeps the native width. Only its height is set: from NativeMeasureItem per row in
  // csOwnerDrawVariable, and from the fixed item height otherwise.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int height = style_ == TComboBoxStyle::csOwnerDrawVariable
                           ? events_.NativeMeasureItem(index.row())
                           : height_;
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (!IsOwnerDrawn(style_)) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    // Translates Qt's item state into owner-draw flags before handing the row to NativeDrawItem.
    TOwnerDrawState state = 0;
    if (option.state & QStyle::State_Selected) state |= odSelected;
    if (option.state & QStyle::State_HasFocus) state |= odFocused;
    if (!(option.state & QStyle::State_Enabled)) state |= odDisabled;
    // save and restore keep the face's pen, font and clip changes from carrying over into later
    // rows.
    painter->save();
    PainterSurface surface(*painter);
    Canvas canvas(surface);
    events_.NativeDrawItem(canvas, index.row(), ToRect(option.rect), state);
    painter->restore();
  }

 private:
  ControlEvents& events_;
  TComboBoxStyle style_;
  int height_;
};

// A combo box widget. The list drops below the box with at most the maximum of visible rows; in
// csSimple style the box is an edit field across the top and the list is always shown under it;
// in the owner-drawn styles the face draws the selected item in the closed box.
class ComboWidget : public QComboBox {
 public:
  ComboWidget(ControlEvents& events, QWidget* parent) : QComboBox(parent), events_(events) {}

  // The height of the edit field of csSimple style, its border included; 0 in the other styles.
  int SimpleFieldHeight() const { return simpleFieldHeight_; }
  // Switching to csSimple creates the fixed list the first time. Leaving csSimple hides the list
  // but keeps it.
  void SetLook(TComboBoxStyle style, int simpleFieldHeight) {
    style_ = style;
    simpleFieldHeight_ = simpleFieldHeight;
    if (simpleFieldHeight_ > 0 && list_ == nullptr) list_ = MakeList();
    if (list_ != nullptr) list_->setVisible(simpleFieldHeight_ > 0);
    // Lays the edit field out anew, for this style.
    QResizeEvent resize(size(), size());
    // A resize to the same size makes the base class lay out its edit field again and runs
    // Relayout for the new style.
    QCoreApplication::sendEvent(this, &resize);
  }
  QListView* SimpleList() const { return list_; }

  // Whether the list was just closed with nothing typed since: a pick made in the list is
  // reported right after the list closes.
  bool TakeClosedList() { return std::exchange(listClosed_, false); }

  void showPopup() override {
    if (simpleFieldHeight_ > 0) return;  // the list is always shown
    // Cleared on opening, so only a close after this opening counts.
    listClosed_ = false;
    QComboBox::showPopup();
  }
  void hidePopup() override {
    // Set on every close; QtComboBox reads and clears it when an item is activated.
    listClosed_ = true;
    QComboBox::hidePopup();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (simpleFieldHeight_ > 0) {
      // In csSimple the box itself draws only the base colour behind its edit field and list.
      QPainter(this).fillRect(rect(), palette().color(QPalette::Base));
    } else {
      QComboBox::paintEvent(event);
    }
    // The owner-drawn item goes over the native box, and the face's own paint comes last, over
    // both.
    if (IsOwnerDrawn(style_)) PaintSelectedItem();
    PaintWith(*this, &ControlEvents::NativePaint, events_);
  }
  void resizeEvent(QResizeEvent* event) override {
    QComboBox::resizeEvent(event);
    Relayout();
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Typing or turning the wheel changes the selection without the list, so such a change is not
    // taken as a pick from it.
    listClosed_ = false;
    QComboBox::keyPressEvent(event);
  }
  void wheelEvent(QWheelEvent* event) override {
    listClosed_ = false;
    QComboBox::wheelEvent(event);
  }

 private:
  QListView* MakeList() {
    auto* list = new QListView(this);
    // Shares the combo box's model, so items added to the box appear in this list too.
    list->setModel(model());
    list->setFocusPolicy(Qt::NoFocus);  // the keys stay with the edit field
    // A click selects the row in the box, then reports it as both selected and accepted, as a pick
    // in a dropped-down list would be.
    QObject::connect(list, &QListView::clicked, this, [this](const QModelIndex& index) {
      setCurrentIndex(index.row());
      events_.NativeSelected(index.row());
      events_.NativeSelectionAccepted();
    });
    return list;
  }
  // The edit field of csSimple lies inside a border of 3 pixels at the top, the list under it
  // inside the 2 pixels the face frames the control with.
  void Relayout() {
    if (simpleFieldHeight_ == 0) return;
    if (QLineEdit* field = lineEdit()) {
      // With item height 16 the field height is 22. The edit field sits at 3,3 and is width-6 wide
      // and 16 high, and the list starts at 22 and ends 2 pixels above the bottom.
      field->setGeometry(3, 3, width() - 6, simpleFieldHeight_ - 6);
    }
    list_->setGeometry(2, simpleFieldHeight_, width() - 4, height() - simpleFieldHeight_ - 2);
  }
  void PaintSelectedItem() {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The rectangle the style gives to the edit field is where the selected item is drawn.
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    TOwnerDrawState state = odComboBoxEdit;
    // A focused box draws its item as selected and focused.
    if (hasFocus()) state |= odSelected | odFocused;
    if (!isEnabled()) state |= odDisabled;
    QPainter painter(this);
    PainterSurface surface(painter);
    Canvas canvas(surface);
    // currentIndex is -1 when nothing is selected and is passed on as is.
    events_.NativeDrawItem(canvas, currentIndex(), ToRect(field), state);
  }

  ControlEvents& events_;
  TComboBoxStyle style_ = TComboBoxStyle::csDropDown;
  int simpleFieldHeight_ = 0;
  QListView* list_ = nullptr;
  bool listClosed_ = false;
};

// Opens the list below the box, also for lists that cannot be typed into (styles otherwise lay
// those over the box, as tall as all their items). The box of csSimple has no arrow, and its
// edit field lies in the top strip.
class ComboStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // 0 puts the list below the box instead of over it.
    if (hint == SH_ComboBox_Popup) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override {
    const auto* combo = dynamic_cast<const ComboWidget*>(widget);
    // Other controls, and the styles without the fixed list, keep the style's own geometry.
    if (control != CC_ComboBox || combo == nullptr || combo->SimpleFieldHeight() == 0) {
      return QProxyStyle::subControlRect(control, option, sub, widget);
    }
    if (sub == SC_ComboBoxEditField) {
      // Matches the field placement in ComboWidget::Relayout.
      return QRect(3, 3, combo->width() - 6, combo->SimpleFieldHeight() - 6);
    }
    if (sub == SC_ComboBoxFrame) return QRect(0, 0, combo->width(), combo->height());
    // Every other sub-control, the arrow included, gets an empty rectangle, so csSimple shows no
    // arrow.
    return QRect();
  }
};

// Reports the list's opening and closing.
class PopupWatcher : public QObject {
 public:
  explicit PopupWatcher(ControlEvents& events) : events_(events) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The filter sits on the popup window, whose show and hide are the list opening and closing;
    // the events always pass on.
    if (event->type() == QEvent::Show) events_.NativeDroppedDown(true);
    if (event->type() == QEvent::Hide) events_.NativeDroppedDown(false);
    return false;
  }

 private:
  ControlEvents& events_;
};

class QtComboBox : public QtNative<NativeComboBox> {
 public:
  QtComboBox(ControlEvents& events, ComboWidget* combo)
      : QtNative(events, combo, MouseRouting::kPassThrough),
        events_(events),
        combo_(*combo),
        popupWatcher_(events) {
    // Parented to the combo box, so the style is deleted with it.
    auto* style = new ComboStyle;
    style->setParent(combo);
    combo->setStyle(style);
    // Installed on the window that holds the list, the popup, not on the list itself.
    combo->view()->window()->installEventFilter(&popupWatcher_);
    QObject::connect(combo, &QComboBox::activated, combo, [this, &events](int index) {
      // The fixed list is synced first and the pick reported next. It is also reported as accepted
      // when the dropped list has just closed.
      SyncSimpleList();
      events.NativeSelected(index);
      if (combo_.TakeClosedList()) events.NativeSelectionAccepted();
    });
    // Reports every change of the edit field's text with the full new text.
    QObject::connect(combo, &QComboBox::editTextChanged, combo, [&events](const QString& text) {
      events.NativeTextChanged(FromQString(text));
    });
  }

  void AddItem(const std::u16string& item) override {
    // Signals are blocked, so filling the box from code reports no selection or text change.
    const QSignalBlocker quiet(combo_);
    combo_.addItem(ToQString(item));
  }
  void Clear() override {
    const QSignalBlocker quiet(combo_);
    combo_.clear();
  }
  void SetItemIndex(int index) override {
    const QSignalBlocker quiet(combo_);
    combo_.setCurrentIndex(index);
    SyncSimpleList();
  }
  void SetStyle(TComboBoxStyle style) override {
    style_ = style;
    const QSignalBlocker quiet(combo_);
    // Blocked, so switching the edit field on or off reports no text change.
    combo_.setEditable(HasEditField(style));
    ApplyLook();
  }
  void SetDropDownCount(int count) override { combo_.setMaxVisibleItems(count); }
  void SetItemHeight(int height) override {
    itemHeight_ = height;
    ApplyLook();
  }

 private:
  void ApplyLook() {
    // csSimple gets a field six pixels taller than an item, 3 pixels of border above and below.
    // Other styles get 0, which hides the fixed list.
    combo_.SetLook(style_, style_ == TComboBoxStyle::csSimple ? itemHeight_ + 6 : 0);
    // A new delegate each time, since ComboItems holds the style and height fixed.
    auto* items = new ComboItems(events_, style_, itemHeight_, &combo_);
    combo_.setItemDelegate(items);
    if (auto* list = qobject_cast<QListView*>(combo_.view())) {
      // Uniform sizes let the view skip measuring each row, which variable row heights rule out.
      list->setUniformItemSizes(style_ != TComboBoxStyle::csOwnerDrawVariable);
    }
    if (QListView* simple = combo_.SimpleList()) simple->setItemDelegate(items);
    delete items_;  // neither list uses it any more
    items_ = items;
    SyncSimpleList();
  }
  void SyncSimpleList() {
    if (QListView* simple = combo_.SimpleList()) {
      // The fixed list follows the box's current index, so its highlight matches.
      simple->setCurrentIndex(combo_.model()->index(combo_.currentIndex(), 0));
    }
  }

  ControlEvents& events_;
  ComboWidget& combo_;
  PopupWatcher popupWatcher_;
  TComboBoxStyle style_ = TComboBoxStyle::csDropDown;
  int itemHeight_ = 16;
  QPointer<ComboItems> items_;
};

// ---- Memo ----

// A plain-text edit with a 2-pixel sunken border, which reports the paint of its border and of
// its text area to the face after the native paint.
class MemoWidget : public QPlainTextEdit {
 public:
  MemoWidget(ControlEvents& events, QWidget* parent) : QPlainTextEdit(parent), events_(events) {
    // Panel with Sunken and a line width of 2 gives the 2-pixel sunken border.
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
  }

  bool copyCut = true;

 protected:
  bool event(QEvent* event) override {
    // With copy and cut off, both the shortcut check and the key press are accepted and dropped,
    // so neither the editor nor an application shortcut acts on them.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (!copyCut && (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut))) {
        event->accept();
        return true;
      }
    }
    const bool handled = QPlainTextEdit::event(event);
    // The border is painted in this event rather than in paintEvent, which paints only the
    // viewport; the face's border paint follows the native one.
    if (event->type() == QEvent::Paint) {
      PaintWith(*this, &ControlEvents::NativeNonClientPaint, events_);
    }
    return handled;
  }

  void paintEvent(QPaintEvent* event) override {
    QPlainTextEdit::paintEvent(event);
    // The face paints on the viewport, where the text is.
    PaintWith(*viewport(), &ControlEvents::NativePaint, events_);
  }

  void resizeEvent(QResizeEvent* event) override {
    QPlainTextEdit::resizeEvent(event);
    // Reports the viewport size, the area inside the border and scroll bars.
    events_.NativeResized(viewport()->width(), viewport()->height());
  }

  // Every way text leaves the memo goes through here: copy, cut, a drag, and the primary
  // selection that merely selecting text fills on X11. With copy and cut off none of them
  // carries the text.
  QMimeData* createMimeDataFromSelection() const override {
    // An empty mime object carries no text, so copy, cut, drag and selection all yield nothing.
    if (!copyCut) return new QMimeData;
    return QPlainTextEdit::createMimeDataFromSelection();
  }

  void contextMenuEvent(QContextMenuEvent* event) override {
    // The menu is owned here and deleted once exec returns.
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    if (!copyCut) {
      for (QAction* action : menu->actions()) {
        const QString name = action->objectName();
        // Copy and cut are found by their action object names.
        if (name == "edit-copy" || name == "edit-cut") action->setEnabled(false);
      }
    }
    menu->exec(event->globalPos());
  }

 private:
  ControlEvents& events_;
};

class QtMemo : public QtNative<NativeMemo> {
 public:
  QtMemo(ControlEvents& events, MemoWidget* edit)
      : QtNative(events, edit, MouseRouting::kPassThrough), edit_(*edit) {
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [&events, edit] {
      // Every text change not blocked, the user's or from code, reports the whole plain text.
      events.NativeTextChanged(FromQString(edit->toPlainText()));
    });
  }

  void SetLines(const std::u16string& text) override {
    // Blocked, so setting the lines from code reports no change back.
    const QSignalBlocker quiet(edit_);
    edit_.setPlainText(ToQString(text));
  }
  void SetReadOnly(bool readOnly) override { edit_.setReadOnly(readOnly); }
  void SetScrollBars(bool vertical, bool horizontal) override {
    // Scroll bars are either always shown or never; there is no as-needed mode.
    edit_.setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    edit_.setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // Lines wrap at the edge unless there is a horizontal scroll bar to reach them.
    edit_.setLineWrapMode(horizontal ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
  }
  void SetCopyCutEnabled(bool enabled) override { edit_.copyCut = enabled; }
  Size ClientSize() const override {
    // The viewport size, excluding the border and scroll bars.
    return Size{edit_.viewport()->width(), edit_.viewport()->height()};
  }
  void SetColor(TColor color) override {
    QPalette palette = edit_.palette();
    // Base is the edit area's colour, as opposed to Window.
    palette.setColor(QPalette::Base, ToQColor(color));
    edit_.setPalette(palette);
  }
  void Invalidate() override {
    // Both the widget (border) and the viewport (text) are updated, since each paints separately.
    edit_.update();
    edit_.viewport()->update();
  }
  void Repaint() override {
    edit_.repaint();
    edit_.viewport()->repaint();
  }

 private:
  MemoWidget& edit_;
};

// ---- Edit ----

// A line edit that reports the paint of its border to the face after the native paint.
class EditWidget : public QLineEdit {
 public:
  EditWidget(ControlEvents& events, QWidget* parent) : QLineEdit(parent), events_(events) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    QLineEdit::paintEvent(event);
    PaintWith(*this, &ControlEvents::NativeNonClientPaint, events_);
  }

 private:
  ControlEvents& events_;
};

class QtEdit : public QtNative<NativeEdit> {
 public:
  QtEdit(ControlEvents& events, EditWidget* edit)
      : QtNative(events, edit, MouseRouting::kPassThrough), edit_(*edit) {
    // Only the user's edits: setText raises textChanged but not textEdited.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [&events](const QString& text) {
      events.NativeTextChanged(FromQString(text));
    });
  }

  void SetText(const std::u16string& text) override { edit_.setText(ToQString(text)); }
  void SetPassword(bool password) override {
    edit_.setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
  }
  void SetColor(TColor color) override {
    QPalette palette = edit_.palette();
    palette.setColor(QPalette::Base, ToQColor(color));
    edit_.setPalette(palette);
  }

 private:
  EditWidget& edit_;
};

// ---- Button ----

class QtButton : public QtNative<NativeControl> {
 public:
  QtButton(ControlEvents& events, QPushButton* button)
      : QtNative(events, button, MouseRouting::kPassThrough), button_(*button) {
    // Reports a click whether it came from the mouse or the keyboard.
    QObject::connect(button, &QPushButton::clicked, button, [&events] { events.NativeClicked(); });
  }
  void SetText(const std::u16string& text) override { button_.setText(ToQString(text)); }

 private:
  QPushButton& button_;
};

// ---- CustomControl ----

class PaintedWidget : public QWidget {
 public:
  PaintedWidget(ControlEvents& events, QWidget* parent) : QWidget(parent), events_(events) {}

 protected:
  // The face paints the whole widget; nothing native is drawn first.
  void paintEvent(QPaintEvent*) override { PaintWith(*this, &ControlEvents::NativePaint, events_); }

 private:
  ControlEvents& events_;
};

class QtCustomControl : public QtNative<NativeControl> {
 public:
  // A windowed control keeps its mouse events, as its own window would.
  QtCustomControl(ControlEvents& events, PaintedWidget* widget, bool focusable)
      : QtNative(events, widget, MouseRouting::kConsume) {
    // Recorded on the wrapper and as the widget's focus policy; StrongFocus takes focus both by
    // Tab and by click.
    SetFocusable(focusable);
    widget->setFocusPolicy(focusable ? Qt::StrongFocus : Qt::NoFocus);
  }
};

// ---- ProgressBar ----

// A progress bar that repaints at most about sixty times a second. The native bar repaints
// synchronously whenever its value changes, which during a download would cost more than the
// transfer itself. A value held back is shown when the interval has passed, so the bar never
// stays behind.
class ThrottledProgressBar : public QProgressBar {
 public:
  explicit ThrottledProgressBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    holdBack_.setSingleShot(true);
    QObject::connect(&holdBack_, &QTimer::timeout, this, [this] { ShowPending(); });
  }

  void ShowValue(int value, bool immediately) {
    // The newest value always replaces a held one, so only the latest is ever shown.
    pending_ = value;
    const auto since = std::chrono::steady_clock::now() - lastShown_;
    // Shown now when asked for, or when 16 ms have passed since the last show; otherwise one timer
    // is set for the rest of the interval. A value 10 ms after a show waits 6 ms, and values
    // arriving meanwhile only replace pending_.
    if (immediately || since >= kInterval) {
      ShowPending();
    } else if (!holdBack_.isActive()) {
      holdBack_.start(std::chrono::duration_cast<std::chrono::milliseconds>(kInterval - since));
    }
  }

  int Pending() const { return pending_; }

 private:
  static constexpr std::chrono::milliseconds kInterval{16};

  void ShowPending() {
    // Stops a waiting timer, so a value shown early is not shown again.
    holdBack_.stop();
    lastShown_ = std::chrono::steady_clock::now();
    setValue(pending_);
  }

  QTimer holdBack_;
  // The default time point lies far before now, so the first value is shown at once.
  std::chrono::steady_clock::time_point lastShown_{};
  int pending_ = 0;
};

class QtProgressBar : public QtNative<NativeProgressBar> {
 public:
  QtProgressBar(ControlEvents& events, ThrottledProgressBar* bar)
      : QtNative(events, bar, MouseRouting::kPassThrough), bar_(*bar) {}

  void SetRange(int min, int max) override {
    min_ = min;
    max_ = max;
    // While busy the range is only recorded; SetBusy(false) applies it.
    if (!busy_) bar_.setRange(min, max);
  }
  void SetPosition(int position, bool immediately) override {
    // Positions go through the throttle even while busy and stay pending.
    bar_.ShowValue(position, immediately);
  }
  void SetBusy(bool busy) override {
    busy_ = busy;
    // An empty range is the native bar's busy indicator.
    if (busy) {
      bar_.setRange(0, 0);
    } else {
      bar_.setRange(min_, max_);
      // Shows the last requested position at once on the restored range.
      bar_.ShowValue(bar_.Pending(), true);
    }
  }

 private:
  ThrottledProgressBar& bar_;
  int min_ = 0;
  int max_ = 100;
  bool busy_ = false;
};

// ---- Bitmap ----

class QtBitmap : public NativeBitmap {
 public:
  QtBitmap(int width, int height) : image_(width, height, QImage::Format_RGB32) {
    // A new bitmap starts white.
    image_.fill(Qt::white);
  }

  void FillRect(const Rect& rect, std::uint32_t rgb) override {
    QPainter painter(&image_);
    // A fresh painter per call, so the stored clip is applied again each time.
    ApplyClip(painter);
    PainterSurface(painter).FillRect(rect, rgb);
  }
  void DrawText(int x, int y, std::u16string_view text, const TFont& font,
                std::uint32_t rgb) override {
    QPainter painter(&image_);
    ApplyClip(painter);
    PainterSurface(painter).DrawText(x, y, text, font, rgb);
  }
  Size TextExtent(std::u16string_view text, const TFont& font) override {
    // Measures from the font alone, without a painter.
    const QFontMetrics metrics(ToQFont(font));
    return Size{metrics.horizontalAdvance(ToQString(text)), metrics.height()};
  }
  void SetClip(const std::optional<Rect>& clip) override { clip_ = clip; }

  std::uint32_t Pixel(int x, int y) const override {
    // Points outside the image read as 0.
    if (!image_.rect().contains(x, y)) return 0;
    const QRgb pixel = image_.pixel(x, y);
    // Repacked through RGB, so the result has the face's colour layout rather than Qt's.
    return static_cast<std::uint32_t>(RGB(qRed(pixel), qGreen(pixel), qBlue(pixel)));
  }
  bool SavePng(const std::string& path) const override {
    return image_.save(QString::fromStdString(path), "PNG");
  }

 private:
  void ApplyClip(QPainter& painter) const {
    if (clip_) PainterSurface(painter).SetClip(clip_);
  }

  QImage image_;
  std::optional<Rect> clip_;
};

}  // namespace

namespace backend {

std::unique_ptr<NativeControl> CreateLabel(ControlEvents& events, NativeControl& parent) {
  // Each widget is created as a child of the parent control's client widget.
  return std::make_unique<QtLabel>(events, new QLabel(ClientWidgetOf(parent)));
}

std::unique_ptr<NativePanel> CreatePanel(ControlEvents& events, NativeControl& parent) {
  return std::make_unique<QtPanel>(events, new QFrame(ClientWidgetOf(parent)));
}

std::unique_ptr<NativeImage> CreateImage(ControlEvents& events, NativeControl& parent) {
  return std::make_unique<QtImage>(events, new QLabel(ClientWidgetOf(parent)));
}

std::unique_ptr<NativeComboBox> CreateComboBox(ControlEvents& events, NativeControl& parent) {
  return std::make_unique<QtComboBox>(events, new ComboWidget(events, ClientWidgetOf(parent)));
}

std::unique_ptr<NativeMemo> CreateMemo(ControlEvents& events, NativeControl& parent) {
  return std::make_unique<QtMemo>(events, new MemoWidget(events, ClientWidgetOf(parent)));
}

std::unique_ptr<NativeEdit> CreateEdit(ControlEvents& events, NativeControl& parent) {
  return std::make_unique<QtEdit>(events, new EditWidget(events, ClientWidgetOf(parent)));
}

std::unique_ptr<NativeControl> CreateButton(ControlEvents& events, NativeControl& parent) {
  return std::make_unique<QtButton>(events, new QPushButton(ClientWidgetOf(parent)));
}

std::unique_ptr<NativeControl> CreateCustomControl(ControlEvents& events, NativeControl& parent,
                                                   bool focusable) {
  return std::make_unique<QtCustomControl>(
      events, new PaintedWidget(events, ClientWidgetOf(parent)), focusable);
}

std::unique_ptr<NativeProgressBar> CreateProgressBar(ControlEvents& events, NativeControl& parent) {
  return std::make_unique<QtProgressBar>(events, new ThrottledProgressBar(ClientWidgetOf(parent)));
}

std::unique_ptr<NativeBitmap> CreateBitmap(int width, int height) {
  return std::make_unique<QtBitmap>(width, height);
}

void SetTabOrder(const std::vector<NativeControl*>& ordered) {
  // Chains neighbours pairwise; fewer than two controls leave the order as it is.
  for (std::size_t i = 1; i < ordered.size(); ++i) {
    QWidget::setTabOrder(QtWidgetsOf(*ordered[i - 1]).Widget(), QtWidgetsOf(*ordered[i]).Widget());
  }
}

int ScrollThumbWidth() {
  // The width of a scroll bar in the application's current style.
  return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

}  // namespace backend

}  // namespace lumora::platform
