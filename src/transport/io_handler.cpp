#include "transport/io_handler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "rtl/socket_send.h"
#include "transport/net_exceptions.h"
#include "transport/socks_info.h"

namespace lumora::net {
namespace {

constexpr int kConnectPollStepMs = 125;
constexpr int kAntiFreezeConnectTimeoutMs = 120000;
constexpr auto kBreakConnectRetry = std::chrono::milliseconds(10);

// Runs the blocking connect of a binding on its own thread and keeps only the message of a
// failure and its socket error number. The thread is joined before this object goes away.
class TNetConnectThread {
 public:
  explicit TNetConnectThread(TNetSocketHandle& binding) : binding_(binding) {
    thread_ = std::thread([this] { Execute(); });
  }
  ~TNetConnectThread() { thread_.join(); }
  TNetConnectThread(const TNetConnectThread&) = delete;
  TNetConnectThread& operator=(const TNetConnectThread&) = delete;

  // True once the connect has ended, either way.
  bool Terminated() {
    std::lock_guard lock(mutex_);
    return terminated_;
  }
  // Waits up to the given time for the connect to end; true when it has.
  bool WaitTerminated(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, limit, [this] { return terminated_; });
  }
  // Empty when the connect succeeded (or failed with an error of a socket closed under it).
  std::string ErrorMessage() {
    std::lock_guard lock(mutex_);
    return error_message_;
  }
  // The socket error number of the failure; 0 when there was none or it was no socket error.
  int32_t ErrorNumber() {
    std::lock_guard lock(mutex_);
    return error_number_;
  }

 private:
  void Execute() {
    std::string message;
    int32_t number = 0;
    try {
      TNetStack& stack = *ProcessStack();
      stack.RaiseIfSocketError(binding_.ConnectPeer(kAddressFamilyIPv4),
                               {kErrorBadFile, kErrorNotSocket});
    } catch (const ENetSocketError& error) {
      message = error.what();
      number = error.LastError();
    } catch (const std::exception& error) {
      message = error.what();
    }
    std::lock_guard lock(mutex_);
    error_message_ = std::move(message);
    error_number_ = number;
    terminated_ = true;
    ended_.notify_all();
  }

  TNetSocketHandle& binding_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool terminated_ = false;
  std::string error_message_;
  int32_t error_number_ = 0;
  std::thread thread_;
};

}  // namespace

int TimeLeftMs(const TNetDeadline& deadline) {
  if (!deadline) return -1;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) throw ENetReadTimeout("Transfer time limit reached");
  return int(std::min<int64_t>(left.count(), INT_MAX));
}

TNetIOHandlerSocket::TNetIOHandlerSocket() = default;

TNetIOHandlerSocket::~TNetIOHandlerSocket() {
  TNetIOHandlerSocket::CloseTransport();
}

void TNetIOHandlerSocket::PrepareTransport() {
  send_limited_ = false;  // a new socket comes
  if (binding_) {
    binding_->ClearBinding(true);
  } else {
    binding_ = std::make_unique<TNetSocketHandle>();
  }
}

void TNetIOHandlerSocket::CloseTransport() {
  if (binding_) binding_->ShutAndRelease();
}

bool TNetIOHandlerSocket::IsOpen() {
  return binding_ && binding_->HandleAllocated();
}

bool TNetIOHandlerSocket::WaitReadable(int timeout) {
  if (!binding_) throw ENetConnClosedGracefully("Connection Closed Gracefully.");
  return binding_->WaitReadable(timeout);
}

int TNetIOHandlerSocket::ReceiveBytes(void* buffer, int length) {
  if (!IsOpen()) throw ENetClosedSocket("Disconnected.");
  return binding_->ReceiveRaw(buffer, length, 0);
}

int TNetIOHandlerSocket::SendBytes(const void* buffer, int length) {
  if (!IsOpen()) throw ENetClosedSocket("Disconnected.");
  LimitSendToDeadline();
  const int sent = binding_->SendRaw(buffer, length, 0);
  // A send that ran out of time fails as would-block: the deadline is what went wrong.
  if (sent == -1) TimeLeftMs(Deadline);
  return sent;
}

void TNetIOHandlerSocket::LimitSendToDeadline() {
  if (!Deadline && !send_limited_) return;
  int left = TimeLeftMs(Deadline);
  // A wait can end a little early; only the deadline itself ends the transfer.
  while (Deadline && !binding_->WaitWritable(left)) left = TimeLeftMs(Deadline);
  if (!rtl::SetSendTimeLimit(int(binding_->Handle()), std::max(left, 0))) {
    Stack().RaiseSocketErrorFor(Stack().LastSocketError());
  }
  send_limited_ = Deadline.has_value();
}

