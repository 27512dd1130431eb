// The client side of a TCP connection: connects to Host:Port through its I/O handler.
#pragma once

#include <string>

#include "transport/tcp_connection.h"

namespace lumora::net {

class TNetTCPClient : public TNetTCPConnection {
 public:
  TNetTCPClient();
  ~TNetTCPClient() override;

  std::string BoundIP;
  int BoundPort = 0;
  int BoundPortMin = 0;
  int BoundPortMax = 0;
  TNotifyEvent OnConnected;

  const std::string& Host() const { return host_; }
  virtual void SetHost(const std::string& host) { host_ = host; }
  int Port() const { return port_; }
  virtual void SetPort(int port) { port_ = port; }

  // Connects to Host:Port; timeout as for TNetIOHandler::OpenClient. Creates and owns a
  // plain-socket handler when none is set; raises ENetAlreadyConnected when the handler is
  // open. A failure closes the transport and passes on.
  virtual void OpenConnection(int timeout = kSystemConnectTimeout);
  // Connects, reads everything until the peer closes, and closes.
  virtual std::string OpenReadAllClose();

 protected:
  virtual void FireConnected();

 private:
  std::string host_;
  int port_ = 0;
};

}  // namespace lumora::net
