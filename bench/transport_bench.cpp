// Receiving 1 GiB over loopback: ReadToStream into a memory stream of known size, beside a
// plain recv loop into a preallocated buffer (the ceiling on this machine). Both read from the
// same kind of sender; run them in one process so they meet the same machine load.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "benchmark/benchmark.h"
#include "rtl/stream.h"
#include "transport/tcp_client.h"

namespace {

constexpr int64_t kTotalBytes = int64_t(1) << 30;
constexpr size_t kSendBlock = 1 << 20;

// Accepts connections on 127.0.0.1 and sends kTotalBytes to each, then closes it.
class Sender {
 public:
  Sender() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("sender: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    block_.resize(kSendBlock);
    for (size_t i = 0; i < block_.size(); ++i) block_[i] = char(i % 251);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Sender() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
  }
  int Port() const { return port_; }

 private:
  void Serve() {
    while (!stopping_) {
      pollfd entry{listener_, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      int socket = ::accept(listener_, nullptr, nullptr);
      if (socket < 0) continue;
      for (int64_t left = kTotalBytes; left > 0;) {
        ssize_t sent = ::send(socket, block_.data(), size_t(std::min<int64_t>(left, kSendBlock)),
                              MSG_NOSIGNAL);
        if (sent <= 0) break;
        left -= sent;
      }
      ::close(socket);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::vector<char> block_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

Sender& TheSender() {
  static Sender sender;
  return sender;
}

// Stream is the destination class: a plain memory stream takes whole blocks straight into its
// memory; a derived class goes through the input buffer and a block copy.
template <class Stream>
void ReadToStreamInto(benchmark::State& state) {
  Stream stream;
  stream.SetSize(kTotalBytes);  // allocated and touched once, outside the timing
  std::memset(stream.Memory(), 0, size_t(kTotalBytes));
  int64_t workEvents = 0;
  for (auto _ : state) {
    lumora::net::TNetTCPClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(TheSender().Port());
    client.OnWork = [&](lumora::net::TNetComponent*, lumora::net::TWorkMode, int32_t) {
      ++workEvents;
    };
    client.OpenConnection();
    stream.SetPosition(0);
    client.ReadToStream(stream, kTotalBytes);
    const char lastByte = char((kTotalBytes - 1) % int64_t(kSendBlock) % 251);
    if (stream.Size() != kTotalBytes || stream.Memory()[kTotalBytes - 1] != lastByte) {
      state.SkipWithError("wrong data");
    }
    client.CloseConnection();
  }
  state.SetBytesProcessed(state.iterations() * kTotalBytes);
  state.counters["work_events"] = double(workEvents) / double(state.iterations());
}

class DerivedMemoryStream : public lumora::rtl::TMemoryStream {};

void ReadToStream(benchmark::State& state) {
  ReadToStreamInto<lumora::rtl::TMemoryStream>(state);
}
void ReadToStreamThroughInputBuffer(benchmark::State& state) {
  ReadToStreamInto<DerivedMemoryStream>(state);
}

void PlainRecvLoop(benchmark::State& state) {
  std::vector<char> buffer(static_cast<size_t>(kTotalBytes));  // zeroed: every page touched
  for (auto _ : state) {
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(TheSender().Port()));
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      state.SkipWithError("connect failed");
      break;
    }
    int64_t received = 0;
    while (received < kTotalBytes) {
      ssize_t got = ::recv(socket, buffer.data() + received, size_t(kTotalBytes - received), 0);
      if (got <= 0) break;
      received += got;
    }
    ::close(socket);
    if (received != kTotalBytes) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(state.iterations() * kTotalBytes);
}

// Twice in turn, so that both meet the same load of this shared machine.
BENCHMARK(PlainRecvLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ReadToStream)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ReadToStreamThroughInputBuffer)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(PlainRecvLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ReadToStream)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ReadToStreamThroughInputBuffer)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
