// I/O handlers: the pluggable transport through which a connection opens, reads, writes and
// closes. TNetIOHandlerSocket is the plain-socket one.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "transport/component.h"
#include "transport/socket_handle.h"

namespace lumora::net {

class TNetSocksInfo;

using TNetDeadline = std::optional<std::chrono::steady_clock::time_point>;

// The time left before deadline in ms (at least 1), or -1 without one; raises ENetReadTimeout
// "Transfer time limit reached" once it has passed.
int TimeLeftMs(const TNetDeadline& deadline);

// Waits for input when deadline comes no later than limit (ms, kNoTimeLimit: never) runs out:
// wait(ms) is called until it reports input, since a wait can end a little early and only the
// deadline itself ends the transfer (TimeLeftMs raises then). Returns true once input came, or
// false at once when limit is the nearer bound (or there is no deadline): the caller then
// makes its own wait of limit.
bool WaitWithinDeadline(const TNetDeadline& deadline, int limit,
                        const std::function<bool(int ms)>& wait);

// A derived handler's destructor calls its own CloseTransport (the base's destructor can only
// reach the base's empty one).
class TNetIOHandler : public TNetComponent {
 public:
  // Server side hook, run after an accept.
  virtual void AcceptedHook() {}
  virtual void CloseTransport() {}
  // Opens a client connection to host:port, bound locally to boundIp:boundPort or a port of
  // boundPortMin..boundPortMax. timeout in ms: kSystemConnectTimeout or 0 connect in the
  // caller's thread (unless an anti-freeze is in use), kNoTimeLimit without limit, else the
  // limit.
  virtual void OpenClient(const std::string& host, int port, const std::string& boundIp,
                          int boundPort, int boundPortMin, int boundPortMax, int timeout) {}
  virtual bool IsOpen() = 0;
  virtual void PrepareTransport() {}
  virtual bool WaitReadable(int timeout) = 0;
  // Raw results: bytes moved, 0 for an orderly close on receive, -1 on error.
  virtual int ReceiveBytes(void* buffer, int length) = 0;
  virtual int SendBytes(const void* buffer, int length) = 0;

  // When set, the waits of the handler itself (for room to send, for the records of a TLS
  // handshake) end by this moment at the latest, with ENetReadTimeout "Transfer time limit
  // reached". A connection hands its own Deadline down before it connects and sends.
  TNetDeadline Deadline;
};

class TNetIOHandlerSocket : public TNetIOHandler {
 public:
  TNetIOHandlerSocket();
  ~TNetIOHandlerSocket() override;

  void CloseTransport() override;
  void OpenClient(const std::string& host, int port, const std::string& boundIp, int boundPort,
                  int boundPortMin, int boundPortMax, int timeout) override;
  bool IsOpen() override;
  void PrepareTransport() override;
  bool WaitReadable(int timeout) override;
  // Raise ENetClosedSocket "Disconnected." when not open.
  int ReceiveBytes(void* buffer, int length) override;
  int SendBytes(const void* buffer, int length) override;

  // The socket, created by PrepareTransport; null before.
  TNetSocketHandle* Binding() const { return binding_.get(); }

  // The SOCKS settings, created on first use. Setting one with an owner shares it; one without
  // an owner is copied; null drops the reference.
  TNetSocksInfo* SocksInfo();
  void SetSocksInfo(TNetSocksInfo* socksInfo);

  bool UseNagle = true;

 protected:
  void Notification(TNetBaseComponent* component, TOperation operation) override;

 private:
  void ConnectWithTimeout(int timeout);
  // With a Deadline: waits for room to send and limits the send to the time left, so that a
  // peer that stops reading cannot hold it past the deadline. Without one, lifts a limit set
  // before.
  void LimitSendToDeadline();

  bool sendLimited_ = false;  // a send time limit is set on the socket

  std::unique_ptr<TNetSocketHandle> binding_;
  std::unique_ptr<TNetSocksInfo> ownSocksInfo_;
  TNetSocksInfo* socksInfo_ = nullptr;  // ownSocksInfo_ or a shared one
};

}  // namespace lumora::net
