// Program entry: the application object, the main window and the message loop.
#include <cstdio>
#include <exception>

#include "app/automation.h"
#include "app/main_form.h"
#include "app/unattended_install.h"
#include "platform/application.h"

int main(int argc, char** argv) {
  // Options ask for an install without a person; without them the window opens as always.
  if (argc > 1) return lumora::app::RunFromCommandLine(argc, argv);
  lumora::platform::Application application(argc, argv);
  // Two windows would download into the same file: a second start hands over to the first.
  if (!application.ClaimSingleInstance("Install")) {
    std::fprintf(stderr, "Install is already running here: its window is brought to the front\n");
    return 0;
  }
  lumora::app::Automation automation(application);
  lumora::app::TfrmMain frmMain;
  application.SetMainForm(&frmMain);
  automation.Attach(frmMain);
  application.Run(frmMain);
  return 0;
}
