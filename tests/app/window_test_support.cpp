/*
 * Swaps the application singleton's message boxes, shell and drive map for the fixture's recording
 * doubles, maps drives C and D into the scratch folder and points XDG_STATE_HOME there; the
 * destructor undoes all of it after destroying the window. CreateWindow waits for the catalogue
 * load that CreateWindowLoading leaves pending.
 */
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>

#include "platform/application.h"

namespace lumora::testing {

WindowServices::WindowServices() {
  platform::Application& application = platform::Application::Instance();
  application.SetMessageBoxes(&boxes_);
  application.SetShell(&shell_);
  drives_.SetDrive('c', scratch_.Drive('c'));
  drives_.SetDrive('d', scratch_.Drive('d'));
  application.SetDriveMap(&drives_);
  setenv("XDG_STATE_HOME", scratch_.Path("state").c_str(), 1);
}

WindowServices::~WindowServices() {
  form_.reset();
  platform::Application& application = platform::Application::Instance();
  application.SetMessageBoxes(nullptr);
  application.SetShell(nullptr);
  application.SetDriveMap(nullptr);
  application.SetMainForm(nullptr);
  unsetenv("LUMORA_CATALOGUE_HOST");
  unsetenv("XDG_STATE_HOME");
}

app::TfrmMain& WindowServices::CreateWindowLoading() {
  form_ = std::make_unique<app::TfrmMain>();
  platform::Application::Instance().SetMainForm(form_.get());
  return *form_;
}

app::TfrmMain& WindowServices::CreateWindow() {
  app::TfrmMain& form = CreateWindowLoading();
  // Processes events for up to 30 seconds; a timeout fails the test but the form is still
  // returned.
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.CatalogueLoaded(); }, 30000));
  return form;
}

}  // namespace lumora::testing
