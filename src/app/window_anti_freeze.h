// Keeps the window alive while a request of it waits on the network: every wait on this thread
// hands over to IdleProcess several times a second, which handles the window's pending
// messages and then calls the window back, so that it can refresh what it shows or stop the
// request by raising.
#pragma once

#include <functional>

#include "transport/component.h"

namespace lumora::app {

class TWindowAntiFreeze : public net::TNetAntiFreezeBase {
 public:
  // The waits of the calling thread are the ones handed over.
  explicit TWindowAntiFreeze(std::function<void()> afterMessages);
  void IdleProcess() override;

 private:
  std::function<void()> afterMessages_;
};

}  // namespace lumora::app
