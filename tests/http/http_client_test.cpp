// The HTTP client against scripted loopback servers that send exact bytes.
#include "http/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/authentication.h"
#include "http/cookie_jar.h"
#include "support/script_server.h"

namespace lumora::net {
namespace {

using test::Script;
using test::ScriptServer;

// The blank line that ends a request head. Scripts read up to it to take one bodiless request, so
// a request that has a body also needs its own end marker, as the POST tests use.
const std::string kEnd = "\r\n\r\n";

std::string UrlOf(const ScriptServer& server, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
}

// The Host value the client is expected to write for a URL from UrlOf: the address with the
// non-default port attached.
std::string HostOf(const ScriptServer& server) {
  return "127.0.0.1:" + std::to_string(server.Port());
}

// The request head the component writes with its default request settings.
std::string GetHead(const std::string& target, const std::string& host,
                    const std::string& contentType = "text/html") {
  // The head is compared byte for byte, so header order (Content-Type, Host, Accept, User-Agent)
  // and the final blank line are part of what each test checks. Only the Content-Type line changes
  // with the request's ContentType.
  return "GET " + target + " HTTP/1.1\r\nContent-Type: " + contentType + "\r\nHost: " + host +
         "\r\nAccept: text/html, */*\r\n"
         "User-Agent: Mozilla/3.0 (compatible; Lumora Net Library)\r\n\r\n";
}

// Content-Length comes from the body size, so Ok("ab") ends "Content-Length: 2\r\n\r\nab". Each
// extra header must carry its own CR LF because it is pasted in front of Content-Length.
std::string Ok(const std::string& body, const std::string& extraHeaders = "") {
  return "HTTP/1.1 200 OK\r\n" + extraHeaders + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Serves each response to one request, all on one connection.
Script KeepAliveScript(const std::vector<std::string>& responses) {
  // The script is one connection's conversation. Tests that expect a reconnect pass a second
  // script, and each new accepted connection takes the next one.
  Script script;
  // Reading to kEnd before each send makes replies go out strictly one per request head, in list
  // order.
  for (const std::string& response : responses) script.ReadUntil(kEnd).Send(response);
  return script;
}

// Credentials whose header value is fixed; a challenge ends the exchange.
class FixedAuthentication : public TNetAuthentication {
 public:
  // The stored string is handed back unchanged as the header value, so the client's own checks are
  // the only thing between a CR or LF in it and the wire.
  explicit FixedAuthentication(std::string value) : value_(std::move(value)) {}
  // Returning GiveUp means a 401 challenge is not answered with a retry, so each call makes a
  // single attempt.
  TNetAuthWhatsNext WhatNext() override { return GiveUp; }
  int StepCount() const override { return 1; }  // never finished, so never dropped
  std::string HeaderValue() override { return value_; }
  // Reports that the authentication needs no kept connection, so the tests' connection handling is
  // not affected by it.
  bool KeepsConnection() const override { return false; }

 private:
  // The raw header value returned by HeaderValue for every request.
  std::string value_;
};

// A header value whose line feed would start a line of its own on the wire.
const std::string kBrokenCredentials = "Basic eA==\nX-Injected: 1";

// ---- requests on the wire ------------------------------------------------------------------

TEST(HttpClientTest, CatalogueRequestBytes) {
  // One keep-alive script with a single JSON reply; the test checks both the request bytes and the
  // parsed reply.
  ScriptServer server({KeepAliveScript({Ok("[{\"ver\":\"3.0\"}]")})});
  TNetHTTP http;
  // Only the Content-Type line changes. The expected head below passes the same type to GetHead.
  http.Request().ContentType = "application/x-www-form-urlencoded";
  EXPECT_EQ(http.GetText(UrlOf(server, "/Tavrel/ver.php?ver=all")), "[{\"ver\":\"3.0\"}]");
  // Received(0) is everything read on the first accepted connection, so any extra or reordered
  // header line fails here.
  EXPECT_EQ(server.Received(0), GetHead("/Tavrel/ver.php?ver=all", HostOf(server),
                                        "application/x-www-form-urlencoded"));
  // ResponseCode reflects the final status line of the last call.
  EXPECT_EQ(http.ResponseCode(), 200);
}

TEST(HttpClientTest, DownloadRequestBytesBodyAndWorkEvents) {
  // 100000 bytes is large enough that the body arrives over several reads. The events must still
  // show one begin and one end.
  const std::string body(100000, 'x');
  ScriptServer server({KeepAliveScript({Ok(body)})});
  TNetHTTP http;
  std::vector<std::string> events;
  // Only read-mode events are recorded; events for writing the request are ignored by the mode
  // check.
  http.OnWorkBegin = [&](TNetComponent*, TWorkMode mode, int32_t maximum) {
    if (mode == wmRead) events.push_back("begin " + std::to_string(maximum));
  };
  // Holds the latest OnWork count. "end 100000" then shows the count is cumulative over the whole
  // body, not per read.
  int32_t lastCount = 0;
  http.OnWork = [&](TNetComponent*, TWorkMode mode, int32_t count) {
    if (mode == wmRead) lastCount = count;
  };
  http.OnWorkEnd = [&](TNetComponent*, TWorkMode mode) {
    if (mode == wmRead) events.push_back("end " + std::to_string(lastCount));
  };
  rtl::TMemoryStream destination;
  // GetToStream writes the body into the caller's stream rather than returning it.
  http.GetToStream(UrlOf(server, "/Download/Client/setup.exe"), destination);
  EXPECT_EQ(destination.View(), body);
  EXPECT_EQ(events, (std::vector<std::string>{"begin 100000", "end 100000"}));
  EXPECT_EQ(server.Received(0), GetHead("/Download/Client/setup.exe", HostOf(server)));
  // The Content-Length header value is parsed and kept on the response after the call.
  EXPECT_EQ(http.Response().ContentLength(), 100000);
}

TEST(HttpClientTest, ProxyRouteSendsTheAbsoluteUrlAndABareHostOnPort80) {
  // All three calls are expected on the one proxy connection, so the script serves three replies
  // in turn.
  ScriptServer proxy({KeepAliveScript({Ok("a"), Ok("b"), Ok("c")})});
  TNetHTTP http;
  // With a proxy set, the client connects to the proxy while the request line carries the full
  // target URL.
  http.ProxyParams.ProxyServer = "127.0.0.1";
  http.ProxyParams.ProxyPort = proxy.Port();
  // Port 8080 is not the http default, so both the target and the Host line keep ":8080".
  EXPECT_EQ(http.GetText("http://srv:8080/a/x.php?q=1"), "a");
  // Relative URLs keep the port of the previous request; a URL naming a host takes its
  // protocol's port.
  EXPECT_EQ(http.GetText("y.php"), "b");
  // The absolute target shows ":80" explicitly, while the Host line drops the default port and is
  // just "srv".
  EXPECT_EQ(http.GetText("http://srv/z"), "c");
  EXPECT_EQ(proxy.Received(0), GetHead("http://srv:8080/a/x.php?q=1", "srv:8080") +
                                   GetHead("http://srv:8080/a/y.php", "srv:8080") +
                                   GetHead("http://srv:80/z", "srv"));
  // One accepted connection proves the proxy connection was reused across hosts and ports.
  EXPECT_EQ(proxy.Accepted(), 1);
}

TEST(HttpClientTest, PostFormSendsAnEncodedBodyOverHttp10) {
  // Reads up to "y&", the last bytes of the encoded body. The reply asks for a close, so nothing
  // further is read on this connection.
  ScriptServer server({Script().ReadUntil("y&").Send(Ok("done", "Connection: close\r\n"))});
  TNetHTTP http;
  rtl::TStringList fields{"a=1", "b=x y"};
  rtl::TMemoryStream reply;
  http.PostForm(UrlOf(server, "/form.php"), fields, reply);
  EXPECT_EQ(reply.View(), "done");
  // A form POST goes out as HTTP/1.0 with an explicit keep-alive request. Content-Length 10 is
  // "a=1&" (4) plus "b=x+y&" (6).
  EXPECT_EQ(server.Received(0),
            "POST /form.php HTTP/1.0\r\nConnection: keep-alive\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 10\r\nHost: " +
                HostOf(server) +
                "\r\nAccept: text/html, */*\r\n"
                "User-Agent: Mozilla/3.0 (compatible; Lumora Net Library)\r\n\r\na=1&b=x+y&");
  // The version is switched only for the post itself and is back to 1.1 afterwards.
  EXPECT_EQ(http.ProtocolVersion, pv1_1);
}

// Each case gives field lines, whether encoding is on, and the expected body from BuildFormBody.
TEST(HttpClientTest, FormBodies) {
  struct Case {
    rtl::TStringList fields;
    bool encode;
    const char* body;
  } cases[] = {
      {{"a=1"}, true, "a=1"},
      {{"a=1", "b=x y"}, true, "a=1&b=x+y&"},
      {{"a=1", "b=x y"}, false, "a=1&b=x y&"},
      // Each line is encoded once, also when a name repeats.
      {{"a=x y", "a=1&2"}, true, "a=x+y&a=1%262&"},
      {{"flag", "empty=", "n=v"}, true, "flag&empty=&n=v&"},
      {{}, true, ""},
  };
  // A single line is sent without a separator, while with two or more lines each line ends in "&".
  // A line without "=" stays bare, and an empty list gives an empty body.
  for (const Case& c : cases) {
    TNetHTTP http;
    // Clearing HTTPOptions turns off the encoding that the default options enable, so "x y" keeps
    // its space.
    if (!c.encode) http.HTTPOptions.clear();
    EXPECT_EQ(http.BuildFormBody(c.fields), c.body);
  }
}

// Every case must throw before a byte is sent; the accept counts at the end prove no connection
// was even opened.
TEST(HttpClientTest, RequestsRefusedBeforeAnythingIsSent) {
  struct Case {
    TNetHTTPMethod method;
    TNetHTTPProtocolVersion version;
    const char* url;
    const char* message;
  } cases[] = {
      {hmPut, pv1_0, "/x", "This request method is supported in HTTP 1.1"},
      {hmOptions, pv1_0, "/x", "This request method is supported in HTTP 1.1"},
      {hmDelete, pv1_1, "/x", "DELETE requests are not supported"},
      {hmGet, pv1_1, "ftp://127.0.0.1/x", "Unknown protocol \"ftp\" in ftp://127.0.0.1/x"},
      {hmGet, pv1_1, "FTP://127.0.0.1:21/x", "Unknown protocol \"FTP\" in FTP://127.0.0.1:21/x"},
      // Nothing that could end a line goes onto the wire.
      {hmGet, pv1_1, "/x\r\nGET /y",
       "Refused to send a request target holding a control "
       "character: /x\\r\\nGET /y"},
      {hmGet, pv1_1, "/a?b=\x01",
       "Refused to send a request target holding a control character: "
       "/a?b=\\x01"},
      {hmGet, pv1_1, "http://127.0.0.1\t/x",
       "Refused to send a host holding a control "
       "character: 127.0.0.1\\t"},
      {hmGet, pv1_1, "https://127.0.0.1/x", "IOHandler value is not valid"},
      // An address without a host would go on to the last server, under another scheme.
      {hmGet, pv1_1, "http://:9706/x", "Refused a URL without a host: http://:9706/x"},
      {hmGet, pv1_1, "https://:8443/x", "Refused a URL without a host: https://:8443/x"},
      {hmGet, pv1_1, "http://127.0.0.1:8o/x", "'8o' is not a valid integer value"},
      // Ports are decimal digits within 1-65535: no wrapping, no other notations.
      {hmGet, pv1_1, "http://127.0.0.1:65536/x", "Port 65536 is out of range (1-65535)"},
      {hmGet, pv1_1, "http://127.0.0.1:102171/x", "Port 102171 is out of range (1-65535)"},
      {hmGet, pv1_1, "http://127.0.0.1:0/x", "Port 0 is out of range (1-65535)"},
      {hmGet, pv1_1, "http://127.0.0.1:0x50/x", "'0x50' is not a valid integer value"},
      {hmGet, pv1_1, "http://127.0.0.1:$50/x", "'$50' is not a valid integer value"},
      {hmGet, pv1_1, "http://127.0.0.1:+80/x", "'+80' is not a valid integer value"},
  };
  // The server never answers: a request that went out anyway ends in a read time-out, which
  // fails the case instead of hanging the test.
  constexpr int kShortWaitMs = 1000;
  // A server with no scripts never answers, so any request that did go out would stall until the
  // read time-out.
  ScriptServer server({});
  for (const Case& c : cases) {
    TNetHTTP http;
    // Bounds each case at one second if a refused request went out anyway.
    http.ReadTimeout = kShortWaitMs;
    http.ProtocolVersion = c.version;
    rtl::TStringStream body("data");
    // Cases starting with "/" are paths on the test server. The others are complete URLs, kept as
    // they are so their scheme, host and port reach the checks.
    const std::string url = c.url[0] == '/' ? UrlOf(server, c.url) : c.url;
    try {
      // Passes a small body stream so the methods that carry a body get as far as the checks they
      // would hit. No reply stream is given.
      http.PerformRequest(c.method, url, &body, nullptr);
      // Reaching this line means no exception was raised, so the request was sent.
      ADD_FAILURE() << url << " was sent";
    } catch (const std::exception& e) {
      // The messages escape control characters (\r, \n, \t, \x01) and keep the scheme's original
      // letter case. Ports must be plain decimal within 1-65535, and a missing host is refused for
      // both http and https.
      EXPECT_EQ(std::string(e.what()), c.message) << url;
    }
  }
  // Header values and custom lines are checked before the request is built, the values added
  // while it is written (credentials for the server and the proxy, cookies) before they become
  // lines: writing a value folds it at a CR LF into continuation lines that look harmless.
  struct HeaderCase {
    // Label reported through SCOPED_TRACE for the failing case.
    const char* name;
    // Puts one unsafe value in place on a fresh client before the request is made.
    std::function<void(TNetHTTP&)> set;
  };
  // Declared outside the table because the cookie lambda captures it by reference, and the client
  // points to it through SetCookieManager while the request runs.
  TNetCookieManager cookies;
  const HeaderCase headerCases[] = {
      {"user agent", [](TNetHTTP& http) { http.Request().UserAgent = "agent\r\nX-Injected: 1"; }},
      {"custom line", [](TNetHTTP& http) { http.Request().CustomHeaders.Add("X-A: \x1b[2J"); }},
      {"authorization",
       [](TNetHTTP& http) {
         // Credentials with a bare LF, checked when the Authorization line is written.
         http.Request().Authenticator = std::make_unique<FixedAuthentication>(kBrokenCredentials);
       }},
      {"proxy authorization",
       [&](TNetHTTP& http) {
         http.ProxyParams.ProxyServer = "127.0.0.1";
         http.ProxyParams.ProxyPort = server.Port();
         // The same broken credentials on the proxy path. The proxy is the silent test server, so
         // an unrefused request would be accepted there and counted.
         http.ProxyParams.Authenticator = std::make_unique<FixedAuthentication>(kBrokenCredentials);
       }},
      {"authorization split by CR LF",
       [](TNetHTTP& http) {
         http.Request().Authenticator =
             std::make_unique<FixedAuthentication>("Basic eA==\r\nX-Injected: 1");
       }},
      {"cookie split by CR LF",
       [&](TNetHTTP& http) {
         // Accepts a well-formed cookie first so that it exists in the collection for the next
         // line to overwrite.
         cookies.AcceptSetCookie("a=b", "127.0.0.1");
         // Writing the value directly puts the CR LF into the stored cookie without going through
         // Set-Cookie parsing.
         cookies.CookieCollection().Find("127.0.0.1", "a")->Value = "b\r\nX-Injected: 1";
         http.SetCookieManager(&cookies);
       }},
  };
  for (const HeaderCase& c : headerCases) {
    SCOPED_TRACE(c.name);
    TNetHTTP http;
    http.ReadTimeout = kShortWaitMs;
    // Each case starts from a fresh client, so only one unsafe value is present at a time.
    c.set(http);
    try {
      http.GetText(UrlOf(server, "/"));
      ADD_FAILURE() << "sent";
    } catch (const ENetException& e) {
      // Only the prefix is checked, so one expectation covers user agent, custom line, credentials
      // and cookie.
      EXPECT_TRUE(std::string(e.what()).starts_with("Refused to send a header ")) << e.what();
    }
  }
  // Zero accepted connections across both tables shows each refusal happened before connecting.
  EXPECT_EQ(server.Accepted(), 0);

  // With a proxy set, the scheme and host checks must still run before the proxy is contacted.
  TNetHTTP http;
  http.ProxyParams.ProxyServer = "127.0.0.1";
  http.ProxyParams.ProxyPort = server.Port();
  // An https URL through the proxy still needs a handler for https and is refused for lacking one.
  EXPECT_THROW(http.GetText("https://srv/x"), ENetIOHandlerPropInvalid);
  EXPECT_THROW(http.GetText("ftp://srv/x"), ENetUnknownProtocol);
  EXPECT_THROW(http.GetText("https://:8443/x"), ENetException);
  // Still zero: none of the three proxied refusals reached the proxy port.
  EXPECT_EQ(server.Accepted(), 0);
}

// The highest port is connected to, whether or not anything listens there.
TEST(HttpClientTest, TheHighestPortIsTried) {
  // Port 65535 must pass the range check. Whatever happens on the connect, the error must not be
  // the range message.
  TNetHTTP http;
  http.ReadTimeout = 1000;
  try {
    http.GetText("http://127.0.0.1:65535/x");
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).find("out of range"), std::string::npos) << e.what();
  }
  // Port() keeps the parsed port of the last URL even though the call may have failed.
  EXPECT_EQ(http.Port(), 65535);
}

// ---- connections ---------------------------------------------------------------------------

TEST(HttpClientTest, KeepAliveAndCloseInBothVersions) {
  // Each case sets the request version, the reply's Connection header, and whether the client
  // should keep the connection.
  struct Case {
    TNetHTTPProtocolVersion version;
    const char* reply_connection;
    bool kept;
  } cases[] = {
      {pv1_1, "", true},
      {pv1_1, "Connection: close\r\n", false},
      {pv1_1, "Connection: Keep-Alive\r\n", true},
      {pv1_0, "", false},
      {pv1_0, "Connection: keep-alive\r\n", true},
      {pv1_0, "Proxy-Connection: keep-alive\r\n", true},
  };
  // Covers both versions' defaults: 1.1 keeps unless told to close, 1.0 closes unless the reply
  // says keep-alive, and Proxy-Connection counts for 1.0 as well.
  for (const Case& c : cases) {
    const std::string first = Ok("one", c.reply_connection);
    std::vector<Script> scripts;
    if (c.kept) {
      scripts.push_back(KeepAliveScript({first, Ok("two")}));
    } else {
      // When the connection must not be kept, the server reads until the client closes. The second
      // request then needs a second script on a new connection.
      scripts.push_back(Script().ReadUntil(kEnd).Send(first).ReadUntilClose());
      scripts.push_back(KeepAliveScript({Ok("two")}));
    }
    ScriptServer server(scripts);
    TNetHTTP http;
    http.ProtocolVersion = c.version;
    EXPECT_EQ(http.GetText(UrlOf(server, "/1")), "one");
    // IsConnected right after the first reply shows the keep-or-close decision before the second
    // call can hide it.
    EXPECT_EQ(http.IsConnected(), c.kept) << c.version << " " << c.reply_connection;
    EXPECT_EQ(http.GetText(UrlOf(server, "/2")), "two");
    // One accepted connection when kept, two when closed.
    EXPECT_EQ(server.Accepted(), c.kept ? 1 : 2);
    // Only 1.0 requests carry "Connection: keep-alive"; 1.1 requests send no Connection line.
    const bool asksKeepAlive =
        server.Received(0).find("Connection: keep-alive") != std::string::npos;
    EXPECT_EQ(asksKeepAlive, c.version == pv1_0);
  }
}

TEST(HttpClientTest, AKeptConnectionClosedWhileIdleIsReplacedOnce) {
  // Runs once with a graceful close and once with a reset, so both ways a kept connection can die
  // are covered.
  for (const bool reset : {false, true}) {
    // The server takes the second request on the kept connection and closes it unanswered.
    Script first = KeepAliveScript({Ok("one")}).ReadUntil(kEnd);
    if (reset) {
      first.Reset();
    } else {
      first.Close();
    }
    // Three scripts: the kept connection that dies on the second request, a new one that answers
    // it, and a third that closes unanswered.
    ScriptServer server({first, KeepAliveScript({Ok("two")}), Script().ReadUntil(kEnd).Close()});
    TNetHTTP http;
    EXPECT_EQ(http.GetText(UrlOf(server, "/1")), "one");
    // The client must notice the dead connection and resend /2 once on a new one instead of
    // failing the call.
    EXPECT_EQ(http.GetText(UrlOf(server, "/2")), "two");
    // The second connection received exactly the /2 head, so the resend repeated the request
    // unchanged.
    EXPECT_EQ(server.Received(1), GetHead("/2", HostOf(server)));
    // A new connection that closes unanswered is not tried again.
    http.Request().Connection = "close";
    // The third connection is new, so its unanswered close is raised rather than retried.
    EXPECT_THROW(http.GetText(UrlOf(server, "/3")), ENetConnClosedGracefully);
    // Three connections in total shows there was no retry after the failure on the new connection.
    EXPECT_EQ(server.Accepted(), 3);
  }
}

// The reply promises 10 bytes but sends 4, so the other 6 are owed when the call times out.
TEST(HttpClientTest, AFailedExchangeIsNotReused) {
  // The first reply stops halfway through its body; the next call must not read the rest of it
  // as its own reply.
  ScriptServer server({Script()
                           .ReadUntil(kEnd)
                           .Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf")
                           .ReadUntilClose(),
                       KeepAliveScript({Ok("fresh")})});
  TNetHTTP http;
  // 300 ms keeps the wait for the missing bytes short.
  http.ReadTimeout = 300;
  rtl::TMemoryStream first;
  EXPECT_THROW(http.GetToStream(UrlOf(server, "/1"), first), ENetReadTimeout);
  // The second call must not read the rest of the broken body as its reply.
  EXPECT_EQ(http.GetText(UrlOf(server, "/2")), "fresh");
  // A second accepted connection shows the failed one was dropped.
  EXPECT_EQ(server.Accepted(), 2);
}

// ---- replies -------------------------------------------------------------------------------

TEST(HttpClientTest, ContinueThenOk) {
  ScriptServer server(
      {KeepAliveScript({"HTTP/1.1 100 Continue\r\nX-A: 1\r\n\r\n" + Ok("ok", "X-B: 2\r\n")})});
  TNetHTTP http;
  EXPECT_EQ(http.GetText(UrlOf(server, "/")), "ok");
  // ResponseText is the status line of the final reply, not of the interim one.
  EXPECT_EQ(http.ResponseText(), "HTTP/1.1 200 OK");
  EXPECT_EQ(http.Response().HeaderLines.ValueOf("X-B"), "2");
}

TEST(HttpClientTest, ChunkedBodies) {
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // All four replies share one connection, so each chunked body must end at exactly its last CRLF
  // for the next reply to parse.
  ScriptServer server({KeepAliveScript({
      head + "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
      // Extensions after ";" (with or without blanks) and upper-case digits.
      head + "5;name=value\r\nhello\r\nA ; x=\"y\"\r\n0123456789\r\n0;last\r\n\r\n",
      // Trailer lines are dropped.
      head + "3\r\nend\r\n0\r\nX-Checksum: 1\r\nX-More: 2\r\n\r\n",
      Ok("after"),
  })});
  TNetHTTP http;
  std::vector<std::string> statuses;
  // Collects only status-text notices.
  http.OnStatus = [&](TNetComponent*, TNetStatus status, const std::string& text) {
    if (status == hsStatusText) statuses.push_back(text);
  };
  EXPECT_EQ(http.GetText(UrlOf(server, "/1")), "hello world");
  // Two chunks still give one "Chunk Started", so the notice is per body, not per chunk.
  EXPECT_EQ(statuses, (std::vector<std::string>{"Chunk Started"}));
  // Hex "A" is 10, which matches "0123456789". The ";last" extension on the zero chunk is ignored.
  EXPECT_EQ(http.GetText(UrlOf(server, "/2")), "hello0123456789");
  EXPECT_EQ(http.GetText(UrlOf(server, "/3")), "end");
  EXPECT_EQ(http.GetText(UrlOf(server, "/4")), "after");
  // One connection for all four replies shows the trailer lines were consumed, not left for the
  // next reply.
  EXPECT_EQ(server.Accepted(), 1);
}

TEST(HttpClientTest, BadChunkSizeLinesRaise) {
  // Refused size lines: non-hex, empty, a leading blank, trailing junk, 2^63 (one past the signed
  // 64-bit maximum) and a sign.
  for (const std::string sizeLine : {"zz", "", " 5", "5x", "8000000000000000", "-1"}) {
    ScriptServer server(
        {KeepAliveScript({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n" +
                          sizeLine + "\r\nhello\r\n0\r\n\r\n"})});
    TNetHTTP http;
    rtl::TMemoryStream body;
    try {
      http.GetToStream(UrlOf(server, "/"), body);
      ADD_FAILURE() << "accepted size line '" << sizeLine << "'";
    } catch (const ENetException& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid chunk size line \"" + sizeLine + "\"");
    }
    // The first chunk "ok" was already written before the bad size line was read, and it stays in
    // the stream.
    EXPECT_EQ(body.View(), "ok");
  }
}