TNetSocksInfo* TNetIOHandlerSocket::SocksInfo() {
  if (!socks_info_) {
    own_socks_info_ = std::make_unique<TNetSocksInfo>();
    socks_info_ = own_socks_info_.get();
    socks_info_->SetIOHandler(this);
  }
  return socks_info_;
}

void TNetIOHandlerSocket::SetSocksInfo(TNetSocksInfo* socks_info) {
  if (socks_info == socks_info_) return;
  if (!socks_info) {
    if (socks_info_ != own_socks_info_.get()) socks_info_->RemoveFreeNotification(this);
    own_socks_info_.reset();
    socks_info_ = nullptr;
    return;
  }
  if (socks_info->Owner()) {
    if (socks_info_ && socks_info_ != own_socks_info_.get()) {
      socks_info_->RemoveFreeNotification(this);
    }
    own_socks_info_.reset();
    socks_info_ = socks_info;
    socks_info->FreeNotification(this);
  } else {
    SocksInfo()->Assign(*socks_info);
  }
  socks_info_->SetIOHandler(this);
}

void TNetIOHandlerSocket::Notification(TNetBaseComponent* component, TOperation operation) {
  if (operation == TOperation::opRemove && component == socks_info_) socks_info_ = nullptr;
}

void TNetIOHandlerSocket::OpenClient(const std::string& host, int port, const std::string& bound_ip,
                                     int bound_port, int bound_port_min, int bound_port_max,
                                     int timeout) {
  if (!binding_) PrepareTransport();
  TNetSocksInfo& socks = *SocksInfo();
  const bool through_proxy = socks.Version != svNoSocks;
  const std::string& connect_host = through_proxy ? socks.Host : host;
  const int connect_port = through_proxy ? socks.Port : port;

  binding_->CreateSocket(kSocketTypeStream, kProtocolIP);
  binding_->IP = bound_ip;
  binding_->Port = bound_port;
  binding_->ClientPortMin = bound_port_min;
  binding_->ClientPortMax = bound_port_max;
  binding_->BindLocal();

  if (!TNetStack::IsDottedQuad(connect_host)) ReportStatus(hsResolving, connect_host);
  binding_->AssignPeer(Stack().ResolveHostName(connect_host), connect_port);
  if (!UseNagle) {
    int32_t on = 1;
    binding_->SetOptionChecked(kProtocolTCP, kOptionTCPNoDelay, &on, sizeof on);
  }
  ReportStatus(hsConnecting, binding_->PeerIP);

  if (timeout != kUseReadTimeout && timeout != 0) {
    ConnectWithTimeout(timeout);
  } else if (TNetAntiFreezeBase::AntiFreezeInUse()) {
    ConnectWithTimeout(kAntiFreezeConnectTimeoutMs);
  } else {
    Stack().RaiseIfSocketError(binding_->ConnectPeer(kAddressFamilyIPv4));
  }
  socks.NegotiateTunnel(host, port, timeout);
}

void TNetIOHandlerSocket::ConnectWithTimeout(int timeout) {
  TNetConnectThread connect_thread(*binding_);
  int step = kConnectPollStepMs;
  if (TNetAntiFreezeBase::AntiFreezeInUse()) {
    // At least 1 ms, or a time-out would never count down.
    step = std::max(1, std::min(step, TNetAntiFreezeBase::Current()->IdleTimeOut));
  }
  // Closing a descriptor does not end a connect blocked on it in another thread here;
  // shutting the socket down does, once the thread is inside the connect. Repeat until the
  // thread has ended, and only then close, so it never touches a reused descriptor.
  const auto break_connect = [&] {
    TSocket handle = binding_->Handle();
    while (!connect_thread.WaitTerminated(kBreakConnectRetry)) {
      Stack().ShutdownSocket(handle, kShutdownBoth);
    }
    CloseTransport();
  };
  const bool without_limit = timeout == kNoTimeLimit;
  int remaining = without_limit ? step + 1 : timeout;
  while (remaining > step) {
    connect_thread.WaitTerminated(std::chrono::milliseconds(step));
    remaining = without_limit ? step + 1 : remaining - step;
    try {
      TNetAntiFreezeBase::AntiFreezeStep(true, false);
    } catch (...) {
      // The application gave up on the connect (its processing step raised): end the connect
      // now rather than wait for the system to give up on it.
      break_connect();
      throw;
    }
    if (connect_thread.Terminated()) {
      remaining = 0;
      break;
    }
  }
  connect_thread.WaitTerminated(std::chrono::milliseconds(std::max(remaining, 0)));

  if (!connect_thread.Terminated()) {
    break_connect();
    throw ENetConnectTimeout("Connect timed out.");
  }
  std::string message = connect_thread.ErrorMessage();
  if (!message.empty()) throw ENetConnectException(message, connect_thread.ErrorNumber());
}

}  // namespace lumora::net
