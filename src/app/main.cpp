// Program entry: the application object, the main window and the message loop.
#include <exception>

#include "app/automation.h"
#include "app/main_form.h"
#include "platform/application.h"

int main(int argc, char** argv) {
  lumora::platform::Application application(argc, argv);
  lumora::app::Automation automation(application);
  lumora::app::TfrmMain frmMain;
  application.SetMainForm(&frmMain);
  automation.Attach(frmMain);
  application.Run(frmMain);
  return 0;
}
