// Scripted loopback servers for network tests. A ScriptServer listens on 127.0.0.1 on a free
// port and serves one connection per script, in order, on its own thread: each script is a
// list of steps (read until a marker or a byte count, send exact bytes, pause, trickle,
// close, reset). What each connection read is recorded so tests can assert exact requests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumora::test {

class Script {
 public:
  // Reads until the bytes read by this step end with marker (leftover bytes stay for the
  // next read step).
  Script& ReadUntil(std::string marker);
  // Reads exactly count bytes.
  Script& ReadBytes(size_t count);
  // Reads until the client closes its side.
  Script& ReadUntilClose();
  // Sends the bytes in one go.
  Script& Send(std::string bytes);
  // Sends block times times (large bodies without a large string).
  Script& SendRepeated(std::string block, uint64_t times);
  // Sends the bytes one at a time, pausing delayMs after each.
  Script& Trickle(std::string bytes, int delayMs = 2);
  Script& Pause(int milliseconds);
  // Half close: no more sends, reads still possible.
  Script& ShutdownWrite();
  // Orderly close (FIN). A script that ends without Close or Reset closes too.
  Script& Close();
  // Abortive close (RST, via SO_LINGER 0).
  Script& Reset();

  struct Step {
    enum Kind {
      kReadUntil,
      kReadBytes,
      kReadUntilClose,
      kSend,
      kTrickle,
      kPause,
      kShutdownWrite,
      kClose,
      kReset
    };
    Kind kind;
    std::string bytes;
    uint64_t count = 0;
    int milliseconds = 0;
  };
  const std::vector<Step>& Steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

class ScriptServer {
 public:
  // Serves scripts[0] to the first accepted connection, scripts[1] to the second, and so on.
  explicit ScriptServer(std::vector<Script> scripts);
  // Stops waiting for connections and reads, closes everything and joins the thread.
  ~ScriptServer();
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  int Port() const { return port_; }
  // All bytes read by connection's read steps, after its script finished (waits up to
  // 10 s for that; a script that did not finish returns what was read so far).
  std::string Received(int connection = 0);
  // What connection's read steps have read up to now, without waiting.
  std::string ReceivedSoFar(int connection = 0);
  // Waits until every script has run (up to 10 s); false when some did not finish.
  bool WaitDone();
  // Problems met while serving (read step timed out, peer reset during a read, ...), one per
  // line; empty when every step ran as scripted.
  std::string Problems();
  // Connections accepted so far.
  int Accepted();

  // Longest wait of one read step before it gives up.
  static constexpr int kReadStepLimitMs = 10000;

 private:
  void Serve();
  void RunScript(int index, int socket);
  bool WaitReadable(int socket, int limitMs);
  void Note(const std::string& problem);

  std::vector<Script> scripts_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> received_;
  std::vector<bool> finished_;
  int accepted_ = 0;
  bool allDone_ = false;
  std::string problems_;
  std::thread thread_;
};

// A loopback port where connects hang without an answer: a listener whose accept queue is
// full and which never accepts, so further SYNs are dropped. Connects to it neither succeed
// nor fail until the system's own connect time-out.
class UnansweringListener {
 public:
  UnansweringListener();
  ~UnansweringListener();
  UnansweringListener(const UnansweringListener&) = delete;
  UnansweringListener& operator=(const UnansweringListener&) = delete;

  int Port() const { return port_; }
  // False when the queue could not be filled (connects would be answered).
  bool Ready() const { return ready_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  bool ready_ = false;
  std::vector<int> fillers_;
};

// A loopback port with nothing listening on it (connects are refused), valid while no one else
// binds it.
int UnusedLoopbackPort();

}  // namespace lumora::test