TEST(HttpClientTest, BodiesCutShortRaiseAndKeepWhatArrived) {
  // Each reply is cut off by a graceful close partway through its body.
  struct Case {
    const char* reply;
    const char* arrived;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", "hello"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n9\r\nwor", "hellowor"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", "hello"},
  };
  // Covers a short Content-Length body, a chunk cut inside its data (9 announced, "wor" arrived),
  // and a close before the next size line.
  for (const Case& c : cases) {
    ScriptServer server({Script().ReadUntil(kEnd).Send(c.reply).Close()});
    TNetHTTP http;
    rtl::TMemoryStream body;
    try {
      http.GetToStream(UrlOf(server, "/"), body);
      ADD_FAILURE() << "accepted " << c.reply;
    } catch (const ENetConnClosedGracefully& e) {
      EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
    }
    // Whatever arrived before the close stays in the destination.
    EXPECT_EQ(body.View(), c.arrived);
    // The closed connection is not kept for a later call.
    EXPECT_FALSE(http.IsConnected());
  }
}

TEST(HttpClientTest, BodyUpToTheClose) {
  const std::string body(70000, 'b');
  // An HTTP/1.0 reply with neither length nor chunking has a body that runs to the close.
  ScriptServer server({Script().ReadUntil(kEnd).Send("HTTP/1.0 200 OK\r\n\r\n" + body).Close()});
  TNetHTTP http;
  EXPECT_EQ(http.GetText(UrlOf(server, "/")), body);
  EXPECT_FALSE(http.IsConnected());
  // A body read to the close leaves no known Content-Length.
  EXPECT_FALSE(http.Response().ContentLengthKnown());
}

