// The one application object of a GUI test process. With the Qt backend its windows go to the
// offscreen platform unless QT_QPA_PLATFORM says otherwise; other backends ignore the variable.
#pragma once

#include <cstdlib>

#include "platform/application.h"

namespace lumora::testing {

inline platform::Application& GuiApplication() {
  static int argc = 1;
  static char name[] = "lumora-test";
  static char* argv[] = {name, nullptr};
  static platform::Application* application = [] {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (chosen == nullptr || *chosen == '\0') {
#ifdef _WIN32
      _putenv_s("QT_QPA_PLATFORM", "offscreen");
#else
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
    }
    return new platform::Application(argc, argv);
  }();
  return *application;
}

// A base for fixtures whose members are controls: it makes the application exist first.
struct WithGuiApplication {
  WithGuiApplication() { GuiApplication(); }
};

}  // namespace lumora::testing
