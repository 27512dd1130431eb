// Qt implementation of the form: a top-level widget whose client area holds the controls,
// with the frame its creation parameters ask for drawn around it.
#include "platform/form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "platform/application.h"
#include "platform/qt/native.h"

namespace lumora::platform {

namespace {

QColor ToQColor(TColor color) {
  const std::uint32_t rgb = ColorToRGB(color);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

// The top-level window of a form.
class FormWindow : public QWidget {
 public:
  explicit FormWindow(Form& form) : form_(form) {
    client_ = new QWidget(this);
    client_->setObjectName("client");
  }

  QWidget* client() const { return client_; }

  void SetFrame(int width, bool sizing) {
    frame_ = width;
    sizing_ = sizing;
    LayoutClient();
    update();
  }
  int frame() const { return frame_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (frame_ == 0) return;
    QPainter painter(this);
    if (sizing_) {
      painter.fillRect(rect(), ToQColor(clBtnFace));
      painter.setPen(ToQColor(clBtnHighlight));
      painter.drawLine(0, 0, width() - 1, 0);
      painter.drawLine(0, 0, 0, height() - 1);
      painter.setPen(ToQColor(cl3DDkShadow));
      painter.drawLine(0, height() - 1, width() - 1, height() - 1);
      painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
    } else {
      painter.setPen(ToQColor(clWindowFrame));
      painter.drawRect(0, 0, width() - 1, height() - 1);
    }
  }

  void resizeEvent(QResizeEvent*) override { LayoutClient(); }

  void mousePressEvent(QMouseEvent* event) override {
    if (!sizing_ || event->button() != Qt::LeftButton || windowHandle() == nullptr) return;
    const Qt::Edges edges = EdgesAt(event->position().toPoint());
    if (edges) windowHandle()->startSystemResize(edges);
  }

  void closeEvent(QCloseEvent* event) override {
    if (form_.IsClosed()) return;
    if (!form_.CloseQuery()) {
      event->ignore();
      return;
    }
    event->accept();
    form_.MarkClosed();
  }

 private:
  void LayoutClient() {
    client_->setGeometry(frame_, frame_, std::max(0, width() - 2 * frame_),
                         std::max(0, height() - 2 * frame_));
  }

  Qt::Edges EdgesAt(QPoint at) const {
    Qt::Edges edges;
    if (at.x() < frame_) edges |= Qt::LeftEdge;
    if (at.x() >= width() - frame_) edges |= Qt::RightEdge;
    if (at.y() < frame_) edges |= Qt::TopEdge;
    if (at.y() >= height() - frame_) edges |= Qt::BottomEdge;
    return edges;
  }

  Form& form_;
  QWidget* client_;
  int frame_ = 0;
  bool sizing_ = false;
};

FormWindow& WindowOf(const Form& form) {
  return *static_cast<FormWindow*>(form.native().widget.data());
}

// Keeps the form's client size and aligned controls in step with the window.
class ClientResizeWatcher : public QObject {
 public:
  explicit ClientResizeWatcher(std::function<void()> onResize) : onResize_(std::move(onResize)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) onResize_();
    return false;
  }

 private:
  std::function<void()> onResize_;
};

}  // namespace

Form::Form(std::string name, std::string className)
    : Control(nullptr, std::move(name), std::move(className)) {
  auto* window = new FormWindow(*this);
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  Attach(std::make_unique<Native>(window, window->client(), MouseRouting::kPassThrough));
  auto* watcher = new ClientResizeWatcher([this] {
    QWidget* client = native().client;
    clientWidth_ = client->width();
    clientHeight_ = client->height();
    RealignChildren();
  });
  watcher->setParent(window);
  window->client()->installEventFilter(watcher);
  Control::SetVisible(false);
  WindowProc = [this](TMessage& message) { DefaultWindowProc(message); };
}

Form::~Form() = default;

void Form::SetClientSize(int width, int height) {
  clientWidth_ = width;
  clientHeight_ = height;
  FormWindow& window = WindowOf(*this);
  window.resize(width + 2 * window.frame(), height + 2 * window.frame());
  window.client()->resize(width, height);
}

void Form::SetBorderStyle(TFormBorderStyle style) {
  borderStyle_ = style;
}

void Form::SetFont(const TFont& font) {
  font_ = font;
  QFont qfont(ToQString(font.Name));
  // A negative height is the character height without internal leading, in pixels.
  qfont.setPixelSize(font.Height < 0 ? -font.Height : std::max(1, font.Height));
  qfont.setStyleStrategy(QFont::PreferDefault);
  FormWindow& window = WindowOf(*this);
  window.setFont(qfont);
  QPalette palette = window.palette();
  palette.setColor(QPalette::WindowText, ToQColor(font.Color));
  window.setPalette(palette);
}

void Form::SetIcon(const std::string& resourceName) {
  QIcon icon;
  const QDir folder(QString(":/lumora/%1").arg(QString::fromStdString(resourceName)));
  for (const QFileInfo& file : folder.entryInfoList(QDir::Files)) icon.addFile(file.filePath());
  WindowOf(*this).setWindowIcon(icon);
}

void Form::CreateParams(TCreateParams& params) {
  switch (borderStyle_) {
    case TFormBorderStyle::bsNone:
      params.Style = WS_POPUP | WS_SYSMENU;
      break;
    case TFormBorderStyle::bsSingle:
    case TFormBorderStyle::bsSizeable:
      params.Style = WS_SYSMENU;
      break;
  }
}

void Form::CreateHandle() {
  if (handleAllocated_) return;
  TCreateParams params;
  CreateParams(params);
  applied_ = params;
  handleAllocated_ = true;

  FormWindow& window = WindowOf(*this);
  Qt::WindowFlags flags = Qt::Window;
  if (borderStyle_ == TFormBorderStyle::bsNone) {
    flags |= Qt::FramelessWindowHint;
    window.SetFrame(FrameWidth(params), (params.Style & WS_THICKFRAME) != 0);
  }
  if (!(params.WindowClassStyle & CS_DROPSHADOW)) flags |= Qt::NoDropShadowWindowHint;
  window.setWindowFlags(flags);
  SetClientSize(clientWidth_, clientHeight_);
}

void Form::ShowForm() {
  const bool firstShow = !handleAllocated_;
  CreateHandle();
  FormWindow& window = WindowOf(*this);
  if (firstShow && position_ == TPosition::poScreenCenter) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
    }
  }
  closed_ = false;
  Control::SetVisible(true);
}

