// The application's services replaced for tests of the main window: message boxes answered from
// a script, a shell that records what it opens, drives C and D in a scratch folder and the user's
// state there too. A test fixture derives from it; the window made here is destroyed before the
// services are put back.
#pragma once

#include <memory>

#include "app/main_form.h"
#include "app_test_support.h"
#include "platform/drive_map.h"

namespace lumora::testing {

class WindowServices {
 public:
  WindowServices();
  ~WindowServices();
  WindowServices(const WindowServices&) = delete;
  WindowServices& operator=(const WindowServices&) = delete;

 protected:
  // A new main window whose catalogue load is still to run from the message loop.
  app::TfrmMain& CreateWindowLoading();
  // A new main window whose catalogue load has ended.
  app::TfrmMain& CreateWindow();

  Scratch scratch_;
  RecordingMessageBoxes boxes_;
  RecordingShell shell_;
  platform::DriveMap drives_;
  std::unique_ptr<app::TfrmMain> form_;
};

}  // namespace lumora::testing
