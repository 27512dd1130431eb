// The Qt side of a control: the widget that shows it and the bridge that turns widget events
// into the control's events.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/controls.h"

namespace lumora::platform {

enum class MouseRouting {
  // Mouse events end at the control, as they do for windowless controls (labels, images,
  // panels); they do not reach the parent.
  kConsume,
  // The native control keeps its own mouse handling.
  kPassThrough,
};

class EventBridge : public QObject {
 public:
  EventBridge(Control& control, MouseRouting routing);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Control& control_;
  MouseRouting routing_;
  bool pressed_ = false;
};

struct Control::Native {
  Native(QWidget* widget, QWidget* client, MouseRouting routing);
  ~Native();

  QPointer<QWidget> widget;
  // The widget that child controls are placed in.
  QPointer<QWidget> client;
  MouseRouting routing;
  std::unique_ptr<EventBridge> bridge;
};

// Makes the native side for a widget created under the given parent control.
std::unique_ptr<Control::Native> MakeNative(QWidget* widget, MouseRouting routing);

QWidget* ClientWidgetOf(Control& parent);

inline QString ToQString(const std::u16string& text) {
  return QString::fromStdU16String(text);
}
inline std::u16string FromQString(const QString& text) {
  return text.toStdU16String();
}

}  // namespace lumora::platform
