// Access to the Qt widgets behind controls, for code that already depends on Qt.
#pragma once

#include <QWidget>

#include "platform/controls.h"

namespace lumora::platform {

// The widget that shows the control (the top-level window for a form).
QWidget* WidgetOf(const Control& control);
// The widget a form's or container's child controls live in.
QWidget* ClientOf(const Control& control);

}  // namespace lumora::platform
