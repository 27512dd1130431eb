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
    return errorMessage_;
  }
  // The socket error number of the failure; 0 when there was none or it was no socket error.
  int32_t ErrorNumber() {
    std::lock_guard lock(mutex_);
    return errorNumber_;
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
    errorMessage_ = std::move(message);
    errorNumber_ = number;
    terminated_ = true;
    ended_.notify_all();
  }

  TNetSocketHandle& binding_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool terminated_ = false;
  std::string errorMessage_;
  int32_t errorNumber_ = 0;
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

bool WaitWithinDeadline(const TNetDeadline& deadline, int limit,
                        const std::function<bool(int ms)>& wait) {
  int left = TimeLeftMs(deadline);
  if (left < 0 || (limit != kNoTimeLimit && limit < left)) return false;
  while (!wait(left)) left = TimeLeftMs(deadline);
  return true;
}

TNetIOHandlerSocket::TNetIOHandlerSocket() = default;

TNetIOHandlerSocket::~TNetIOHandlerSocket() {
  TNetIOHandlerSocket::CloseTransport();
}

void TNetIOHandlerSocket::PrepareTransport() {
  sendLimited_ = false;  // a new socket comes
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
  if (!Deadline && !sendLimited_) return;
  int left = TimeLeftMs(Deadline);
  // A wait can end a little early; only the deadline itself ends the transfer.
  while (Deadline && !binding_->WaitWritable(left)) left = TimeLeftMs(Deadline);
  if (!rtl::SetSendTimeLimit(int(binding_->Handle()), std::max(left, 0))) {
    Stack().RaiseSocketErrorFor(Stack().LastSocketError());
  }
  sendLimited_ = Deadline.has_value();
}

TNetSocksInfo* TNetIOHandlerSocket::SocksInfo() {
  if (!socksInfo_) {
    ownSocksInfo_ = std::make_unique<TNetSocksInfo>();
    socksInfo_ = ownSocksInfo_.get();
    socksInfo_->SetIOHandler(this);
  }
  return socksInfo_;
}

void TNetIOHandlerSocket::SetSocksInfo(TNetSocksInfo* socksInfo) {
  if (socksInfo == socksInfo_) return;
  if (!socksInfo) {
    if (socksInfo_ != ownSocksInfo_.get()) socksInfo_->RemoveFreeNotification(this);
    ownSocksInfo_.reset();
    socksInfo_ = nullptr;
    return;
  }
  if (socksInfo->Owner()) {
    if (socksInfo_ && socksInfo_ != ownSocksInfo_.get()) {
      socksInfo_->RemoveFreeNotification(this);
    }
    ownSocksInfo_.reset();
    socksInfo_ = socksInfo;
    socksInfo->FreeNotification(this);
  } else {
    SocksInfo()->Assign(*socksInfo);
  }
  socksInfo_->SetIOHandler(this);
}

void TNetIOHandlerSocket::Notification(TNetBaseComponent* component, TOperation operation) {
  if (operation == TOperation::opRemove && component == socksInfo_) socksInfo_ = nullptr;
}

void TNetIOHandlerSocket::OpenClient(const std::string& host, int port, const std::string& boundIp,
                                     int boundPort, int boundPortMin, int boundPortMax,
                                     int timeout) {
  if (!binding_) PrepareTransport();
  TNetSocksInfo& socks = *SocksInfo();
  const bool throughProxy = socks.Version != svNoSocks;
  const std::string& connectHost = throughProxy ? socks.Host : host;
  const int connectPort = throughProxy ? socks.Port : port;

  binding_->CreateSocket(kSocketTypeStream, kProtocolIP);
  binding_->IP = boundIp;
  binding_->Port = boundPort;
  binding_->ClientPortMin = boundPortMin;
  binding_->ClientPortMax = boundPortMax;
  binding_->BindLocal();

  if (!TNetStack::IsDottedQuad(connectHost)) ReportStatus(hsResolving, connectHost);
  binding_->AssignPeer(Stack().ResolveHostName(connectHost), connectPort);
  if (!UseNagle) {
    int32_t on = 1;
    binding_->SetOptionChecked(kProtocolTCP, kOptionTCPNoDelay, &on, sizeof on);
  }
  ReportStatus(hsConnecting, binding_->PeerIP);

  if (timeout != kSystemConnectTimeout && timeout != 0) {
    ConnectWithTimeout(timeout);
  } else if (TNetAntiFreezeBase::AntiFreezeInUse()) {
    ConnectWithTimeout(kAntiFreezeConnectTimeoutMs);
  } else {
    Stack().RaiseIfSocketError(binding_->ConnectPeer(kAddressFamilyIPv4));
  }
  socks.NegotiateTunnel(host, port, timeout);
}

void TNetIOHandlerSocket::ConnectWithTimeout(int timeout) {
  TNetConnectThread connectThread(*binding_);
  int step = kConnectPollStepMs;
  if (TNetAntiFreezeBase::AntiFreezeInUse()) {
    // At least 1 ms, or a time-out would never count down.
    step = std::max(1, std::min(step, TNetAntiFreezeBase::Current()->IdleTimeOut));
  }
  // Closing a descriptor does not end a connect blocked on it in another thread here;
  // shutting the socket down does, once the thread is inside the connect. Repeat until the
  // thread has ended, and only then close, so it never touches a reused descriptor.
  const auto breakConnect = [&] {
    TSocket handle = binding_->Handle();
    while (!connectThread.WaitTerminated(kBreakConnectRetry)) {
      Stack().ShutdownSocket(handle, kShutdownBoth);
    }
    CloseTransport();
  };
  const bool withoutLimit = timeout == kNoTimeLimit;
  int remaining = withoutLimit ? step + 1 : timeout;
  while (remaining > step) {
    connectThread.WaitTerminated(std::chrono::milliseconds(step));
    remaining = withoutLimit ? step + 1 : remaining - step;
    try {
      TNetAntiFreezeBase::AntiFreezeStep(true, false);
    } catch (...) {
      // The application gave up on the connect (its processing step raised): end the connect
      // now rather than wait for the system to give up on it.
      breakConnect();
      throw;
    }
    if (connectThread.Terminated()) {
      remaining = 0;
      break;
    }
  }
  connectThread.WaitTerminated(std::chrono::milliseconds(std::max(remaining, 0)));

  if (!connectThread.Terminated()) {
    breakConnect();
    throw ENetConnectTimeout("Connect timed out.");
  }
  std::string message = connectThread.ErrorMessage();
  if (!message.empty()) throw ENetConnectException(message, connectThread.ErrorNumber());
}

}  // namespace lumora::net
