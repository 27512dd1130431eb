/*
 * Implements the single application object on top of a backend NativeApplication, with default
 * message-box and shell services. The constructor refuses a second object and publishes itself
 * through a file-level pointer that Instance and Exists read and the destructor clears. The loop,
 * pumping and posting calls forward to the native application. The service setters swap in
 * borrowed replacements and fall back to the owned defaults.
 */
#include "platform/application.h"

#include <stdexcept>
#include <vector>

#include "platform/form.h"

namespace lumora::platform {

namespace {

Application* theApplication = nullptr;

// Message boxes shown by the backend, with the buttons, icon and default the flags ask for.
class SystemMessageBoxes : public MessageBoxes {
 public:
  int Show(const std::u16string& text, const std::u16string& caption, unsigned flags) override {
    const std::vector<int> buttons = ButtonsFor(flags);
    // Bits 8 and 9 pick the default button by position. Flags 0x100 gives 1, the second button; a
    // position past the buttons (0x100 with OK only) falls back to the first.
    const std::size_t defaultButton = (flags & 0x300) >> 8;
    const auto pressed = backend::ShowMessageBox(
        text, caption, IconFor(flags), buttons, defaultButton < buttons.size() ? defaultButton : 0);
    // The backend answers with a position, which is mapped back to its button identifier here; an
    // out-of-range position is treated like closing the box.
    if (pressed && *pressed < buttons.size()) return buttons[*pressed];
    // Closing the box without a button answers Cancel, or the only button there is.
    return buttons.size() == 1 ? buttons.front() : IDCANCEL;
  }

 private:
  static backend::BoxIcon IconFor(unsigned flags) {
    // Flags whose icon bits match none of the cases show no icon.
    switch (flags & 0xF0) {
      case MB_ICONERROR:
        return backend::BoxIcon::kError;
      case MB_ICONQUESTION:
        return backend::BoxIcon::kQuestion;
      case MB_ICONWARNING:
        return backend::BoxIcon::kWarning;
      case MB_ICONINFORMATION:
        return backend::BoxIcon::kInformation;
      default:
        return backend::BoxIcon::kNone;
    }
  }

  static std::vector<int> ButtonsFor(unsigned flags) {
    // Any button code not listed here gives a lone OK button.
    switch (flags & 0x0F) {
      case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
      case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
      case MB_YESNO:
        return {IDYES, IDNO};
      default:
        return {IDOK};
    }
  }
};

class SystemShell : public Shell {
 public:
  bool Open(const std::string& path) override { return backend::OpenWithShell(path); }
};

}  // namespace

Application::Application(int& argc, char** argv)
    : defaultMessageBoxes_(std::make_unique<SystemMessageBoxes>()),
      defaultShell_(std::make_unique<SystemShell>()),
      defaultDriveMap_(DriveMap::FromEnvironment()),
      messageBoxes_(defaultMessageBoxes_.get()),
      shell_(defaultShell_.get()),
      driveMap_(&defaultDriveMap_) {
  // The check runs before the backend is created, so a second object never starts a second native
  // application.
  if (theApplication != nullptr) throw std::logic_error("The application object already exists");
  native_ = backend::CreateApplication(argc, argv);
  // The pointer is published only after the backend is created, so a throwing CreateApplication
  // leaves no pointer to an unfinished object.
  theApplication = this;
}

Application::~Application() {
  theApplication = nullptr;
}

Application& Application::Instance() {
  if (theApplication == nullptr) throw std::logic_error("The application object does not exist");
  return *theApplication;
}

bool Application::Exists() {
  return theApplication != nullptr;
}

void Application::Run(Form& mainForm) {
  mainForm_ = &mainForm;
  mainForm.ShowForm();
  // If the form is already closed once shown, this returns without entering the message loop.
  if (mainForm.IsClosed()) return;
  native_->Run();
}

void Application::RunUntilTerminated() {
  native_->Run();
}

void Application::ProcessMessages() {
  native_->ProcessMessages();
}

void Application::HandleMessage() {
  native_->HandleMessage();
}

void Application::Terminate() {
  native_->Terminate();
}

bool Application::ClaimSingleInstance(const std::string& name) {
  // The callback reads mainForm_ only when a later start arrives, so a main form set after the
  // claim is the one brought forward. The claim lasts as long as instanceClaim_ holds it.
  instanceClaim_ = backend::ClaimInstance(name, [this] {
    if (mainForm_ != nullptr) mainForm_->BringToFront();
  });
  return instanceClaim_ != nullptr;
}

void Application::Post(std::function<void()> callback) {
  native_->Post(std::move(callback));
}

int Application::MessageBox(const std::u16string& text, const std::u16string& caption,
                            unsigned flags) {
  return messageBoxes_->Show(text, caption, flags);
}

bool Application::Active() const {
  return backend::ApplicationActive();
}

void Application::SetMessageBoxes(MessageBoxes* boxes) {
  messageBoxes_ = boxes != nullptr ? boxes : defaultMessageBoxes_.get();
}

void Application::SetShell(Shell* shell) {
  shell_ = shell != nullptr ? shell : defaultShell_.get();
}

void Application::SetDriveMap(DriveMap* map) {
  driveMap_ = map != nullptr ? map : &defaultDriveMap_;
}

void ReleaseCapture() {
  backend::ReleaseCapture();
}

int ScrollThumbWidth() {
  return backend::ScrollThumbWidth();
}

TOSVersion OSVersion() {
  return backend::OSVersion();
}

}  // namespace lumora::platform
