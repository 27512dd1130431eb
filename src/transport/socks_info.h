// SOCKS proxy settings of a plain-socket I/O handler. Without a version set (the default), the
// handler connects straight to its destination and no proxy bytes are exchanged.
#pragma once

#include <string>

#include "transport/component.h"
#include "transport/net_exceptions.h"
#include "transport/time_limits.h"

namespace lumora::net {

enum TSocksVersion { svNoSocks, svSocks4, svSocks4A, svSocks5 };
enum TSocksAuthentication { saNoAuthentication, saUsernamePassword };

class TNetIOHandler;

class ENetSocksError : public ENetException {
 public:
  using ENetException::ENetException;
};

#define LUMORA_SOCKS_ERROR(name)          \
  class name : public ENetSocksError {    \
   public:                                \
    using ENetSocksError::ENetSocksError; \
  }
LUMORA_SOCKS_ERROR(ENetSocksRequestFailed);
LUMORA_SOCKS_ERROR(ENetSocksRequestServerFailed);
LUMORA_SOCKS_ERROR(ENetSocksRequestIdentFailed);
LUMORA_SOCKS_ERROR(ENetSocksUnknownError);
LUMORA_SOCKS_ERROR(ENetSocksServerRespondError);
LUMORA_SOCKS_ERROR(ENetSocksAuthMethodError);
LUMORA_SOCKS_ERROR(ENetSocksAuthError);
LUMORA_SOCKS_ERROR(ENetSocksServerGeneralError);
LUMORA_SOCKS_ERROR(ENetSocksServerPermissionError);
LUMORA_SOCKS_ERROR(ENetSocksServerNetUnreachableError);
LUMORA_SOCKS_ERROR(ENetSocksServerHostUnreachableError);
LUMORA_SOCKS_ERROR(ENetSocksServerConnectionRefusedError);
LUMORA_SOCKS_ERROR(ENetSocksServerTTLExpiredError);
LUMORA_SOCKS_ERROR(ENetSocksServerCommandError);
LUMORA_SOCKS_ERROR(ENetSocksServerAddressError);
#undef LUMORA_SOCKS_ERROR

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
  TNetIOHandler* IOHandler() const { return ioHandler_; }
  void SetIOHandler(TNetIOHandler* ioHandler) { ioHandler_ = ioHandler; }

  // Opens the tunnel to host:port over the handler's connected socket; nothing without a
  // version. Each reply is waited for up to timeout ms (kNoTimeLimit, kSystemConnectTimeout or 0:
  // without limit).
  virtual void NegotiateTunnel(const std::string& host, int port, int timeout = kNoTimeLimit);

 private:
  void NegotiateVersion4(const std::string& host, int port);
  void NegotiateVersion5(const std::string& host, int port);
  void Authenticate();
  void Send(const std::string& message);
  // The next count bytes from the proxy, however many receives they take.
  std::string ReceiveExactly(int count);
  // As ReceiveExactly, but every failure becomes "Socks server did not respond." (the
  // transfer's time limit excepted).
  std::string ReceiveReply(int count);
  void WaitForReply();

  int replyTimeout_ = kNoTimeLimit;
  TNetIOHandler* ioHandler_ = nullptr;
};

}  // namespace lumora::net
