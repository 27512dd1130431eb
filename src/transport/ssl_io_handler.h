// I/O handlers that run a connection over an encrypted session: the client handler (which can
// also pass data through in clear, switched per request by the HTTP client), and the server
// handler that makes one such handler for every accepted connection.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "transport/io_handler.h"
#include "transport/ssl_context.h"
#include "transport/ssl_exceptions.h"

namespace lumora::net {

using TCallbackEvent = std::function<void(const std::string& msg)>;
using TPasswordEvent = std::function<void(std::string& password)>;
using TVerifyPeerEvent = std::function<bool(TNetX509* certificate)>;

class TNetServerIOHandlerSSL;
class TNetSystemTLSSession;

// The events a session reports to and asks of, shared by the client and the server handler.
class TNetSSLEvents : public TNetSSLOwner {
 public:
  TCallbackEvent OnStatusInfo;
  TPasswordEvent OnGetPassword;
  // Without a handler every certificate the library accepts is accepted.
  TVerifyPeerEvent OnVerifyPeer;

  void DoStatusInfo(const std::string& message) override;
  void DoGetPassword(std::string& password) override;
  bool DoVerifyPeer(TNetX509* certificate) override;
  bool HasStatusInfo() const override { return bool(OnStatusInfo); }
  bool HasVerifyPeer() const override { return bool(OnVerifyPeer); }
};

class TNetSSLIOHandlerSocket : public TNetIOHandlerSocket,
                               public TNetSSLEvents,
                               public TNetSSLTransport {
 public:
  TNetSSLIOHandlerSocket();
  ~TNetSSLIOHandlerSocket() override;

  // Connects in clear (through SOCKS when set), then starts the session unless
  // BypassEncryption is set.
  void OpenClient(const std::string& host, int port, const std::string& boundIp, int boundPort,
                  int boundPortMin, int boundPortMax, int timeout) override;
  void CloseTransport() override;
  // Server side: the handshake of an accepted connection.
  void AcceptedHook() override;
  bool WaitReadable(int timeout) override;
  int ReceiveBytes(void* buffer, int length) override;
  int SendBytes(const void* buffer, int length) override;

  // Starts the session on the open connection; nothing when one runs already. Without the
  // SSL libraries the session runs over the system's own TLS where there is one (Windows);
  // elsewhere it raises "Could not load SSL library.".
  virtual void StartEncryption();
  // Whether a session runs, over the SSL libraries or over the system's TLS.
  bool SessionStarted() const { return sslSocket_ || systemSession_; }

  bool BypassEncryption() const { return bypassEncryption_; }
  // Switching it off on an open connection starts the session there and then (raising
  // "Could not load SSL library." when the libraries were missing at connect).
  void SetBypassEncryption(bool bypass);

  // The name the server's certificate must carry, and the server name sent in the handshake.
  // OpenClient sets it to the host it connects to; a tunnel through a proxy sets it to the
  // far end before encryption starts.
  const std::string& PeerHostName() const { return peerHostName_; }
  void SetPeerHostName(const std::string& hostName) { peerHostName_ = hostName; }

  // Set when a session's peer closed without the closing alert, so that what was read up to
  // that close may be cut short; cleared when a session starts.
  bool ClosedWithoutAlert() const { return closedWithoutAlert_; }

  TNetSSLOptions& SSLOptions() { return *options_; }
  // The session over the SSL libraries; null before it starts and for the system's TLS.
  TNetSSLSocket* SSLSocket() const { return sslSocket_.get(); }

  TNotifyEvent OnBeforeConnect;
  // Longest wait in ms for each piece of input the library reads on the socket (the rest of a
  // record, or what it asks to repeat for). Passing it raises "Read Timeout". With 0, the limit
  // of the connection's last readiness wait applies (its ReadTimeout), so a peer that stalls
  // inside a record cannot hold a read longer than a peer that sends nothing.
  int RetryTimeout = 0;

  // The socket under the session.
  int ReceiveRecords(void* buffer, int length) override;
  int SendRecords(const void* buffer, int length) override;

 protected:
  virtual void FireBeforeConnect();

 private:
  friend class TNetServerIOHandlerSSL;

  // Waits for records up to InputWaitLimit ("Read Timeout"), and never past Deadline.
  void WaitForInput();
  int InputWaitLimit() const;
  // Raises unless the connection is open with a session running.
  void CheckSessionStarted();
  void StartSystemEncryption();

  std::unique_ptr<TNetSSLOptions> ownOptions_;
  TNetSSLOptions* options_;  // ownOptions_, or the server's for a peer handler
  std::unique_ptr<TNetSSLContext> ownContext_;
  TNetSSLContext* context_ = nullptr;  // ownContext_, or the server's for a peer handler
  std::unique_ptr<TNetSSLSocket> sslSocket_;
  std::unique_ptr<TNetSystemTLSSession> systemSession_;
  bool peer_ = false;
  bool bypassEncryption_ = false;
  bool closedWithoutAlert_ = false;
  int lastWaitTimeout_ = kNoTimeLimit;
  std::string peerHostName_;
};

class TNetServerIOHandler : public TNetComponent {
 public:
  virtual void Init() {}
  // A handler for the next connection accepted from listening, or null.
  virtual std::unique_ptr<TNetIOHandler> Accept(TSocket listening) { return nullptr; }
};

class TNetServerIOHandlerSSL : public TNetServerIOHandler, public TNetSSLEvents {
 public:
  TNetServerIOHandlerSSL();
  ~TNetServerIOHandlerSSL() override;

  // Makes the server context from SSLOptions.
  void Init() override;
  // The handler of the accepted connection, sharing this one's options and context; its
  // AcceptedHook runs the handshake. Null when the accept fails.
  std::unique_ptr<TNetIOHandler> Accept(TSocket listening) override;

  TNetSSLOptions& SSLOptions() { return options_; }

 private:
  TNetSSLOptions options_;
  std::unique_ptr<TNetSSLContext> context_;
};

}  // namespace lumora::net
