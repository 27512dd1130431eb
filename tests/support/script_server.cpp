/*
 * Runs a loopback TCP server on its own thread. It takes connections one after another and plays
 * one scripted sequence of reads, sends, pauses and closes on each, in the order given. The Script
 * builders only append steps. The constructor opens the listener on a free port and starts Serve,
 * which accepts a connection and runs its script before accepting the next. The bytes received,
 * any problems and completion are shared with the test thread under mutex_, and changed_ wakes
 * Received and WaitDone. The destructor sets stopping_, which ends every wait within one poll
 * slice before the thread is joined.
 */
#include "support/script_server.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "support/test_sockets.h"

namespace lumora::test {
namespace {

// Every wait polls in 20 ms slices, so a set stopping_ is noticed within that time.
constexpr int kPollSliceMs = 20;

int OpenLoopbackListener(int backlog, int& port) {
  int fd = NewTcpSocket();
  if (fd < 0) throw std::runtime_error("test server: socket failed: " + LastSocketErrorText());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname reads the chosen one back into port.
  address.sin_port = 0;
  SocketLength length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The reason is read before closing, since the close is another socket call that may change
    // the last error.
    std::string reason = LastSocketErrorText();
    CloseSocket(fd);
    throw std::runtime_error("test server: cannot listen on 127.0.0.1: " + reason);
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool SendAll(int socket, const char* bytes, size_t size) {
  while (size > 0) {
    // Sends at most 1 GiB per call so the count fits in an int. A partial send continues from
    // where it stopped; a send that returns 0 or fails ends with false.
    const int sent = ::send(socket, bytes, int(std::min<size_t>(size, 1 << 30)), kSendFlags);
    if (sent <= 0) return false;
    bytes += sent;
    size -= size_t(sent);
  }
  return true;
}

void SleepMs(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

Script& Script::ReadUntil(std::string marker) {
  steps_.push_back({Step::kReadUntil, std::move(marker)});
  return *this;
}
Script& Script::ReadBytes(size_t count) {
  steps_.push_back({Step::kReadBytes, {}, count});
  return *this;
}
Script& Script::ReadUntilClose() {
  steps_.push_back({Step::kReadUntilClose, {}});
  return *this;
}
Script& Script::Send(std::string bytes) {
  // A plain send is a repeated send with count 1, so both run through the same kSend step.
  steps_.push_back({Step::kSend, std::move(bytes), 1});
  return *this;
}
Script& Script::SendRepeated(std::string block, uint64_t times) {
  steps_.push_back({Step::kSend, std::move(block), times});
  return *this;
}
Script& Script::Trickle(std::string bytes, int delayMs) {
  steps_.push_back({Step::kTrickle, std::move(bytes), 0, delayMs});
  return *this;
}
Script& Script::Pause(int milliseconds) {
  steps_.push_back({Step::kPause, {}, 0, milliseconds});
  return *this;
}
Script& Script::ShutdownWrite() {
  steps_.push_back({Step::kShutdownWrite, {}});
  return *this;
}
Script& Script::Close() {
  steps_.push_back({Step::kClose, {}});
  return *this;
}
Script& Script::Reset() {
  steps_.push_back({Step::kReset, {}});
  return *this;
}

ScriptServer::ScriptServer(std::vector<Script> scripts)
    : scripts_(std::move(scripts)), received_(scripts_.size()), finished_(scripts_.size(), false) {
  listener_ = OpenLoopbackListener(16, port_);
  // The thread starts only after the listener is open, so port_ is valid once the constructor
  // returns.
  thread_ = std::thread([this] { Serve(); });
}

ScriptServer::~ScriptServer() {
  // stopping_ makes the accept and read loops give up within a poll slice, so join does not wait
  // for a client that never comes.
  stopping_ = true;
  thread_.join();
  CloseSocket(listener_);
}

void ScriptServer::Note(const std::string& problem) {
  std::lock_guard lock(mutex_);
  problems_ += problem + "\n";
}

bool ScriptServer::WaitReadable(int socket, int limitMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  // Polls in slices so that both stopping_ and the deadline are checked; a poll error counts as
  // not readable.
  while (!stopping_) {
    const int ready = PollSocket(socket, POLLIN, kPollSliceMs);
    if (ready > 0) return true;
    if (ready < 0) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
  return false;
}

void ScriptServer::Serve() {
  for (size_t index = 0; index < scripts_.size() && !stopping_; ++index) {
    int socket = -1;
    while (!stopping_ && socket < 0) {
      if (PollSocket(listener_, POLLIN, kPollSliceMs) > 0) {
        socket = int(::accept(listener_, nullptr, nullptr));
      }
    }
    // socket is still negative only when stopping_ was set, and then the remaining scripts are
    // abandoned.
    if (socket < 0) break;
    {
      std::lock_guard lock(mutex_);
      ++accepted_;
    }
    RunScript(int(index), socket);
    std::lock_guard lock(mutex_);
    // finished_ is set and waiters are woken under the lock, so Received for this connection
    // returns as soon as its script ends.
    finished_[index] = true;
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  // allDone_ is set even when the loop was stopped early, so WaitDone and Received stop waiting.
  allDone_ = true;
  changed_.notify_all();
}

void ScriptServer::RunScript(int index, int socket) {
  int one = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  std::string pending;  // bytes received but not yet consumed by a read step
  std::string label = "connection " + std::to_string(index) + ": ";
  bool open = true;

  // Receives more bytes into pending; false when the peer closed, failed or went silent.
  auto receiveMore = [&](bool expectClose) {
    if (!WaitReadable(socket, kReadStepLimitMs)) {
      if (!stopping_) Note(label + "read step timed out");
      return false;
    }
    char block[65536];
    const int got = ::recv(socket, block, sizeof block, 0);
    if (got > 0) {
      pending.append(block, size_t(got));
      return true;
    }
    if (got < 0) Note(label + "receive failed: " + LastSocketErrorText());
    // A close by the peer is a problem only when the step was not waiting for one.
    if (got == 0 && !expectClose) Note(label + "peer closed during a read step");
    return false;
  };
  auto consume = [&](size_t count) {
    std::lock_guard lock(mutex_);
    // Only consumed bytes reach received_, under the lock, so ReceivedSoFar sees whole steps.
    // Unconsumed bytes stay in pending for the next read step.
    received_[size_t(index)].append(pending, 0, count);
    pending.erase(0, count);
  };

  for (const Script::Step& step : scripts_[size_t(index)].Steps()) {
    if (stopping_ || !open) break;
    switch (step.kind) {
      case Script::Step::kReadUntil: {
        size_t found;
        while ((found = pending.find(step.bytes)) == std::string::npos) {
          if (!receiveMore(false)) break;
        }
        // If the marker never came, the step takes everything that arrived. Otherwise it takes up
        // to and including the marker: pending "GET /\r\n\r\nX" with marker "\r\n\r\n" consumes 9
        // bytes and leaves "X".
        consume(found == std::string::npos ? pending.size() : found + step.bytes.size());
        break;
      }
      case Script::Step::kReadBytes:
        while (pending.size() < step.count && receiveMore(false)) {
        }
        // Takes fewer bytes than asked when the peer stopped, failed or timed out first.
        consume(std::min<size_t>(step.count, pending.size()));
        break;
      case Script::Step::kReadUntilClose:
        while (receiveMore(true)) {
        }
        consume(pending.size());
        break;
      case Script::Step::kSend:
        for (uint64_t i = 0; i < step.count; ++i) {
          if (!SendAll(socket, step.bytes.data(), step.bytes.size())) {
            Note(label + "send failed: " + LastSocketErrorText());
            break;
          }
        }
        break;
      case Script::Step::kTrickle:
        for (char byte : step.bytes) {
          if (!SendAll(socket, &byte, 1)) {
            Note(label + "send failed: " + LastSocketErrorText());
            break;
          }
          SleepMs(step.milliseconds);
        }
        break;
      case Script::Step::kPause:
        SleepMs(step.milliseconds);
        break;
      case Script::Step::kShutdownWrite:
        ::shutdown(socket, kShutdownWrite);
        break;
      case Script::Step::kClose:
        // Ending the script is enough here: the socket is closed once the loop ends.
        open = false;
        break;
      case Script::Step::kReset: {
        // Linger on with a zero timeout makes the close after the loop abort the connection with a
        // reset instead of closing it normally.
        linger abortOnClose{1, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortOnClose),
                     sizeof abortOnClose);
        open = false;
        break;
      }
    }
  }
  CloseSocket(socket);
}

std::string ScriptServer::Received(int connection) {
  std::unique_lock lock(mutex_);
  // Waits up to 10 seconds for this connection's script, or for the server to finish, then returns
  // whatever was received, even on a timeout.
  changed_.wait_for(lock, std::chrono::seconds(10),
                    [&] { return finished_.at(size_t(connection)) || allDone_; });
  return received_.at(size_t(connection));
}

std::string ScriptServer::ReceivedSoFar(int connection) {
  std::lock_guard lock(mutex_);
  return received_.at(size_t(connection));
}

bool ScriptServer::WaitDone() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return allDone_; });
}

std::string ScriptServer::Problems() {
  std::lock_guard lock(mutex_);
  return problems_;
}

int ScriptServer::Accepted() {
  std::lock_guard lock(mutex_);
  return accepted_;
}

UnansweringListener::UnansweringListener() {
  // Backlog 0 keeps the accept queue as small as the system allows, and nothing ever accepts from
  // it.
  listener_ = OpenLoopbackListener(0, port_);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port_));
  // Connect until one connect is left unanswered: from then on the queue is full.
  for (int attempt = 0; attempt < 64 && !ready_; ++attempt) {
    int fd = NewTcpSocket(true);
    if (fd < 0) break;
    fillers_.push_back(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
    if (!ConnectInProgress()) break;
    // A poll that times out without the socket becoming writable means this connect was not
    // completed. The fillers stay open so that the queue stays full.
    ready_ = PollSocket(fd, POLLOUT, 200) == 0;
  }
}

UnansweringListener::~UnansweringListener() {
  for (int fd : fillers_) CloseSocket(fd);
  CloseSocket(listener_);
}

// Opens and closes a listener on a port the system chose, so the port returned was free a moment
// earlier.
int UnusedLoopbackPort() {
  int port = 0;
  int fd = OpenLoopbackListener(1, port);
  CloseSocket(fd);
  return port;
}

}  // namespace lumora::test