TEST(HttpClientTest, NoContentAndEmptyReplies) {
  // All three replies share a connection, so the 204 must be treated as bodiless for "next" to
  // line up.
  ScriptServer server({KeepAliveScript({"HTTP/1.1 204 No Content\r\n\r\n", Ok(""), Ok("next")})});
  TNetHTTP http;
  rtl::TStringStream destination("keep");
  // The position is put at the end so that any written byte would follow "keep" and show in the
  // check below.
  destination.Seek(0, rtl::TSeekOrigin::soEnd);
  // 204 carries no body, so nothing is written to the destination.
  http.GetToStream(UrlOf(server, "/204"), destination);
  EXPECT_EQ(destination.DataString(), "keep");
  EXPECT_EQ(http.GetText(UrlOf(server, "/empty")), "");
  EXPECT_EQ(http.GetText(UrlOf(server, "/next")), "next");
}

TEST(HttpClientTest, HeadReadsNoBody) {
  // Both HEAD replies announce a body that is never sent; the client must not wait for it.
  ScriptServer server(
      {KeepAliveScript({"HTTP/1.1 200 OK\r\nContent-Length: 123\r\n\r\n",
                        "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n", Ok("after")})});
  TNetHTTP http;
  http.ReadTimeout = 5000;  // a wait for the announced body would end in "Read Timeout"
  http.PerformRequest(hmHead, UrlOf(server, "/file"), nullptr, nullptr);
  EXPECT_EQ(http.Response().ContentLength(), 123);
  try {
    // A 404 raises even for HEAD, with nothing to read as error body.
    http.PerformRequest(hmHead, UrlOf(server, "/missing"), nullptr, nullptr);
    ADD_FAILURE() << "404 accepted";
  } catch (const ENetHTTPProtocolException& e) {
    EXPECT_EQ(e.ReplyErrorCode(), 404);
  }
  // The third reply on the same connection shows that no bytes were consumed as HEAD bodies.
  EXPECT_EQ(http.GetText(UrlOf(server, "/next")), "after");
  // Only the method and path prefix of the first request are checked.
  EXPECT_EQ(server.Received(0).substr(0, 10), "HEAD /file");
}

