// Fetching a setup program over a line that may drop. A body that ends early, a reset or a read
// that waits past its limit is asked for again a few times, after growing pauses; each retry
// asks only for the bytes still missing when the server can send the rest of the very same
// file ("Range" with "If-Range"), and otherwise starts again from the first byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "http/content_range.h"

namespace lumora::net {
class TNetCustomHTTP;
class TNetHTTPResponse;
}  // namespace lumora::net
namespace lumora::rtl {
class TMemoryStream;
}  // namespace lumora::rtl

namespace lumora::app {

// How often a dropped download is asked for again, and after what pauses. The first pause can
// be changed from the environment: LUMORA_RETRY_PAUSE_MS (default 1000).
struct RetrySchedule {
  int Retries = 5;
  int FirstPauseMs = 1000;  // doubled before each further retry

  // The pause before retry number `retry` (1 for the first).
  int PauseMs(int retry) const;
  static RetrySchedule FromEnvironment();
};

// What a later request needs to continue a file: the validator of the reply that began it (a
// strong ETag, else its Last-Modified) and the file's whole length.
struct ResumePoint {
  std::string Validator;    // empty: the file cannot be continued
  std::int64_t Total = -1;  // -1: not known
};

// True for the failures of a line that dropped: a body or reply that ended early, a reset, or a
// read that waited past its limit.
bool IsDroppedConnection(const std::exception& failure);

class ResumableDownload {
 public:
  // The client and the buffer are borrowed; the body goes to the end of the buffer.
  ResumableDownload(net::TNetCustomHTTP& http, rtl::TMemoryStream& buffer, RetrySchedule schedule);

  // The buffer already holds the first bytes of the file that point describes (kept from an
  // earlier run): the first request asks for the rest.
  void ContinueFrom(const ResumePoint& point) { point_ = point; }

  // Fetches url until the buffer holds the whole file. Raises the failure that ended it: one
  // that is no drop, a reply that does not continue the bytes held, or the last drop once the
  // retries are used up. The client's range fields are cleared again on every path.
  void Run(const std::string& url);

  // Before each retry's pause: which retry this is, of how many, the pause and the failure it
  // answers.
  std::function<void(int retry, int retries, int pauseMs, const std::exception& reason)> OnRetry;
  // When a reply's body begins: the position in the file of its first byte (0: from the start,
  // anything held before is dropped) and the file's whole length (-1: not known).
  std::function<void(std::int64_t offset, std::int64_t total)> OnBody;
  // Called again and again during a pause; it raises to end the download (the user's cancel).
  std::function<void()> WhilePausing;

  // What one request did, for the log.
  struct RequestReport {
    std::int64_t askedFrom = 0;  // the first byte asked for
    std::string statusLine;      // empty when no reply came
    std::int64_t bytes = 0;      // bytes of the file it delivered
    std::chrono::milliseconds took{0};
    const std::exception* failure = nullptr;  // null when the file is whole
  };
  std::function<void(const RequestReport& report)> OnRequestEnd;

  std::int64_t Received() const;
  const ResumePoint& Point() const { return point_; }
  // Retries made so far.
  int Retries() const { return retries_; }

 private:
  // Runs one request; returns the failure that ended it, or null once the file is whole.
  std::exception_ptr TryOnce(const std::string& url);
  std::exception_ptr Request(const std::string& url);
  void Report(std::int64_t askedFrom, std::chrono::steady_clock::time_point started,
              const std::exception_ptr& failure) const;
  bool MayRetry(const std::exception_ptr& failure) const;
  bool CanContinue() const;
  // Asks for the missing bytes when they can be continued; otherwise drops what is held.
  void AskForTheRest();
  void DropWhatIsHeld();
  // Checks the head of a successful reply and places its body in the buffer.
  void AcceptBody(net::TNetHTTPResponse& response);
  // The range of a partial reply that continues the bytes held; raises for any other.
  net::TContentRange CheckContinuation(const net::TNetHTTPResponse& response) const;
  void Pause(int ms);

  net::TNetCustomHTTP& http_;
  rtl::TMemoryStream& buffer_;
  RetrySchedule schedule_;
  ResumePoint point_;
  int retries_ = 0;
  bool rangeAsked_ = false;
  std::int64_t bodyFrom_ = -1;  // where the body of the current request began; -1: none yet
};

// The log's lines for a request of url and for a retry.
std::string RequestLogLine(const std::string& url, const ResumableDownload::RequestReport& report);
std::string RetryLogLine(int retry, int retries, int pauseMs, const std::exception& reason);

}  // namespace lumora::app
