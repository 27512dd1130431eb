// A download that drops, against scripted servers: what the retry asks for, and what it makes
// of each kind of answer.
#include "app/resumable_download.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/failures.h"
#include "http/http_client.h"
#include "rtl/stream.h"
#include "support/script_server.h"

namespace lumora::app {
namespace {

using test::Script;
using test::ScriptServer;

constexpr const char* kWhole = "0123456789";

// Reads a request, answers the head and the first half of a 10-byte body, and closes.
Script CutAtHalf(const std::string& validatorLines) {
  return Script()
      .ReadUntil("\r\n\r\n")
      .Send("HTTP/1.1 200 OK\r\n" + validatorLines + "Content-Length: 10\r\n\r\n01234")
      .Close();
}

Script Answer(const std::string& reply) {
  return Script().ReadUntil("\r\n\r\n").Send(reply).Close();
}

struct ResumeCase {
  const char* name;
  std::string validatorLines;         // of the first, cut reply
  std::vector<std::string> later;     // the replies that follow, one per connection
  std::string secondRequestHas;       // a line the first retry must send ("" for no Range at all)
  std::optional<std::string> result;  // the buffer at the end; none when the reply is refused
  std::int64_t continuedAt = 0;       // where the last body began in the file
};

void PrintTo(const ResumeCase& c, std::ostream* out) {
  *out << c.name;
}

class ResumeTest : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(ResumeTest, RetryContinuesOnlyTheSameFile) {
  const ResumeCase& c = GetParam();
  std::vector<Script> scripts{CutAtHalf(c.validatorLines)};
  for (const std::string& reply : c.later) scripts.push_back(Answer(reply));
  ScriptServer server(scripts);
  net::TNetHTTP http;
  http.ReadTimeout = 5000;
  rtl::TMemoryStream buffer;
  ResumableDownload download(http, buffer, RetrySchedule{5, 0});
  std::vector<std::int64_t> bodyOffsets;
  download.OnBody = [&](std::int64_t offset, std::int64_t) { bodyOffsets.push_back(offset); };
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/setup.exe";