TEST(HttpClientTest, ServerClosingMidHeaderIsAnUndefinedSituation) {
  // The close falls in the middle of a header name, before the head's blank line.
  ScriptServer server(
      {Script().ReadUntil(kEnd).Send("HTTP/1.1 200 OK\r\nServer: x\r\nContent-Le").Close()});
  TNetHTTP http;
  try {
    http.GetText(UrlOf(server, "/"));
    FAIL() << "accepted a cut-off head";
  } catch (const ENetException& e) {
    // A cut-off head gives a different error from a close before any reply.
    EXPECT_STREQ(e.what(), "Undefined situation");
  }
}

// The connect has its own limit; without one it takes the read limit.
TEST(HttpClientTest, ConnectTimeoutLimitsTheConnect) {
  struct Case {
    int connect_timeout;
    int read_timeout;
  };
  // A listener whose accept queue is full, so a connect to it does not complete.
  test::UnansweringListener silent;
  ASSERT_TRUE(silent.Ready()) << "could not fill the accept queue";
  // The first case sets only the connect limit. In the second the connect limit is -1, so only the
  // 200 ms read limit can end the wait.
  for (const Case c : {Case{200, 0}, Case{-1, 200}}) {
    SCOPED_TRACE(c.connect_timeout);
    TNetHTTP http;
    http.ConnectTimeout = c.connect_timeout;
    http.ReadTimeout = c.read_timeout;
    // Either way the error must be a connect time-out, not a read time-out.
    EXPECT_THROW(http.GetText("http://127.0.0.1:" + std::to_string(silent.Port()) + "/"),
                 ENetConnectTimeout);
  }
}

