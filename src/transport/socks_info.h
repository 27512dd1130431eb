// SOCKS proxy settings of a plain-socket I/O handler. Without a version set (the default), the
// handler connects straight to its destination and no proxy bytes are exchanged.
#pragma once

#include <string>

#include "transport/component.h"

namespace lumora::net {

enum TSocksVersion { svNoSocks, svSocks4, svSocks4A, svSocks5 };
enum TSocksAuthentication { saNoAuthentication, saUsernamePassword };

class TNetIOHandler;

class TNetSocksInfo : public TNetComponent {
 public:
  TSocksAuthentication Authentication = saNoAuthentication;
  std::string Host;
  std::string Password;
  int Port = 1080;
  std::string Username;
  TSocksVersion Version = svNoSocks;

  // Copies the six settings.
  void Assign(const TNetSocksInfo& source);

  // The handler whose socket the negotiation uses.
  TNetIOHandler* IOHandler() const { return io_handler_; }
  void SetIOHandler(TNetIOHandler* io_handler) { io_handler_ = io_handler; }

  // Opens the tunnel to host:port over the handler's connected socket; nothing without a
  // version.
  virtual void NegotiateTunnel(const std::string& host, int port);

 private:
  TNetIOHandler* io_handler_ = nullptr;
};

}  // namespace lumora::net
