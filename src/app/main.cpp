// Program entry: the application object, the main window and the message loop.
#include <exception>

#include "app/automation.h"
#include "app/main_form.h"
#include "app/unattended_install.h"
#include "platform/application.h"

int main(int argc, char** argv) {
  // Options ask for an install without a person; without them the window opens as always.
  if (argc > 1) return lumora::app::RunFromCommandLine(argc, argv);
  lumora::platform::Application application(argc, argv);
  lumora::app::Automation automation(application);
  lumora::app::TfrmMain frmMain;
  application.SetMainForm(&frmMain);
  automation.Attach(frmMain);
  application.Run(frmMain);
  return 0;
}