TEST(HttpClientTest, ServerClosingWithoutAReplyRaises) {
  // The server reads the request and closes without sending a byte.
  ScriptServer server({Script().ReadUntil(kEnd).Close()});
  TNetHTTP http;
  // No reply at all is raised as a graceful close, unlike the cut-off head above.
  EXPECT_THROW(http.GetText(UrlOf(server, "/")), ENetConnClosedGracefully);
}

TEST(HttpClientTest, OversizedHeadsAreRefused) {
  struct Case {
    std::string line;
    uint64_t times;
  } cases[] = {{"X-Line: 1\r\n", 1000}, {"X-Big: " + std::string(2000, 'a') + "\r\n", 600}};
  for (const Case& c : cases) {
    ScriptServer server(
        {Script().ReadUntil(kEnd).Send("HTTP/1.1 200 OK\r\n").SendRepeated(c.line, c.times)});
    TNetHTTP http;
    try {
      http.GetText(UrlOf(server, "/"));
      ADD_FAILURE() << "accepted " << c.times << " header lines";
    } catch (const ENetException& e) {
      EXPECT_STREQ(e.what(), "Response header exceeds 1000 lines or 1048576 bytes");
    }
    // A refused head leaves the client disconnected.
    EXPECT_FALSE(http.IsConnected());
  }

  // 999 header lines and the status line are still a valid head.
  ScriptServer server({KeepAliveScript({"HTTP/1.1 200 OK\r\n" + [] {
    std::string lines;
    // 998 repeated lines. With the Content-Length line and the status line, the head is exactly
    // 1000 lines.
    for (int i = 0; i < 998; ++i) lines += "X-Line: 1\r\n";
    return lines;
  }() + "Content-Length: 2\r\n\r\nok"})});
  TNetHTTP http;
  EXPECT_EQ(http.GetText(UrlOf(server, "/")), "ok");
}

