// Qt implementation of the application object and the desktop services.
#include "platform/application.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFont>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <stdexcept>

#include "platform/create_params.h"
#include "platform/form.h"
#include "platform/qt/native.h"

namespace lumora::platform {

namespace {

Application* theApplication = nullptr;

// The Song-style faces that stand in for the Windows face of that name.
void SubstituteSongFace() {
  const QStringList songFaces{"AR PL UMing CN", "Noto Serif CJK SC", "Noto Sans CJK SC"};
  QFont::insertSubstitutions(QString::fromUtf8("宋体"), songFaces);
  QFont::insertSubstitutions("SimSun", songFaces);
}

class QtMessageBoxes : public MessageBoxes {
 public:
  int Show(const std::u16string& text, const std::u16string& caption, unsigned flags) override {
    QMessageBox box(IconFor(flags), ToQString(caption), ToQString(text));
    // Texts can carry what a server sent; they are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    std::vector<std::pair<QPushButton*, int>> buttons;
    for (int id : ButtonsFor(flags)) buttons.emplace_back(box.addButton(StandardButtonFor(id)), id);
    const std::size_t defaultIndex = (flags & 0x300) >> 8;
    if (defaultIndex < buttons.size()) box.setDefaultButton(buttons[defaultIndex].first);
    box.exec();
    for (auto [button, id] : buttons) {
      if (box.clickedButton() == button) return id;
    }
    return buttons.size() == 1 ? buttons.front().second : IDCANCEL;
  }

 private:
  static QMessageBox::Icon IconFor(unsigned flags) {
    switch (flags & 0xF0) {
      case MB_ICONERROR:
        return QMessageBox::Critical;
      case MB_ICONQUESTION:
        return QMessageBox::Question;
      case MB_ICONWARNING:
        return QMessageBox::Warning;
      case MB_ICONINFORMATION:
        return QMessageBox::Information;
      default:
        return QMessageBox::NoIcon;
    }
  }

  static std::vector<int> ButtonsFor(unsigned flags) {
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

  static QMessageBox::StandardButton StandardButtonFor(int id) {
    switch (id) {
      case IDYES:
        return QMessageBox::Yes;
      case IDNO:
        return QMessageBox::No;
      case IDCANCEL:
        return QMessageBox::Cancel;
      default:
        return QMessageBox::Ok;
    }
  }
};

class QtShell : public Shell {
 public:
  void Open(const std::string& path) override {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  }
};

}  // namespace

struct Application::Native {
  std::unique_ptr<QApplication> ownApplication;
};

Application::Application(int& argc, char** argv)
    : native_(std::make_unique<Native>()),
      defaultMessageBoxes_(std::make_unique<QtMessageBoxes>()),
      defaultShell_(std::make_unique<QtShell>()),
      defaultDriveMap_(DriveMap::FromEnvironment()),
      messageBoxes_(defaultMessageBoxes_.get()),
      shell_(defaultShell_.get()),
      driveMap_(&defaultDriveMap_) {
  if (theApplication != nullptr) throw std::logic_error("The application object already exists");
  if (QApplication::instance() == nullptr) {
    native_->ownApplication = std::make_unique<QApplication>(argc, argv);
  }
  QApplication::setQuitOnLastWindowClosed(false);
  SubstituteSongFace();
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
  if (mainForm.IsClosed()) return;
  QApplication::exec();
}

void Application::ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Application::Terminate() {
  QCoreApplication::exit(0);
}

void Application::Post(std::function<void()> callback) {
  QTimer::singleShot(0, QCoreApplication::instance(), std::move(callback));
}

int Application::MessageBox(const std::u16string& text, const std::u16string& caption,
                            unsigned flags) {
  return messageBoxes_->Show(text, caption, flags);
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
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
}

TOSVersion OSVersion() {
  return TOSVersion{10, 0};
}

}  // namespace lumora::platform