  if (c.result) {
    download.Run(url);
    EXPECT_EQ(std::string(buffer.View()), *c.result);
    EXPECT_EQ(bodyOffsets.back(), c.continuedAt);
  } else {
    EXPECT_THROW(download.Run(url), EDownloadFailed);
    EXPECT_EQ(buffer.Size(), 5) << "the bytes held stay for a later attempt";
  }
  const std::string retry = server.Received(1);
  if (c.secondRequestHas.empty()) {
    EXPECT_EQ(retry.find("Range:"), std::string::npos) << retry;
  } else {
    EXPECT_NE(retry.find("Range: bytes=5-\r\n"), std::string::npos) << retry;
    EXPECT_NE(retry.find(c.secondRequestHas + "\r\n"), std::string::npos) << retry;
  }
  if (c.later.size() > 1) {
    const std::string last = server.Received(static_cast<int>(c.later.size()));
    EXPECT_EQ(last.find("Range:"), std::string::npos) << last;
  }
  EXPECT_EQ(http.Request().ContentRangeStart, 0u) << "the client is left as it was";
  EXPECT_TRUE(http.Request().CustomHeaders.Empty());
  EXPECT_TRUE(server.WaitDone()) << server.Problems();
}

const std::string kETag = "ETag: \"v1\"\r\n";
const std::string kRest = "Content-Length: 5\r\n\r\n56789";

INSTANTIATE_TEST_SUITE_P(
    Answers, ResumeTest,
    ::testing::Values(
        ResumeCase{"continued",
                   kETag,
                   {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-9/10\r\n" + kRest},
                   "If-Range: \"v1\"",
                   kWhole,
                   5},
        ResumeCase{"dated file continued",
                   "Last-Modified: Sun, 06 Dec 2026 10:00:00 GMT\r\n",
                   {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-9/10\r\n" + kRest},
                   "If-Range: Sun, 06 Dec 2026 10:00:00 GMT",
                   kWhole,
                   5},
        ResumeCase{"range ignored or file changed: all of it again",
                   kETag,
                   {"HTTP/1.1 200 OK\r\nETag: \"v2\"\r\nContent-Length: 10\r\n\r\nabcdefghij"},
                   "If-Range: \"v1\"",
                   "abcdefghij"},
        ResumeCase{"range past the end: all of it again",
                   kETag,
                   {"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */4\r\n"
                    "Content-Length: 0\r\n\r\n",
                    "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd"},
                   "If-Range: \"v1\"",
                   "abcd"},
        // Without a validator that "If-Range" can carry, the rest could be another file's.
        ResumeCase{"weak tag: no range",
                   "ETag: W/\"v1\"\r\n",
                   {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789"},
                   "",
                   kWhole},
        ResumeCase{"no validator: no range",
                   "",
                   {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789"},
                   "",
                   kWhole},
        ResumeCase{"starts elsewhere",
                   kETag,
                   {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 4-9/10\r\n"
                    "Content-Length: 6\r\n\r\n456789"},
                   "If-Range: \"v1\"",
                   std::nullopt},
        ResumeCase{"other total",
                   kETag,
                   {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-10/11\r\n"
                    "Content-Length: 6\r\n\r\n56789A"},
                   "If-Range: \"v1\"",
                   std::nullopt},
        ResumeCase{"stops short of the end",
                   kETag,
                   {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-8/10\r\n"
                    "Content-Length: 4\r\n\r\n5678"},
                   "If-Range: \"v1\"",
                   std::nullopt},
        ResumeCase{"other file's tag",
                   kETag,
                   {"HTTP/1.1 206 Partial Content\r\nETag: \"v2\"\r\n"
                    "Content-Range: bytes 5-9/10\r\n" +
                    kRest},
                   "If-Range: \"v1\"",
                   std::nullopt},
        ResumeCase{"no range named",
                   kETag,
                   {"HTTP/1.1 206 Partial Content\r\n" + kRest},
                   "If-Range: \"v1\"",
                   std::nullopt}));

// Only a dropped line is retried; the retries end after the schedule's count with the last drop.
TEST(RetryTest, RetriesDropsOnlyAndStopsAtTheLimit) {
  struct Case {
    const char* name;
    std::vector<Script> scripts;
    int retries;
    bool succeeds;
  };
  const Script reset = Script()
                           .ReadUntil("\r\n\r\n")
                           .Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01")
                           .Reset();
  const Script notFound = Answer("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  const Script whole = Answer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789");
  const Script closedUnanswered = Script().ReadUntil("\r\n\r\n").Close();
  Case cases[] = {
      {"reset, then whole", {reset, whole}, 1, true},
      {"closed before an answer, then whole", {closedUnanswered, whole}, 1, true},
      {"status error", {notFound}, 0, false},
      {"three drops with two retries", {reset, reset, reset}, 2, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptServer server(c.scripts);
    net::TNetHTTP http;
    http.ReadTimeout = 5000;
    rtl::TMemoryStream buffer;
    ResumableDownload download(http, buffer, RetrySchedule{2, 0});
    std::vector<int> retriesSeen;
    download.OnRetry = [&](int retry, int, int, const std::exception&) {
      retriesSeen.push_back(retry);
    };
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/s";
    if (c.succeeds) {
      download.Run(url);
      EXPECT_EQ(std::string(buffer.View()), kWhole);
    } else {
      EXPECT_THROW(download.Run(url), std::exception);
    }
    EXPECT_EQ(download.Retries(), c.retries);
    EXPECT_EQ(retriesSeen.size(), static_cast<size_t>(c.retries));
    EXPECT_EQ(server.Accepted(), static_cast<int>(c.scripts.size()));
  }
}

// A cancel raised while pausing ends the pause at once, before another request goes out.
TEST(RetryTest, CancelDuringAPauseEndsIt) {
  ScriptServer server({CutAtHalf("ETag: \"v1\"\r\n")});
  net::TNetHTTP http;
  http.ReadTimeout = 5000;
  rtl::TMemoryStream buffer;
  ResumableDownload download(http, buffer, RetrySchedule{5, 60 * 60 * 1000});
  struct Cancelled {};
  download.WhilePausing = [] { throw Cancelled(); };
  EXPECT_THROW(download.Run("http://127.0.0.1:" + std::to_string(server.Port()) + "/s"), Cancelled);
  EXPECT_EQ(server.Accepted(), 1);
  EXPECT_EQ(download.Received(), 5);
}

}  // namespace
}  // namespace lumora::app