// ---- replies framed to mislead --------------------------------------------------------------

// Each reply is followed by a second request: on the same connection when the client may keep
// it (the server then answers "kept"), else on a new one (answered "fresh").
TEST(HttpClientTest, AmbiguousFramingIsReadOneSafeWayAndEndsTheConnection) {
  // Shared status line, so each case only adds its own headers and body.
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  struct Case {
    const char* name;
    std::string reply;
    std::string body;  // or the error's message
    const char* next;
    // When set, the server closes right after the reply; otherwise it waits for a second request
    // on the same connection.
    bool to_close = false;  // the body runs to the close, so the server closes
  } cases[] = {
      {"chunked wins over a length",
       ok + "Content-Length: 30\r\nTransfer-Encoding: chunked\r\n\r\n"
            "5\r\nhello\r\n0\r\n\r\n",
       "hello", "fresh"},
      {"chunked in any letter case", ok + "Transfer-Encoding: ChUnKeD\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       "ok", "kept"},
      {"chunked last of several codings",
       ok + "Transfer-Encoding: gzip\r\nTransfer-Encoding: identity, chunked\r\n\r\n"
            "2\r\nok\r\n0\r\n\r\n",
       "ok", "kept"},
      {"chunked not last: up to the close",
       ok + "Transfer-Encoding: chunked, gzip\r\nContent-Length: 2\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       "2\r\nok\r\n0\r\n\r\n", "fresh", true},
      {"bytes after the body", Ok("hello") + Ok("smuggled"), "hello", "fresh"},
      {"equal lengths", ok + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nok", "ok", "kept"},
      {"conflicting lengths", ok + "Content-Length: 2\r\nContent-Length: 12\r\n\r\nok",
       "Response has conflicting Content-Length headers", "fresh"},
      {"a length that is no decimal number", ok + "Content-Length: 0x2\r\n\r\nok", "ok", "fresh",
       true},
      {"a signed length", ok + "Content-Length: +2\r\n\r\nok", "ok", "fresh", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every script starts by reading one request head and sending the case's reply.
    Script first = Script().ReadUntil(kEnd).Send(c.reply);
    if (c.to_close) {
      first.Close();
    } else {
      // Answers "kept" only if the client reuses the connection; a new connection gets "fresh"
      // from the second script.
      first.ReadUntil(kEnd).Send(Ok("kept"));
    }
    // The second script is only used if the client opens a new connection for /next.
    ScriptServer server({first, KeepAliveScript({Ok("fresh")})});
    TNetHTTP http;
    // Bounds any wait the framing could cause.
    http.ReadTimeout = 5000;
    try {
      // For cases that succeed, the body must match; for those that throw, the message is compared
      // instead.
      EXPECT_EQ(http.GetText(UrlOf(server, "/")), c.body);
    } catch (const ENetException& e) {
      EXPECT_EQ(e.what(), c.body);
    }
    // "fresh" shows the client gave up the connection. Chunked overriding a length, extra bytes
    // after a body, conflicting lengths and non-decimal lengths all end it, while chunked as the
    // last coding and equal lengths keep it.
    EXPECT_EQ(http.GetText(UrlOf(server, "/next")), c.next);
  }
}

TEST(HttpClientTest, ChunkSizesNearTheLimitAreRefusedWherePassed) {
  // One 1-byte chunk, then a chunk of 0x7fffffffffffffff, the signed 64-bit maximum. With the
  // first byte that already makes the stream too large.
  const std::string chunked =
      "Transfer-Encoding: chunked\r\n\r\n1\r\nA\r\n7fffffffffffffff\r\n" + std::string(9000, 'x');
  const std::string refused = "Stream size exceeds 9223372036854775807 bytes";
  // Into memory and into a string.
  for (bool intoMemory : {true, false}) {
    ScriptServer server({KeepAliveScript({"HTTP/1.1 200 OK\r\n" + chunked})});
    TNetHTTP http;
    rtl::TMemoryStream memory;
    rtl::TStringStream text;
    try {
      // The cast gives both branches of the conditional a common base type.
      http.GetToStream(UrlOf(server, "/"), intoMemory ? static_cast<rtl::TStream&>(memory) : text);
      ADD_FAILURE() << "accepted";
    } catch (const rtl::EStreamError& e) {
      EXPECT_EQ(e.what(), refused);
    }
    // The first chunk's "A" was written before the refused size and stays.
    EXPECT_EQ(intoMemory ? std::string(memory.View()) : text.DataString(), "A");
    // The failed read leaves no reusable connection.
    EXPECT_FALSE(http.IsConnected());
  }
  // In the body of a redirect, which is dropped; the redirect is still followed.
  ScriptServer server({KeepAliveScript({"HTTP/1.1 302 Found\r\nLocation: /there\r\n" + chunked}),
                       KeepAliveScript({Ok("there")})});
  TNetHTTP http;
  http.HandleRedirects = true;
  // A redirect body is dropped rather than stored, so the huge chunk never reaches the stream
  // limit.
  EXPECT_EQ(http.GetText(UrlOf(server, "/")), "there");
}

TEST(HttpClientTest, AnAnnouncedLengthReservesBoundedMemory) {
  // The reply announces 3221225472 bytes (3 GiB) but sends 10 and closes.
  ScriptServer server({Script()
                           .ReadUntil(kEnd)
                           .Send("HTTP/1.1 200 OK\r\nContent-Length: 3221225472\r\n\r\n0123456789")
                           .Close()});
  TNetHTTP http;
  rtl::TMemoryStream body;
  int64_t largest = 0;
  // Samples the destination's reserved capacity each time the client reports progress.
  http.OnWork = [&](TNetComponent*, TWorkMode, int32_t) {
    largest = std::max(largest, body.Capacity());
  };
  EXPECT_THROW(http.GetToStream(UrlOf(server, "/"), body), ENetConnClosedGracefully);
  EXPECT_EQ(body.View(), "0123456789");
  // At least one sample must show memory actually reserved, so the bound below is not met only by
  // an empty stream.
  EXPECT_GT(largest, 0);
  // int64_t(64) << 20 is 67108864; reserving for the full announced length would exceed it.
  EXPECT_LE(largest, int64_t(64) << 20) << "more than 64 MiB reserved";
}

// ---- status errors -------------------------------------------------------------------------

TEST(HttpClientTest, NotFoundRaisesWithTheErrorBodyAndLeavesTheDestination) {
  ScriptServer server({KeepAliveScript(
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nno page!!", Ok("next")})});
  TNetHTTP http;
  rtl::TStringStream destination("keep");
  destination.Seek(0, rtl::TSeekOrigin::soEnd);
  try {
    http.GetToStream(UrlOf(server, "/missing"), destination);
    FAIL() << "404 accepted";
  } catch (const ENetHTTPProtocolException& e) {
    // The exception text is the status line, and the body goes into ErrorBody.
    EXPECT_STREQ(e.what(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(e.ReplyErrorCode(), 404);
    EXPECT_EQ(e.ErrorBody(), "no page!!");
  }
  EXPECT_EQ(destination.DataString(), "keep");
  // Position 4 shows nothing was written or moved in the destination by the error reply.
  EXPECT_EQ(destination.Position(), 4);
  // The error reply was read whole, so the connection serves the next call.
  EXPECT_EQ(http.GetText(UrlOf(server, "/next")), "next");
  EXPECT_EQ(server.Accepted(), 1);
}

TEST(HttpClientTest, StatusErrorCodes) {
  struct Case {
    const char* reply;
    int code;
    const char* error_body;
  } cases[] = {
      {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: "
       "4\r\n\r\ndeny",
       401, "deny"},
      {"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n", 407, ""},
      {"HTTP/1.1 500 Internal Server Error\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nbad\r\n0\r\n"
       "\r\n",
       500, "bad"},
      {"HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n", 304, ""},
      // A cut-off error body still goes with the status error.
      {"HTTP/1.1 503 Unavailable\r\nContent-Length: 20\r\n\r\nshort", 503, "short"},
      // The announced length costs nothing until the bytes arrive.
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 3221225472\r\n\r\nshort", 404, "short"},
      // A status code is decimal digits.
      {"HTTP/1.1 +200 OK\r\nContent-Length: 2\r\n\r\nno", -1, "no"},
      {"HTTP/1.1 0xC8 OK\r\nContent-Length: 2\r\n\r\nno", -1, "no"},
  };
  // A 401 with no authenticator, 407, 500, 304, a cut-off 503, a huge announced length and
  // unparsable status codes all raise the protocol error, with whatever body arrived.
  for (const Case& c : cases) {
    ScriptServer server({Script().ReadUntil(kEnd).Send(c.reply).Close()});
    TNetHTTP http;
    try {
      http.GetText(UrlOf(server, "/"));
      ADD_FAILURE() << "accepted " << c.reply;
    } catch (const ENetHTTPProtocolException& e) {
      // A status that is not plain decimal digits reports -1.
      EXPECT_EQ(e.ReplyErrorCode(), c.code);
      EXPECT_EQ(e.ErrorBody(), c.error_body);
    }
  }
}

TEST(HttpClientTest, PostVersionIsRestoredAfterAFailure) {
  // Reads up to "data", the end of the posted body, then fails the post with a 500.
  ScriptServer server({Script().ReadUntil("data").Send(
      "HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n")});
  TNetHTTP http;
  rtl::TStringStream source("data");
  rtl::TMemoryStream reply;
  // The post raises on the 500 status.
  EXPECT_THROW(http.PostStream(UrlOf(server, "/"), source, reply), ENetHTTPProtocolException);
  // The temporary version switch of a post is undone on the error path too.
  EXPECT_EQ(http.ProtocolVersion, pv1_1);
}

// ---- redirects -----------------------------------------------------------------------------

std::string Redirect(const std::string& location, int code = 302) {
  // Every redirect says "Moved" and carries the 5-byte body "moved", whatever the code.
  return "HTTP/1.1 " + std::to_string(code) + " Moved\r\nLocation: " + location +
         "\r\nContent-Length: 5\r\n\r\nmoved";
}

TEST(HttpClientTest, RedirectWithoutHandlingRaises) {
  // Redirects are not handled by default, so the 302 is raised like an error status.
  ScriptServer server({KeepAliveScript({Redirect("/elsewhere")})});
  TNetHTTP http;
  rtl::TMemoryStream body;
  try {
    http.GetToStream(UrlOf(server, "/"), body);
    FAIL() << "redirect accepted";
  } catch (const ENetHTTPProtocolException& e) {
    EXPECT_STREQ(e.what(), "HTTP/1.1 302 Moved");
    EXPECT_EQ(e.ReplyErrorCode(), 302);
    // The redirect body is kept as the error body.
    EXPECT_EQ(e.ErrorBody(), "moved");
  }
  // The destination stays empty: a raised redirect writes nothing to it.
  EXPECT_EQ(body.Size(), 0);
}

TEST(HttpClientTest, FollowsRelativeAndAbsoluteRedirects) {
  ScriptServer other({KeepAliveScript({Ok("there")})});
  // A relative target, a root-relative target, then an absolute 301 to another server.
  ScriptServer server({KeepAliveScript({
      Redirect("next.php?x=1"),
      Redirect("/root/y"),
      Redirect(UrlOf(other, "/z"), 301),
  })});
  TNetHTTP http;
  http.HandleRedirects = true;
  rtl::TStringStream body;
  http.GetToStream(UrlOf(server, "/dir/sub/start.php"), body);
  EXPECT_EQ(body.DataString(), "there");
  // "next.php?x=1" is resolved against the directory of "/dir/sub/start.php". "/root/y" replaces
  // the whole path.
  EXPECT_EQ(server.Received(0), GetHead("/dir/sub/start.php", HostOf(server)) +
                                    GetHead("/dir/sub/next.php?x=1", HostOf(server)) +
                                    GetHead("/root/y", HostOf(server)));
  // The absolute redirect opens a connection to the other server with its own Host.
  EXPECT_EQ(other.Received(0), GetHead("/z", HostOf(other)));
}

TEST(HttpClientTest, RedirectTargetsAreCheckedBeforeTheyAreFollowed) {
  struct Case {
    std::string location;
    std::string outcome;  // the request line sent next, or the error
  } cases[] = {
      {"/a b/c d?q r#frag x", "GET /a%20b/c%20d?q%20r HTTP/1.1"},
      {"ftp://127.0.0.1:21/x",
       "Redirect to ftp://127.0.0.1:21/x uses a protocol other than http and https"},
      {"/x\x01y", "Refused to send a request target holding a control character: /x\\x01y"},
  };
  for (const Case& c : cases) {
    // The "there" reply is only reached when the redirect is accepted.
    ScriptServer server({KeepAliveScript({Redirect(c.location), Ok("there")})});
    TNetHTTP http;
    http.HandleRedirects = true;
    try {
      EXPECT_EQ(http.GetText(UrlOf(server, "/")), "there");
      // Drops the first request's head, which has a known length, to get to the request line sent
      // after the redirect.
      const std::string second = server.Received(0).substr(GetHead("/", HostOf(server)).size());
      EXPECT_EQ(second.substr(0, second.find("\r\n")), c.outcome);
    } catch (const ENetException& e) {
      // Refused redirect targets end the call with the message listed as the outcome.
      EXPECT_EQ(e.what(), c.outcome);
    }
  }
}

TEST(HttpClientTest, TheFifteenthRedirectEndsTheCall) {
  std::vector<std::string> replies;
  // Replies r1 to r15 answer requests /r0 to r14. The 15th redirect is returned to the caller
  // instead of being followed.
  for (int i = 1; i <= 15; ++i) replies.push_back(Redirect("r" + std::to_string(i)));
  // Served to the next call, which must follow it.
  replies.push_back(Redirect("again"));
  replies.push_back(Ok("followed"));
  ScriptServer server({KeepAliveScript(replies)});
  TNetHTTP http;
  http.HandleRedirects = true;
  rtl::TStringStream body;
  http.GetToStream(UrlOf(server, "/r0"), body);
  // The call ends without an exception, holding the last redirect as its reply.
  EXPECT_EQ(http.ResponseCode(), 302);
  EXPECT_EQ(http.Response().Location, "r15");
  // The redirect's body "moved" is not written to the destination.
  EXPECT_EQ(body.DataString(), "");
  // The next call counts from zero again.
  EXPECT_EQ(http.GetText(UrlOf(server, "/s")), "followed");
}

TEST(HttpClientTest, FailedCallsDoNotUseUpTheRedirectLimit) {
  // Sixteen failed calls, one more than the 15 a single call may reach.
  std::vector<std::string> replies(16, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  replies.push_back(Redirect("/b"));
  replies.push_back(Ok("b"));
  ScriptServer server({KeepAliveScript(replies)});
  TNetHTTP http;
  http.HandleRedirects = true;
  for (int i = 0; i < 16; ++i)
    EXPECT_THROW(http.GetText(UrlOf(server, "/a")), ENetHTTPProtocolException);
  // This redirect is still followed, so the failed calls did not count toward the limit.
  EXPECT_EQ(http.GetText(UrlOf(server, "/a")), "b");
}

TEST(HttpClientTest, OnRedirectChangesMethodAndTarget) {
  // Reads to "data" to take the posted body, then redirects with 303 and serves the follow-up
  // request.
  ScriptServer server({Script()
                           .ReadUntil("data")
                           .Send(Redirect("/posted", 303))
                           .ReadUntil(kEnd)
                           .Send(Ok("result"))});
  TNetHTTP http;
  http.HandleRedirects = true;
  std::vector<std::string> seen;
  http.OnRedirect = [&](TNetBaseComponent*, std::string& dest, int& count, bool& handled,
                        TNetHTTPMethod& method) {
    seen.push_back(dest + " " + std::to_string(count) + " " + (handled ? "handled" : "-"));
    // The handler's changes to target and method are the ones used for the follow-up request.
    dest = "/changed";
    method = hmGet;
  };
  // With this option set, the expected follow-up line below carries HTTP/1.1.
  http.HTTPOptions.insert(hoKeepOrigProtocol);
  rtl::TStringStream source("data");
  rtl::TStringStream reply;
  http.PostStream(UrlOf(server, "/form"), source, reply);
  EXPECT_EQ(reply.DataString(), "result");
  // Called once, with count 1 and handled true because HandleRedirects is on.
  EXPECT_EQ(seen, (std::vector<std::string>{"/posted 1 handled"}));
  const std::string received = server.Received(0);
  // Searched rather than compared, because the POST head and body come first in the received
  // bytes.
  EXPECT_NE(received.find("GET /changed HTTP/1.1\r\nContent-Type: text/html\r\nHost: "),
            std::string::npos);
}

TEST(HttpClientTest, OnRedirectCanRefuseOrAcceptWithoutFollowing) {
  ScriptServer server({KeepAliveScript({Redirect("/a"), Redirect("/b")})});
  TNetHTTP http;
  http.HandleRedirects = true;
  // Setting handled to false refuses the redirect even though HandleRedirects is on, so it raises.
  http.OnRedirect = [](TNetBaseComponent*, std::string&, int&, bool& handled, TNetHTTPMethod&) {
    handled = false;
  };
  EXPECT_THROW(http.GetText(UrlOf(server, "/")), ENetHTTPProtocolException);

  // Redirects are now off, but the handler accepts this one without it being followed.
  http.HandleRedirects = false;
  http.OnRedirect = [](TNetBaseComponent*, std::string& dest, int&, bool& handled,
                       TNetHTTPMethod&) {
    handled = true;
    dest = "noted";
  };
  // Returns normally on the /b redirect with no request sent after it.
  http.GetText(UrlOf(server, "/"));
  // Location reports the destination the handler wrote, not the one in the reply.
  EXPECT_EQ(http.Response().Location, "noted");
}

}  // namespace
}  // namespace lumora::net
