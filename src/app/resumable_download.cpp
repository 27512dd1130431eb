#include "app/resumable_download.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "app/failures.h"
#include "http/content_range.h"
#include "http/http_client.h"
#include "rtl/conversions.h"
#include "rtl/scope_exit.h"
#include "rtl/stream.h"
#include "transport/net_stack.h"

namespace lumora::app {

namespace {

constexpr const char* kIfRange = "If-Range";
// How often a pause hands over to WhilePausing, so that a cancel ends it at once.
constexpr int kPauseSliceMs = 20;

// A strong entity tag is a quoted text; a weak one starts with "W/", a date with a letter.
bool IsStrongETag(const std::string& validator) {
  return !validator.empty() && validator[0] == '"';
}

// "If-Range" takes a strong entity tag or a date; a weak tag could name a file that changed.
std::string ValidatorOf(const net::TNetHTTPResponse& response) {
  const std::string tag = rtl::Trim(response.HeaderLines.ValueOf("ETag"));
  if (IsStrongETag(tag)) return tag;
  return rtl::Trim(response.HeaderLines.ValueOf("Last-Modified"));
}

bool IsConnectFailure(const std::exception& failure) {
  return dynamic_cast<const net::ENetConnectTimeout*>(&failure) != nullptr ||
         dynamic_cast<const net::ENetConnectException*>(&failure) != nullptr ||
         dynamic_cast<const net::ENetSocketError*>(&failure) != nullptr;
}

}  // namespace

int RetrySchedule::PauseMs(int retry) const {
  const int doublings = std::clamp(retry - 1, 0, 20);
  return static_cast<int>(
      std::min<std::int64_t>(std::int64_t{FirstPauseMs} << doublings, INT32_MAX));
}

RetrySchedule RetrySchedule::FromEnvironment() {
  RetrySchedule schedule;
  if (const char* value = std::getenv("LUMORA_RETRY_PAUSE_MS")) {
    const int ms = rtl::StrToIntDef(value, -1);
    if (ms >= 0) schedule.FirstPauseMs = ms;
  }
  return schedule;
}

bool IsDroppedConnection(const std::exception& failure) {
  if (dynamic_cast<const net::ENetConnClosedGracefully*>(&failure) != nullptr ||
      dynamic_cast<const net::ENetNoDataToRead*>(&failure) != nullptr ||
      dynamic_cast<const net::ENetReadTimeout*>(&failure) != nullptr) {
    return true;
  }
  const auto* socket = dynamic_cast<const net::ENetSocketError*>(&failure);
  if (socket == nullptr) return false;
  switch (socket->LastError()) {
    case net::kErrorConnectionAborted:
    case net::kErrorConnectionReset:
    case net::kErrorShutdown:
    case net::kErrorTimedOut:
      return true;
    default:
      return false;
  }
}

ResumableDownload::ResumableDownload(net::TNetCustomHTTP& http, rtl::TMemoryStream& buffer,
                                     RetrySchedule schedule)
    : http_(http), buffer_(buffer), schedule_(schedule) {}

std::int64_t ResumableDownload::Received() const {
  return buffer_.Size();
}

void ResumableDownload::Run(const std::string& url) {
  auto& request = http_.Request();
  http_.OnBeforeBody = [this](net::TNetHTTPResponse& response) { AcceptBody(response); };
  rtl::ScopeExit clear([&] {
    http_.OnBeforeBody = nullptr;
    request.ContentRangeStart = 0;
    request.CustomHeaders.SetValueOf(kIfRange, "");
  });
  buffer_.SetPosition(buffer_.Size());
  for (;;) {
    const std::exception_ptr failure = TryOnce(url);
    if (!failure) return;
    if (retries_ >= schedule_.Retries || !MayRetry(failure)) std::rethrow_exception(failure);
    ++retries_;
    const int pauseMs = schedule_.PauseMs(retries_);
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& reason) {
      if (OnRetry) OnRetry(retries_, schedule_.Retries, pauseMs, reason);
    }
    Pause(pauseMs);
  }
}

std::exception_ptr ResumableDownload::TryOnce(const std::string& url) {
  AskForTheRest();
  const std::int64_t askedFrom = Received();
  const auto started = std::chrono::steady_clock::now();
  http_.Response().StatusLine.clear();
  bodyFrom_ = -1;
  const std::exception_ptr failure = Request(url);
  Report(askedFrom, started, failure);
  return failure;
}

void ResumableDownload::Report(std::int64_t askedFrom,
                               std::chrono::steady_clock::time_point started,
                               const std::exception_ptr& failure) const {
  if (!OnRequestEnd) return;
  RequestReport report;
  report.askedFrom = askedFrom;
  report.statusLine = http_.Response().StatusLine;
  report.bytes = bodyFrom_ < 0 ? 0 : Received() - bodyFrom_;
  report.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  if (!failure) {
    OnRequestEnd(report);
    return;
  }
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& reason) {
    report.failure = &reason;
    OnRequestEnd(report);
  } catch (...) {
    OnRequestEnd(report);
  }
}