void Form::Close() {
  if (closed_ || !CloseQuery()) return;
  native().widget->hide();
  MarkClosed();
}

bool Form::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(*this, canClose);
  return canClose;
}

void Form::MarkClosed() {
  closed_ = true;
  Control::SetVisible(false);
  if (Application::Exists() && Application::Instance().MainForm() == this) {
    Application::Instance().Terminate();
  }
}

std::intptr_t Form::Perform(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  TMessage message{msg, wParam, lParam, 0};
  WindowProc(message);
  return message.Result;
}

void Form::DefaultWindowProc(TMessage& message) {
  if (message.Msg != WM_SYSCOMMAND) return;
  switch (message.WParam & 0xFFF0) {
    case SC_MOVE: {
      // The window manager moves the window while the button that started the move is held.
      QWindow* handle = native().widget->windowHandle();
      const bool buttonDown = QGuiApplication::mouseButtons() != Qt::NoButton;
      message.Result = handle != nullptr && buttonDown && handle->startSystemMove() ? 1 : 0;
      break;
    }
    case SC_CLOSE:
      Close();
      break;
  }
}

bool Form::SaveScreenshot(const std::string& path) const {
  return native().widget->grab().save(QString::fromStdString(path), "PNG");
}

void Form::ApplyCaption() {
  native().widget->setWindowTitle(ToQString(Caption()));
}

void Form::ApplyColor() {
  QWidget& window = *native().widget;
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, ToQColor(Color()));
  window.setPalette(palette);
  window.setAutoFillBackground(true);
}

}  // namespace lumora::platform
