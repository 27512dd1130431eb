// The Qt side of the controls: the widgets that show them, the bridge that turns widget events
// into ControlEvents, and the painter-backed surface a canvas draws on.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/colors.h"

namespace lumora::platform {

inline QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::u16string FromQString(const QString& text) {
  return text.toStdU16String();
}
inline QColor ToQColor(std::uint32_t rgb) {
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}
inline QColor ToQColor(TColor color) {
  return ToQColor(ColorToRGB(color));
}
QFont ToQFont(const TFont& font);

// Sets the widget's background colour and lets Qt fill it.
void FillBackground(QWidget& widget, TColor color);

// A canvas surface over a painter that is active for the surface's lifetime.
class PainterSurface : public PaintSurface {
 public:
  explicit PainterSurface(QPainter& painter) : painter_(painter) {}
  void FillRect(const Rect& rect, std::uint32_t rgb) override;
  void DrawText(int x, int y, std::u16string_view text, const TFont& font,
                std::uint32_t rgb) override;
  Size TextExtent(std::u16string_view text, const TFont& font) override;
  void SetClip(const std::optional<Rect>& clip) override;

 private:
  QPainter& painter_;
};

// Paints the control's face-drawn part on a widget (or a part of one) with a canvas.
void PaintWith(QWidget& device, void (ControlEvents::*paint)(Canvas&), ControlEvents& events);

enum class MouseRouting {
  // Mouse events end at the control, as they do for windowless controls (labels, images,
  // panels); they do not reach the parent.
  kConsume,
  // The native control keeps its own mouse handling.
  kPassThrough,
};

// Reports a widget's mouse, focus and key events to the face.
class EventBridge : public QObject {
 public:
  EventBridge(ControlEvents& events, MouseRouting routing);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Key(QEvent& event);

  ControlEvents& events_;
  MouseRouting routing_;
};

// What every Qt native control holds: the widget that shows it and the one its children live in.
class QtWidgets {
 public:
  QtWidgets(QWidget* widget, QWidget* client) : widget_(widget), client_(client) {}
  virtual ~QtWidgets();
  QWidget* Widget() const { return widget_.data(); }
  QWidget* Client() const { return client_.data(); }

 private:
  QPointer<QWidget> widget_;
  QPointer<QWidget> client_;
};

QtWidgets& QtWidgetsOf(NativeControl& native);
// Called once the window manager has taken over a move: the release that ends it never reaches
// the application.
void ForgetLeftPress();
QWidget* ClientWidgetOf(NativeControl& native);

// The NativeControl operations every widget shares.
template <typename Interface>
class QtNative : public Interface, public QtWidgets {
 public:
  QtNative(ControlEvents& events, QWidget* widget, MouseRouting routing, QWidget* client = nullptr)
      : QtWidgets(widget, client != nullptr ? client : widget),
        bridge_(std::make_unique<EventBridge>(events, routing)),
        focusable_(routing == MouseRouting::kPassThrough) {
    widget->setMouseTracking(true);
    widget->installEventFilter(bridge_.get());
  }

  void SetBounds(const Rect& b) override {
    Widget()->setGeometry(b.Left, b.Top, b.Width(), b.Height());
  }
  void SetVisible(bool visible) override { Widget()->setVisible(visible); }
  bool Showing() const override { return Widget()->isVisible(); }
  void SetEnabled(bool enabled) override { Widget()->setEnabled(enabled); }
  void SetFocus() override { Widget()->setFocus(Qt::OtherFocusReason); }
  bool Focused() const override {
    return Widget()->hasFocus() || Widget()->window()->focusWidget() == Widget();
  }
  void SetTabStop(bool tabStop) override {
    if (focusable_) Widget()->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
  }
  void SetHint(const std::u16string& hint) override { Widget()->setToolTip(ToQString(hint)); }
  void SetText(const std::u16string&) override { Widget()->update(); }
  void SetColor(TColor) override { Widget()->update(); }
  void Invalidate() override { Widget()->update(); }
  void Repaint() override { Widget()->repaint(); }

 protected:
  void SetFocusable(bool focusable) { focusable_ = focusable; }

 private:
  std::unique_ptr<EventBridge> bridge_;
  bool focusable_;
};

}  // namespace lumora::platform
