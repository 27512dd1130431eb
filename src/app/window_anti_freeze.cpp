#include "app/window_anti_freeze.h"

#include "platform/application.h"

namespace lumora::app {

namespace {

// Often enough for the window to repaint and answer clicks without a noticeable lag.
constexpr int kHandOverMs = 100;

}  // namespace

TWindowAntiFreeze::TWindowAntiFreeze(std::function<void()> afterMessages)
    : afterMessages_(std::move(afterMessages)) {
  IdleTimeOut = kHandOverMs;
  // The window's handlers never touch the buffer a download fills.
  TouchesStreams = false;
  SetMainThread();
}

void TWindowAntiFreeze::IdleProcess() {
  platform::Application::Instance().ProcessMessages();
  if (afterMessages_) afterMessages_();
}

}  // namespace lumora::app