std::exception_ptr ResumableDownload::Request(const std::string& url) {
  try {
    http_.GetToStream(url, buffer_);
    return nullptr;
  } catch (const net::ENetHTTPProtocolException& status) {
    // The bytes asked for lie past the file's end: it has changed, and is asked for whole.
    if (status.ReplyErrorCode() == 416 && rangeAsked_) DropWhatIsHeld();
    return std::current_exception();
  } catch (const std::exception&) {
    // What arrived before the failure stays; nothing after it is taken as data.
    buffer_.SetSize(buffer_.Position());
    return std::current_exception();
  }
}

bool ResumableDownload::MayRetry(const std::exception_ptr& failure) const {
  try {
    std::rethrow_exception(failure);
  } catch (const net::ENetHTTPProtocolException& status) {
    return status.ReplyErrorCode() == 416 && rangeAsked_;
  } catch (const std::exception& other) {
    // Once the line has dropped, a connect that fails is the same drop still going on.
    return IsDroppedConnection(other) || (retries_ > 0 && IsConnectFailure(other));
  } catch (...) {
    return false;
  }
}

bool ResumableDownload::CanContinue() const {
  const std::int64_t held = Received();
  return held > 0 && !point_.Validator.empty() && point_.Total > held &&
         held <= std::int64_t{UINT32_MAX};
}

void ResumableDownload::AskForTheRest() {
  auto& request = http_.Request();
  rangeAsked_ = CanContinue();
  if (!rangeAsked_) DropWhatIsHeld();
  request.ContentRangeStart = rangeAsked_ ? static_cast<std::uint32_t>(Received()) : 0;
  request.CustomHeaders.SetValueOf(kIfRange, rangeAsked_ ? point_.Validator : "");
}

void ResumableDownload::DropWhatIsHeld() {
  buffer_.SetPosition(0);
  buffer_.SetSize(0);
  point_ = ResumePoint{};
}

void ResumableDownload::AcceptBody(net::TNetHTTPResponse& response) {
  if (response.StatusCode() == 206) {
    const net::TContentRange range = CheckContinuation(response);
    bodyFrom_ = Received();
    if (point_.Validator.empty()) point_.Validator = ValidatorOf(response);
    point_.Total = range.Total;
    if (OnBody) OnBody(Received(), point_.Total);
    return;
  }
  // Any other success carries the file whole: the server ignored the range, or the file it
  // named has changed since.
  DropWhatIsHeld();
  bodyFrom_ = 0;
  point_.Validator = ValidatorOf(response);
  // A length announced beside another framing still counts: a body that falls short of it is
  // incomplete.
  if (response.ContentLengthKnown()) point_.Total = response.ContentLength();
  if (OnBody) OnBody(0, point_.Total);
}

// A partial reply continues the bytes held only when it starts exactly after them, runs to the
// end of a file of the same length, and names the same file.
net::TContentRange ResumableDownload::CheckContinuation(
    const net::TNetHTTPResponse& response) const {
  const std::string value = response.HeaderLines.ValueOf("Content-Range");
  const std::optional<net::TContentRange> range = net::ParseContentRange(value);
  const std::string tag = rtl::Trim(response.HeaderLines.ValueOf("ETag"));
  const bool otherFile = IsStrongETag(point_.Validator) && !tag.empty() && tag != point_.Validator;
  const bool fits = range && range->First == Received() && range->Total >= 0 &&
                    range->Last == range->Total - 1 &&
                    (point_.Total < 0 || range->Total == point_.Total) &&
                    (!response.ContentLengthKnown() || response.ContentLength() == range->Length());
  if (!fits || otherFile) throw MismatchedContinuation(Received(), value);
  return *range;
}

void ResumableDownload::Pause(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (WhilePausing) WhilePausing();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(kPauseSliceMs)));
  }
}

std::string RequestLogLine(const std::string& url, const ResumableDownload::RequestReport& report) {
  std::string line = "GET " + url;
  if (report.askedFrom > 0) line += rtl::Format(" from byte %lld", (long long)report.askedFrom);
  line += ": " + (report.statusLine.empty() ? std::string("no reply") : report.statusLine);
  line += rtl::Format(", %lld bytes in %lld ms", (long long)report.bytes,
                      (long long)report.took.count());
  if (report.failure != nullptr) line += std::string(", failed: ") + report.failure->what();
  return line;
}

std::string RetryLogLine(int retry, int retries, int pauseMs, const std::exception& reason) {
  return rtl::Format("retry %d of %d after %d ms: ", retry, retries, pauseMs) +
         (IsDroppedConnection(reason) ? "connection dropped (" : "(") + reason.what() + ")";
}

}  // namespace lumora::app
