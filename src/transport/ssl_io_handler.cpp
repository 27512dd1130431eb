/*
 * Implements the event relay shared by both handlers, the client handler's connect-then-encrypt
 * sequence, and the server's per-connection handler factory. A client connects in clear, builds
 * its own context, then starts a session over the SSL libraries or, when they failed to load, over
 * the system's TLS; reads and writes go to whichever session exists unless bypass is set. Sessions
 * reach the raw socket through ReceiveRecords and SendRecords, where WaitForInput applies the
 * retry limit and deadline. A server-made peer borrows the server's options and context, so only a
 * client frees its context on close.
 */
#include "transport/ssl_io_handler.h"

#include "transport/net_exceptions.h"
#include "transport/system_tls.h"

namespace lumora::net {

// ---- events --------------------------------------------------------------------------------

void TNetSSLEvents::DoStatusInfo(const std::string& message) {
  if (OnStatusInfo) OnStatusInfo(message);
}

void TNetSSLEvents::DoGetPassword(std::string& password) {
  if (OnGetPassword) OnGetPassword(password);
}

bool TNetSSLEvents::DoVerifyPeer(TNetX509* certificate) {
  return OnVerifyPeer ? OnVerifyPeer(certificate) : true;
}

// ---- client handler ------------------------------------------------------------------------

TNetSSLIOHandlerSocket::TNetSSLIOHandlerSocket()
    : ownOptions_(std::make_unique<TNetSSLOptions>()), options_(ownOptions_.get()) {}

TNetSSLIOHandlerSocket::~TNetSSLIOHandlerSocket() {
  // Called by qualified name: during destruction this class's override is the one that runs,
  // dropping the sessions before the base closes the socket.
  TNetSSLIOHandlerSocket::CloseTransport();
}

void TNetSSLIOHandlerSocket::OpenClient(const std::string& host, int port,
                                        const std::string& boundIp, int boundPort, int boundPortMin,
                                        int boundPortMax, int timeout) {
  // The SOCKS exchange, if any, runs in clear through this handler's own reads and writes.
  const bool bypass = bypassEncryption_;
  // Bypass is forced on during the base connect so its reads and writes reach the socket directly;
  // the caller's value is restored on both the success and the failure path.
  bypassEncryption_ = true;
  try {
    TNetIOHandlerSocket::OpenClient(host, port, boundIp, boundPort, boundPortMin, boundPortMax,
                                    timeout);
  } catch (...) {
    bypassEncryption_ = bypass;
    throw;
  }
  bypassEncryption_ = bypass;
  // Kept for the session's Connect; a tunnel may overwrite it before a later StartEncryption.
  peerHostName_ = host;
  FireBeforeConnect();
  try {
    // Built after FireBeforeConnect, so options changed in OnBeforeConnect are what TakeOptions
    // sees.
    ownContext_ = std::make_unique<TNetSSLContext>(this);
    context_ = ownContext_.get();
    context_->TakeOptions(*options_);
    context_->Initialize(false);
  } catch (const ENetOSSLCouldNotLoadSSLLibrary&) {
    // StartEncryption turns to the system's TLS, or raises this again.
    ownContext_.reset();
    context_ = nullptr;
  } catch (...) {
    ownContext_.reset();
    context_ = nullptr;
    throw;
  }
  // With bypass on the connection stays clear until SetBypassEncryption(false) starts the session.
  if (!bypassEncryption_) StartEncryption();
}

void TNetSSLIOHandlerSocket::StartEncryption() {
  if (SessionStarted()) return;
  closedWithoutAlert_ = false;
  if (!context_) {
    StartSystemEncryption();
    return;
  }
  // Stored only after Connect succeeds, so a failed handshake leaves SessionStarted false and
  // later reads raise instead of going out in clear.
  auto session = std::make_unique<TNetSSLSocket>(this, *context_, *this);
  session->Connect(peerHostName_);
  sslSocket_ = std::move(session);
}

void TNetSSLIOHandlerSocket::StartSystemEncryption() {
  auto session = MakeSystemTLSSession(*options_, *this, *this);
  if (!session) throw ENetOSSLCouldNotLoadSSLLibrary("Could not load SSL library.");
  session->Connect(peerHostName_);
  systemSession_ = std::move(session);
}

void TNetSSLIOHandlerSocket::SetBypassEncryption(bool bypass) {
  // StartEncryption runs before the flag changes, so a failed start leaves bypass as it was.
  if (!bypass && IsOpen()) StartEncryption();
  bypassEncryption_ = bypass;
}

void TNetSSLIOHandlerSocket::AcceptedHook() {
  try {
    // The server's Accept sets sslSocket_ before this hook runs; a failed handshake closes the
    // connection before the error propagates.
    sslSocket_->Accept();
  } catch (...) {
    CloseTransport();
    throw;
  }
}

void TNetSSLIOHandlerSocket::CloseTransport() {
  systemSession_.reset();
  sslSocket_.reset();
  // A peer's context belongs to the server and is left alone.
  if (!peer_) {
    ownContext_.reset();
    context_ = nullptr;
  }
  TNetIOHandlerSocket::CloseTransport();
}

bool TNetSSLIOHandlerSocket::WaitReadable(int timeout) {
  // Remembered so InputWaitLimit can bound waits inside a record by the same limit.
  lastWaitTimeout_ = timeout;
  // Bytes the library has decrypted already are not visible on the socket.
  if (!bypassEncryption_ && sslSocket_ && sslSocket_->HasPending()) return true;
  if (!bypassEncryption_ && systemSession_ && systemSession_->HasPending()) return true;
  return TNetIOHandlerSocket::WaitReadable(timeout);
}

void TNetSSLIOHandlerSocket::CheckSessionStarted() {
  if (!IsOpen()) throw ENetClosedSocket("Disconnected.");
  // Never fall back to clear text on a connection meant to be encrypted.
  if (!SessionStarted()) throw ENetOpenSSLError("The SSL session has not been started.");
}

// RetryTimeout, else the positive limit of the last readiness wait, else no limit.
int TNetSSLIOHandlerSocket::InputWaitLimit() const {
  // With RetryTimeout 0 and a last wait of 5000 ms the limit is 5000; with both 0 it is
  // kNoTimeLimit.
  if (RetryTimeout > 0) return RetryTimeout;
  return lastWaitTimeout_ > 0 ? lastWaitTimeout_ : kNoTimeLimit;
}

void TNetSSLIOHandlerSocket::WaitForInput() {
  const int limit = InputWaitLimit();
  const auto waitReadable = [this](int ms) { return TNetIOHandlerSocket::WaitReadable(ms); };
  if (WaitWithinDeadline(Deadline, limit, waitReadable)) return;
  // Reached when the deadline wait does not settle it; a miss here raises Read Timeout.
  if (!TNetIOHandlerSocket::WaitReadable(limit)) throw ENetReadTimeout("Read Timeout");
}

int TNetSSLIOHandlerSocket::ReceiveRecords(void* buffer, int length) {
  // With no limit and no deadline the base receive blocks directly.
  if (InputWaitLimit() > 0 || Deadline) WaitForInput();
  return TNetIOHandlerSocket::ReceiveBytes(buffer, length);
}

int TNetSSLIOHandlerSocket::SendRecords(const void* buffer, int length) {
  return TNetIOHandlerSocket::SendBytes(buffer, length);
}

int TNetSSLIOHandlerSocket::ReceiveBytes(void* buffer, int length) {
  if (bypassEncryption_) return TNetIOHandlerSocket::ReceiveBytes(buffer, length);
  CheckSessionStarted();
  const int received = systemSession_
                           ? systemSession_->Receive(buffer, length)
                           : sslSocket_->Receive(buffer, length, [this] { WaitForInput(); });
  const bool cut =
      systemSession_ ? systemSession_->ClosedWithoutAlert() : sslSocket_->ClosedWithoutAlert();
  // A 0 without the closing alert marks the stream as possibly cut; the flag stays set until the
  // next session starts.
  if (received == 0 && cut) closedWithoutAlert_ = true;
  return received;
}

int TNetSSLIOHandlerSocket::SendBytes(const void* buffer, int length) {
  if (bypassEncryption_) return TNetIOHandlerSocket::SendBytes(buffer, length);
  CheckSessionStarted();
  if (systemSession_) return systemSession_->Send(buffer, length);
  return sslSocket_->Send(buffer, length, [this] { WaitForInput(); });
}

void TNetSSLIOHandlerSocket::FireBeforeConnect() {
  if (OnBeforeConnect) OnBeforeConnect(this);
}

// ---- server handler ------------------------------------------------------------------------

TNetServerIOHandlerSSL::TNetServerIOHandlerSSL() = default;
TNetServerIOHandlerSSL::~TNetServerIOHandlerSSL() = default;

void TNetServerIOHandlerSSL::Init() {
  auto context = std::make_unique<TNetSSLContext>(this);
  context->TakeOptions(options_);
  context->Initialize(true);
  context_ = std::move(context);
}

std::unique_ptr<TNetIOHandler> TNetServerIOHandlerSSL::Accept(TSocket listening) {
  // The context is created on the first accept when Init was not called.
  if (!context_) Init();
  auto peer = std::make_unique<TNetSSLIOHandlerSocket>();
  peer->peer_ = true;
  peer->PrepareTransport();
  // On a failed accept the new handler is dropped and null returned.
  if (!peer->Binding()->AcceptFrom(listening)) return nullptr;
  // The peer discards its own options and points at the server's options and context, which must
  // outlive it.
  peer->ownOptions_.reset();
  peer->options_ = &options_;
  peer->context_ = context_.get();
  // Created without a handshake; AcceptedHook runs it.
  peer->sslSocket_ = std::make_unique<TNetSSLSocket>(this, *context_, *peer);
  return peer;
}

}  // namespace lumora::net
