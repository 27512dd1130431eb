// Qt application object and desktop services.
#include <QApplication>
#include <QDesktopServices>
#include <QFont>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWidget>

#include "platform/message_box.h"
#include "platform/qt/native.h"

namespace lumora::platform {

namespace {

// The Song-style faces that stand in for the Windows face of that name.
void SubstituteSongFace() {
  const QStringList songFaces{"AR PL UMing CN", "Noto Serif CJK SC", "Noto Sans CJK SC"};
  QFont::insertSubstitutions(QString::fromUtf8("宋体"), songFaces);
  QFont::insertSubstitutions("SimSun", songFaces);
}

// The toolkit's own texts (the standard buttons of message boxes) in the language of the user
// interface.
void InstallChineseTexts() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (translator->load("qtbase_zh_CN", folder)) {
    QCoreApplication::installTranslator(translator);
  } else {
    qWarning("qtbase_zh_CN.qm not found in %s: standard buttons keep their English texts",
             qPrintable(folder));
  }
}

// A move run by the window manager takes the left button's release for itself: the toolkit
// never sees it and goes on reporting the button down, so every later mouse move would seem to
// drag. What counts is a left press that the application saw since the last such move.
bool leftPressSeen = false;

class LeftPressWatcher : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) {
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        leftPressSeen = type == QEvent::MouseButtonPress;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

class QtApplication : public NativeApplication {
 public:
  QtApplication(int& argc, char** argv) {
    if (QApplication::instance() == nullptr) own_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SubstituteSongFace();
    InstallChineseTexts();
    QCoreApplication::instance()->installEventFilter(&leftPressWatcher_);
  }
  ~QtApplication() override {
    if (QCoreApplication::instance() != nullptr) {
      QCoreApplication::instance()->removeEventFilter(&leftPressWatcher_);
    }
  }

  void Run() override { QApplication::exec(); }
  void ProcessMessages() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
  void HandleMessage() override {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  void Terminate() override { QCoreApplication::exit(0); }
  void Post(std::function<void()> callback) override {
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(callback));
  }

 private:
  std::unique_ptr<QApplication> own_;
  LeftPressWatcher leftPressWatcher_;
};

QMessageBox::Icon QtIconFor(backend::BoxIcon icon) {
  switch (icon) {
    case backend::BoxIcon::kError:
      return QMessageBox::Critical;
    case backend::BoxIcon::kQuestion:
      return QMessageBox::Question;
    case backend::BoxIcon::kWarning:
      return QMessageBox::Warning;
    case backend::BoxIcon::kInformation:
      return QMessageBox::Information;
    case backend::BoxIcon::kNone:
      break;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButton StandardButtonFor(int id) {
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

}  // namespace

void ForgetLeftPress() {
  leftPressSeen = false;
}

namespace backend {

std::unique_ptr<NativeApplication> CreateApplication(int& argc, char** argv) {
  return std::make_unique<QtApplication>(argc, argv);
}

std::optional<std::size_t> ShowMessageBox(const std::u16string& text, const std::u16string& caption,
                                          BoxIcon icon, const std::vector<int>& buttons,
                                          std::size_t defaultButton) {
  QMessageBox box(QtIconFor(icon), ToQString(caption), ToQString(text));
  // Texts can carry what a server sent; they are shown as they are, never as markup.
  box.setTextFormat(Qt::PlainText);
  std::vector<QPushButton*> shown;
  for (int id : buttons) shown.push_back(box.addButton(StandardButtonFor(id)));
  if (defaultButton < shown.size()) box.setDefaultButton(shown[defaultButton]);
  box.exec();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (box.clickedButton() == shown[i]) return i;
  }
  return std::nullopt;
}

bool OpenWithShell(const std::string& path) {
  const QString file = QString::fromStdString(path);
  // The desktop would hand a Windows program to a handler that is not there and still report
  // success; only a system that runs Windows programs can open one.
  if (file.endsWith(".exe", Qt::CaseInsensitive) &&
      QStandardPaths::findExecutable("wine").isEmpty()) {
    return false;
  }
  return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void ReleaseCapture() {
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
}

bool ApplicationActive() {
  return QApplication::activeWindow() != nullptr;
}

bool LeftButtonDown() {
  return leftPressSeen && (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
}

Rect WorkArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return Rect{};
  const QRect area = screen->availableGeometry();
  return Bounds(area.x(), area.y(), area.width(), area.height());
}

TOSVersion OSVersion() {
  return TOSVersion{10, 0};
}

// The toolkit's palettes do not name the desktop's system colours: the classic scheme stands in.
std::uint32_t SystemColorRGB(int index) {
  return ClassicSystemColor(index);
}

}  // namespace backend

}  // namespace lumora::platform
