#include "http/header_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "date_test_support.h"
#include "rtl/convert_error.h"

namespace lumora::net {
namespace {

using testing_support::ScopedTimeZone;

TEST(RequestHeaderInfoTest, DefaultsWriteThreeLines) {
  TNetRequestHeaderInfo request;
  request.WriteToLines();
  EXPECT_EQ(request.HeaderLines.Lines(),
            (std::vector<std::string>{"Content-Type: text/html", "Accept: text/html, */*",
                                      "User-Agent: Mozilla/3.0 (compatible; Lumora Net Library)"}));
  request.SetContentLength(0);
  request.WriteToLines();
  EXPECT_EQ(request.HeaderLines[1], "Content-Length: 0");
}

TEST(RequestHeaderInfoTest, WritesEveryFieldInOrder) {
  ScopedTimeZone zone("UTC-8");
  TNetRequestHeaderInfo request;
  request.Connection = "keep-alive";
  request.ContentVersion = "1";
  request.ContentEncoding = "gzip";
  request.ContentLanguage = "zh";
  request.ContentType = "application/x-www-form-urlencoded";
  request.SetContentLength(12);
  request.CacheControl = "no-cache";
  request.Date = 46363.5;  // 7 Dec 2026 12:00
  request.Pragma = "no-cache";
  request.CustomHeaders.Add("X-Custom: 1");
  request.CustomHeaders.Add("Host: custom");
  request.ProxyConnection = "keep-alive";
  request.Host = "srv:8080";
  request.AcceptCharSet = "utf-8";
  request.AcceptEncoding = "identity";
  request.AcceptLanguage = "zh-CN";
  request.From = "me@example.com";
  request.Referer = "http://srv/";
  request.LastModified = 46363.5;
  request.ContentRangeStart = 100;
  request.WriteToLines();
  EXPECT_EQ(request.HeaderLines.Lines(),
            (std::vector<std::string>{
                "Connection: keep-alive", "Content-Version: 1", "Content-Encoding: gzip",
                "Content-Language: zh", "Content-Type: application/x-www-form-urlencoded",
                "Content-Length: 12", "Cache-control: no-cache",
                "Date: Mon, 7 Dec 2026 12:00:00 +0800", "Pragma: no-cache", "X-Custom: 1",
                // The Host field replaces a custom Host line in place.
                "Host: srv:8080", "Proxy-Connection: keep-alive", "Accept: text/html, */*",
                "Accept-Charset: utf-8", "Accept-Encoding: identity", "Accept-Language: zh-CN",
                "From: me@example.com", "Referer: http://srv/",
                "User-Agent: Mozilla/3.0 (compatible; Lumora Net Library)",
                "If-Modified-Since: Mon, 7 Dec 2026 12:00:00 +0800", "Range: bytes=100-"}));
}

TEST(RequestHeaderInfoTest, RangeForms) {
  struct Case {
    uint32_t start, end;
    const char* range;
  } cases[] = {{100, 0, "bytes=100-"}, {0, 199, "bytes=0-199"}, {5, 9, "bytes=5-9"}, {0, 0, ""}};
  for (const Case& c : cases) {
    TNetRequestHeaderInfo request;
    request.ContentRangeStart = c.start;
    request.ContentRangeEnd = c.end;
    request.WriteToLines();
    EXPECT_EQ(request.HeaderLines.ValueOf("Range"), c.range);

    TNetRequestHeaderInfo parsed;
    parsed.HeaderLines.AssignLines(request.HeaderLines);
    parsed.ReadFromLines();
    EXPECT_EQ(parsed.ContentRangeStart, c.start);
    EXPECT_EQ(parsed.ContentRangeEnd, c.end);
  }
}

TEST(ResponseHeaderInfoTest, ReadsFieldsFromLines) {
  ScopedTimeZone zone("UTC");
  TNetResponseHeaderInfo response;
  response.HeaderLines.SetText(
      "Content-Type: application/json\r\n"
      "Content-Length: 1234\r\n"
      "Content-Range: bytes 0-99/1000\r\n"
      "Location: next.php\r\n"
      "Server: test\r\n"
      "Connection: close\r\n"
      "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
      "WWW-Authenticate: Basic realm=\"x\"\r\n"
      "WWW-Authenticate: Digest realm=\"y\"\r\n"
      "Proxy-Authenticate: Basic realm=\"p\"\r\n");
  response.ReadFromLines();
  EXPECT_EQ(response.ContentType, "application/json");
  EXPECT_EQ(response.ContentLength(), 1234);
  EXPECT_TRUE(response.ContentLengthKnown());
  EXPECT_EQ(response.ContentRangeStart, 0u);
  EXPECT_EQ(response.ContentRangeEnd, 99u);
  EXPECT_EQ(response.Location, "next.php");
  EXPECT_EQ(response.Server, "test");
  EXPECT_EQ(response.Connection, "close");
  EXPECT_NEAR(response.Date, 34644.0 + (8 * 3600 + 49 * 60 + 37) / 86400.0, 1e-6);
  EXPECT_EQ(response.WWWAuthenticate.Lines(),
            (std::vector<std::string>{"Basic realm=\"x\"", "Digest realm=\"y\""}));
  EXPECT_EQ(response.ProxyAuthenticate.Lines(), (std::vector<std::string>{"Basic realm=\"p\""}));
}

TEST(ResponseHeaderInfoTest, ContentLengthForms) {
  struct Case {
    const char* header;
    int64_t length;
  } cases[] = {{"Content-Length: abc", -1},
               {"Content-Length: 0", 0},
               {"Content-Length:  42 ", 42},
               {"Content-Length: 3000000000", 3000000000},
               {"Server: x", -1}};
  for (const Case& c : cases) {
    TNetResponseHeaderInfo response;
    response.HeaderLines.SetText(c.header);
    response.ReadFromLines();
    EXPECT_EQ(response.ContentLength(), c.length) << c.header;
    EXPECT_EQ(response.ContentLengthKnown(), c.length >= 0) << c.header;
  }
}

// A value that cannot be read leaves its field unset; the rest of the reply still counts.
TEST(ResponseHeaderInfoTest, UnreadableRangeOrExpiresLeavesTheFieldUnset) {
  const char* headers[] = {"Content-Range: bytes x-99/100",
                           "Content-Range: bytes */1000",
                           "Content-Range: bytes 0x1-99/100",
                           "Content-Range: bytes 0-4294967296/5",
                           "Expires: -5",
                           "Expires: $50",
                           "Expires: 720000000000000"};  // past the year 9999
  for (const char* header : headers) {
    TNetResponseHeaderInfo response;
    response.HeaderLines.SetText(std::string(header) + "\r\nContent-Length: 7\r\nServer: s");
    response.ReadFromLines();
    EXPECT_EQ(response.ContentRangeStart, 0u) << header;
    EXPECT_EQ(response.ContentRangeEnd, 0u) << header;
    if (std::string_view(header).starts_with("Expires: ")) {
      EXPECT_EQ(response.Expires, 0) << header;
    }
    EXPECT_EQ(response.ContentLength(), 7) << header;
    EXPECT_EQ(response.Server, "s") << header;
  }
}

TEST(ResponseHeaderInfoTest, ExpiresAsSecondsFromNow) {
  for (int64_t seconds : {3600, 86400, 10 * 86400}) {
    TNetResponseHeaderInfo response;
    response.HeaderLines.SetText("Expires: " + std::to_string(seconds));
    const rtl::TDateTime before = rtl::Now();
    response.ReadFromLines();
    EXPECT_GE(response.Expires, before + double(seconds - 1) / 86400.0);
    EXPECT_LE(response.Expires, rtl::Now() + double(seconds + 1) / 86400.0);
  }
}

TEST(ResponseHeaderInfoTest, ClearFieldsKeepsCallerSettings) {
  TNetResponseHeaderInfo response;
  response.CacheControl = "no-store";
  response.Pragma = "no-cache";
  response.CustomHeaders.Add("X: 1");
  response.HeaderLines.SetText("Location: x\r\nWWW-Authenticate: Basic\r\n");
  response.ReadFromLines();
  response.ClearFields();
  EXPECT_EQ(response.ContentType, "text/html");
  EXPECT_EQ(response.ContentLength(), -1);
  EXPECT_EQ(response.Location, "");
  EXPECT_EQ(response.WWWAuthenticate.Count(), 0);
  EXPECT_EQ(response.HeaderLines.Count(), 0);
  EXPECT_EQ(response.CacheControl, "no-store");
  EXPECT_EQ(response.CustomHeaders.Count(), 1);
}

TEST(HeaderInfoTest, AssignCopiesWhatTheKindsShare) {
  TNetRequestHeaderInfo source;
  source.UserAgent = "agent";
  source.Username = "u";
  source.Password = "p";
  source.BasicAuthentication = true;
  source.ContentType = "application/json";
  source.Host = "not copied";

  TNetRequestHeaderInfo request;
  request.Assign(source);
  EXPECT_EQ(request.UserAgent, "agent");
  EXPECT_EQ(request.Username, "u");
  EXPECT_EQ(request.Password, "p");
  EXPECT_TRUE(request.BasicAuthentication);
  EXPECT_EQ(request.ContentType, "text/html");
  EXPECT_EQ(request.Host, "");

  TNetResponseHeaderInfo entity;
  source.SetContentLength(7);
  source.HeaderLines.Add("A: b");
  entity.Assign(source);
  EXPECT_EQ(entity.ContentType, "application/json");
  EXPECT_EQ(entity.ContentLength(), 7);
  EXPECT_TRUE(entity.ContentLengthKnown());
  EXPECT_EQ(entity.HeaderLines.Count(), 1);

  // Whether the length is known goes with the length copied, either way.
  source.SetContentLength(-1);
  entity.Assign(source);
  EXPECT_EQ(entity.ContentLength(), -1);
  EXPECT_FALSE(entity.ContentLengthKnown());
}

}  // namespace
}  // namespace lumora::net
