// The application object: the message loop, message pumping and the platform services.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/drive_map.h"
#include "platform/message_box.h"
#include "platform/shell.h"

namespace lumora::platform {

class Form;

class Application {
 public:
  // One per process; argc and argv must outlive it.
  Application(int& argc, char** argv);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  static Application& Instance();
  static bool Exists();

  // Shows the main form and runs the message loop until that form closes.
  void Run(Form& mainForm);
  Form* MainForm() const { return mainForm_; }
  void SetMainForm(Form* form) { mainForm_ = form; }
  // Runs the message loop, with no form shown for it, until Terminate.
  void RunUntilTerminated();
  // Handles every pending window message once, then returns.
  void ProcessMessages();
  // Waits for the next window message or posted callback, then handles every pending one.
  void HandleMessage();
  // Ends the message loop.
  void Terminate();
  // Runs the callback from the message loop once it is idle.
  void Post(std::function<void()> callback);

  // Makes this process the one running copy of the program called name in the desktop session.
  // False when another copy runs: it has been asked to bring its main form to the front, and
  // this one should end. While the claim is held, a later start brings this main form forward.
  bool ClaimSingleInstance(const std::string& name);

  int MessageBox(const std::u16string& text, const std::u16string& caption, unsigned flags);
  // Whether one of the program's windows is the active window of the desktop.
  bool Active() const;

  // The services in use. Replacements are borrowed; passing nullptr restores the default.
  MessageBoxes& CurrentMessageBoxes() const { return *messageBoxes_; }
  Shell& CurrentShell() const { return *shell_; }
  DriveMap& CurrentDriveMap() { return *driveMap_; }
  void SetMessageBoxes(MessageBoxes* boxes);
  void SetShell(Shell* shell);
  void SetDriveMap(DriveMap* map);

 private:
  std::unique_ptr<NativeApplication> native_;
  std::unique_ptr<MessageBoxes> defaultMessageBoxes_;
  std::unique_ptr<Shell> defaultShell_;
  DriveMap defaultDriveMap_;
  MessageBoxes* messageBoxes_;
  Shell* shell_;
  DriveMap* driveMap_;
  Form* mainForm_ = nullptr;
  std::unique_ptr<InstanceClaim> instanceClaim_;
};

// Releases the mouse capture of whichever control holds it.
void ReleaseCapture();

// The desktop's width of the thumb box of a horizontal scroll bar.
int ScrollThumbWidth();

}  // namespace lumora::platform
