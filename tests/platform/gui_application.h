// The one application object of a GUI test process, on Qt's offscreen platform.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include "platform/application.h"

namespace lumora::testing {

inline platform::Application& GuiApplication() {
  static int argc = 1;
  static char name[] = "lumora-test";
  static char* argv[] = {name, nullptr};
  static platform::Application* application = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new platform::Application(argc, argv);
  }();
  return *application;
}

// A base for fixtures whose members are controls: it makes the application exist first.
struct WithGuiApplication {
  WithGuiApplication() { GuiApplication(); }
};

}  // namespace lumora::testing
