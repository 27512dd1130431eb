// Qt form: a top-level widget whose client area holds the controls, with the frame its creation
// parameters ask for drawn around it.
#include <QCloseEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWindow>

#include "platform/qt/native.h"

namespace lumora::platform {

namespace {

// A top-level widget that holds the client widget inset by frame_ pixels on every side. It paints
// that frame itself and passes client resizes and close requests on to the events.
class FormWindow : public QWidget {
 public:
  explicit FormWindow(ControlEvents& events) : events_(events) {
    // Closing must not delete the widget, because QtForm keeps a plain reference to it for its
    // whole life.
    setAttribute(Qt::WA_DeleteOnClose, false);
    client_ = new QWidget(this);
    client_->setObjectName("client");
    // The filter watches the client, not the outer window. NativeResized then reports the area the
    // controls actually get, which excludes the frame.
    client_->installEventFilter(this);
  }

  QWidget* Client() const { return client_; }

  // The client is laid out again right away, so a new width moves the client even if no resize
  // follows.
  void SetFrame(int width, bool sizing) {
    frame_ = width;
    sizing_ = sizing;
    LayoutClient();
    update();
  }
  int Frame() const { return frame_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    // With no frame the client covers the whole window, so there is nothing of this widget left to
    // paint.
    if (frame_ == 0) return;
    QPainter painter(this);
    // A sizing frame is drawn as a raised edge: a light top and left, and a dark bottom and right
    // over the face colour. Otherwise it is a single-pixel window-frame rectangle.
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

  bool eventFilter(QObject*, QEvent* event) override {
    // Returning false lets the client handle its own resize too. For example, a 400x300 window
    // with a frame of 4 reports 392x292.
    if (event->type() == QEvent::Resize) events_.NativeResized(client_->width(), client_->height());
    return false;
  }

  void mousePressEvent(QMouseEvent* event) override {
    // Only sizing frames start a resize. A press whose point lies on no edge band does nothing.
    if (!sizing_ || event->button() != Qt::LeftButton || windowHandle() == nullptr) return;
    const Qt::Edges edges = EdgesAt(event->position().toPoint());
    if (edges) windowHandle()->startSystemResize(edges);
  }

  void closeEvent(QCloseEvent* event) override {
    // The face decides. Ignoring the event keeps the window open.
    if (events_.NativeCloseRequested()) {
      event->accept();
    } else {
      event->ignore();
    }
  }

 private:
  // The client size is clamped at zero when the window is narrower or shorter than two frames.
  void LayoutClient() {
    client_->setGeometry(frame_, frame_, std::max(0, width() - 2 * frame_),
                         std::max(0, height() - 2 * frame_));
  }

  // Corners combine two edges. With a frame of 4 and a width of 200, x=1 and y=1 give Left|Top,
  // and x=196 already counts as Right.
  Qt::Edges EdgesAt(QPoint at) const {
    Qt::Edges edges;
    if (at.x() < frame_) edges |= Qt::LeftEdge;
    if (at.x() >= width() - frame_) edges |= Qt::RightEdge;
    if (at.y() < frame_) edges |= Qt::TopEdge;
    if (at.y() >= height() - frame_) edges |= Qt::BottomEdge;
    return edges;
  }

  ControlEvents& events_;
  QWidget* client_;
  int frame_ = 0;
  bool sizing_ = false;
};

class QtForm : public QtNative<NativeForm> {
 public:
  QtForm(ControlEvents& events, FormWindow* window)
      : QtNative(events, window, MouseRouting::kPassThrough, window->Client()), window_(*window) {}

  // Only borderless windows get a drawn frame. Otherwise frame_ stays 0 and Qt's own decoration is
  // used. WS_THICKFRAME selects the sizing style.
  void CreateWindow(const TCreateParams& params, bool borderless) override {
    Qt::WindowFlags flags = Qt::Window;
    if (borderless) {
      flags |= Qt::FramelessWindowHint;
      window_.SetFrame(FrameWidth(params), (params.Style & WS_THICKFRAME) != 0);
    }
    // The shadow is turned off unless the class style asks for it.
    if (!(params.WindowClassStyle & CS_DROPSHADOW)) flags |= Qt::NoDropShadowWindowHint;
    window_.setWindowFlags(flags);
  }

  // Both widgets are sized here, so the client is correct before the window's resize event
  // arrives. For example, 300x200 with a frame of 3 gives an outer size of 306x206.
  void SetClientSize(int width, int height) override {
    window_.resize(width + 2 * window_.Frame(), height + 2 * window_.Frame());
    window_.Client()->resize(width, height);
  }
  Size OuterSize() const override { return Size{window_.width(), window_.height()}; }
  void MoveTo(int left, int top) override { window_.move(left, top); }

  void SetFont(const TFont& font) override {
    window_.setFont(ToQFont(font));
    QPalette palette = window_.palette();
    palette.setColor(QPalette::WindowText, ToQColor(font.Color));
    window_.setPalette(palette);
  }

  // Pictures that fail to decode are skipped. An empty list sets an empty icon.
  void SetIcon(const std::vector<std::span<const std::uint8_t>>& pictures) override {
    QIcon icon;
    for (const auto& picture : pictures) {
      QPixmap pixmap;
      if (pixmap.loadFromData(picture.data(), static_cast<uint>(picture.size()))) {
        icon.addPixmap(pixmap);
      }
    }
    window_.setWindowIcon(icon);
  }

  // This returns false when the platform will not move the window. On success, the press is
  // forgotten because its release never arrives.
  bool StartSystemMove() override {
    QWindow* handle = window_.windowHandle();
    if (handle == nullptr || !handle->startSystemMove()) return false;
    ForgetLeftPress();
    return true;
  }

  // The grab includes the painted frame. The result is whether saving the PNG succeeded.
  bool SaveScreenshot(const std::string& path) const override {
    return window_.grab().save(QString::fromStdString(path), "PNG");
  }

  // A minimized window is restored first, so that raising it shows it.
  void BringToFront() override {
    if (window_.isMinimized()) window_.showNormal();
    window_.raise();
    window_.activateWindow();
  }

  // Qt leaves a window's modal state when the window hides, and only when it is still modal
  // then: the window goes before the modality.
  void SetModal(bool modal) override {
    if (!modal) window_.hide();
    window_.setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
  }

  void SetText(const std::u16string& text) override { window_.setWindowTitle(ToQString(text)); }
  void SetColor(TColor color) override { FillBackground(window_, color); }

 private:
  FormWindow& window_;
};

}  // namespace

namespace backend {

std::unique_ptr<NativeForm> CreateForm(ControlEvents& events) {
  // The window has no parent, so it is top-level.
  return std::make_unique<QtForm>(events, new FormWindow(events));
}

}  // namespace backend

}  // namespace lumora::platform
