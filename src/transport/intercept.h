// Connection intercepts: optional hooks that see (and may replace) every block sent and
// received. Intercepts chain: on receive the innermost sees the data first, on send the
// outermost.
#pragma once

#include <functional>

#include "rtl/stream.h"
#include "transport/component.h"

namespace lumora::net {

class TNetTCPConnection;
class TNetConnectionIntercept;

using TNetInterceptNotifyEvent = std::function<void(TNetConnectionIntercept* sender)>;
using TNetInterceptStreamEvent =
    std::function<void(TNetConnectionIntercept* sender, rtl::TStream& stream)>;

class TNetConnectionIntercept : public TNetBaseComponent {
 public:
  TNetConnectionIntercept() = default;

  TNetTCPConnection* Connection() const { return connection_; }
  bool IsClient() const { return isClient_; }
  TNetConnectionIntercept* Intercept() const { return intercept_; }
  void SetIntercept(TNetConnectionIntercept* intercept);

  virtual void AttachConnection(TNetTCPConnection* connection);
  virtual void DetachConnection();
  // The stream holds one received block, from position 0; what it holds afterwards is used.
  virtual void FilterReceived(rtl::TStream& stream);
  // The stream holds one block about to be sent, from position 0.
  virtual void FilterOutgoing(rtl::TStream& stream);

  TNetInterceptNotifyEvent OnConnect;
  TNetInterceptNotifyEvent OnDisconnect;
  TNetInterceptStreamEvent OnReceive;
  TNetInterceptStreamEvent OnSend;

 protected:
  void Notification(TNetBaseComponent* component, TOperation operation) override;
  virtual void NestedAttach(TNetTCPConnection* connection);
  virtual void NestedDetach();
  virtual void NestedReceived(rtl::TStream& stream);
  virtual void NestedOutgoing(rtl::TStream& stream);

 private:
  TNetTCPConnection* connection_ = nullptr;
  TNetConnectionIntercept* intercept_ = nullptr;
  bool isClient_ = true;
};

}  // namespace lumora::net
