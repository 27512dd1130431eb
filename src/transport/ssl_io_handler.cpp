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
    : own_options_(std::make_unique<TNetSSLOptions>()), options_(own_options_.get()) {}

TNetSSLIOHandlerSocket::~TNetSSLIOHandlerSocket() {
  TNetSSLIOHandlerSocket::CloseTransport();
}

void TNetSSLIOHandlerSocket::OpenClient(const std::string& host, int port,
                                        const std::string& bound_ip, int bound_port,
                                        int bound_port_min, int bound_port_max, int timeout) {
  // The SOCKS exchange, if any, runs in clear through this handler's own reads and writes.
  const bool bypass = bypass_encryption_;
  bypass_encryption_ = true;
  try {
    TNetIOHandlerSocket::OpenClient(host, port, bound_ip, bound_port, bound_port_min,
                                    bound_port_max, timeout);
  } catch (...) {
    bypass_encryption_ = bypass;
    throw;
  }
  bypass_encryption_ = bypass;
  peer_host_name_ = host;
  FireBeforeConnect();
  try {
    own_context_ = std::make_unique<TNetSSLContext>(this);
    context_ = own_context_.get();
    context_->TakeOptions(*options_);
    context_->Initialize(false);
  } catch (const ENetOSSLCouldNotLoadSSLLibrary&) {
    // StartEncryption turns to the system's TLS, or raises this again.
    own_context_.reset();
    context_ = nullptr;
  } catch (...) {
    own_context_.reset();
    context_ = nullptr;
    throw;
  }
  if (!bypass_encryption_) StartEncryption();
}

void TNetSSLIOHandlerSocket::StartEncryption() {
  if (SessionStarted()) return;
  closed_without_alert_ = false;
  if (!context_) {
    StartSystemEncryption();
    return;
  }
  auto session = std::make_unique<TNetSSLSocket>(this, *context_, *this);
  session->Connect(peer_host_name_);
  ssl_socket_ = std::move(session);
}

void TNetSSLIOHandlerSocket::StartSystemEncryption() {
  auto session = MakeSystemTLSSession(*options_, *this, *this);
  if (!session) throw ENetOSSLCouldNotLoadSSLLibrary("Could not load SSL library.");
  session->Connect(peer_host_name_);
  system_session_ = std::move(session);
}

void TNetSSLIOHandlerSocket::SetBypassEncryption(bool bypass) {
  if (!bypass && IsOpen()) StartEncryption();
  bypass_encryption_ = bypass;
}

void TNetSSLIOHandlerSocket::AcceptedHook() {
  try {
    ssl_socket_->Accept();
  } catch (...) {
    CloseTransport();
    throw;
  }
}

void TNetSSLIOHandlerSocket::CloseTransport() {
  system_session_.reset();
  ssl_socket_.reset();
  if (!peer_) {
    own_context_.reset();
    context_ = nullptr;
  }
  TNetIOHandlerSocket::CloseTransport();
}

bool TNetSSLIOHandlerSocket::WaitReadable(int timeout) {
  last_wait_timeout_ = timeout;
  // Bytes the library has decrypted already are not visible on the socket.
  if (!bypass_encryption_ && ssl_socket_ && ssl_socket_->HasPending()) return true;
  if (!bypass_encryption_ && system_session_ && system_session_->HasPending()) return true;
  return TNetIOHandlerSocket::WaitReadable(timeout);
}

void TNetSSLIOHandlerSocket::CheckSessionStarted() {
  if (!IsOpen()) throw ENetClosedSocket("Disconnected.");
  // Never fall back to clear text on a connection meant to be encrypted.
  if (!SessionStarted()) throw ENetOpenSSLError("The SSL session has not been started.");
}

// RetryTimeout, else the positive limit of the last readiness wait, else no limit.
int TNetSSLIOHandlerSocket::InputWaitLimit() const {
  if (RetryTimeout > 0) return RetryTimeout;
  return last_wait_timeout_ > 0 ? last_wait_timeout_ : kNoTimeLimit;
}

void TNetSSLIOHandlerSocket::WaitForInput() {
  const int limit = InputWaitLimit();
  int left = TimeLeftMs(Deadline);
  if (left >= 0 && (limit == kNoTimeLimit || limit >= left)) {
    // A wait can end a little early; only the deadline itself ends the transfer.
    while (!TNetIOHandlerSocket::WaitReadable(left)) left = TimeLeftMs(Deadline);
    return;
  }
  if (!TNetIOHandlerSocket::WaitReadable(limit)) throw ENetReadTimeout("Read Timeout");
}

int TNetSSLIOHandlerSocket::ReceiveRecords(void* buffer, int length) {
  if (InputWaitLimit() > 0 || Deadline) WaitForInput();
  return TNetIOHandlerSocket::ReceiveBytes(buffer, length);
}

int TNetSSLIOHandlerSocket::SendRecords(const void* buffer, int length) {
  return TNetIOHandlerSocket::SendBytes(buffer, length);
}

int TNetSSLIOHandlerSocket::ReceiveBytes(void* buffer, int length) {
  if (bypass_encryption_) return TNetIOHandlerSocket::ReceiveBytes(buffer, length);
  CheckSessionStarted();
  const int received = system_session_
                           ? system_session_->Receive(buffer, length)
                           : ssl_socket_->Receive(buffer, length, [this] { WaitForInput(); });
  const bool cut =
      system_session_ ? system_session_->ClosedWithoutAlert() : ssl_socket_->ClosedWithoutAlert();
  if (received == 0 && cut) closed_without_alert_ = true;
  return received;
}

int TNetSSLIOHandlerSocket::SendBytes(const void* buffer, int length) {
  if (bypass_encryption_) return TNetIOHandlerSocket::SendBytes(buffer, length);
  CheckSessionStarted();
  if (system_session_) return system_session_->Send(buffer, length);
  return ssl_socket_->Send(buffer, length, [this] { WaitForInput(); });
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
  if (!context_) Init();
  auto peer = std::make_unique<TNetSSLIOHandlerSocket>();
  peer->peer_ = true;
  peer->PrepareTransport();
  if (!peer->Binding()->AcceptFrom(listening)) return nullptr;
  peer->own_options_.reset();
  peer->options_ = &options_;
  peer->context_ = context_.get();
  peer->ssl_socket_ = std::make_unique<TNetSSLSocket>(this, *context_, *peer);
  return peer;
}

}  // namespace lumora::net
