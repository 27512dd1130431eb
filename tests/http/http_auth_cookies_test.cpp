// The HTTP client's cookies and authentication against scripted loopback servers: what is
// stored from replies, what goes back on the wire, 401 and 407 answers, and which credentials
// follow a redirect.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "http/encoder.h"
#include "http/http_client.h"
#include "support/script_server.h"
#include "transport/ssl_io_handler.h"

namespace lumora::net {
namespace {

using test::Script;
using test::ScriptServer;

// The blank line that ends a request or reply head. Serve waits for it before each reply, and
// Heads splits the received bytes on it.
const std::string kEnd = "\r\n\r\n";

// The host argument lets one server be reached under a second name, such as "localhost". The
// client then treats it as a different host with its own connection and cookies, even though the
// port is the same.
std::string UrlOf(const ScriptServer& server, const std::string& path,
                  const std::string& host = "127.0.0.1") {
  return "http://" + host + ":" + std::to_string(server.Port()) + path;
}

// Content-Length comes from the body, so the client reads exactly the body and the connection can
// take the next scripted request. For example, the default body "ok" gives "Content-Length: 2".
// Each header passed in must already end in \r\n, because the Content-Length line is appended
// straight after them.
std::string Reply(const std::string& status, const std::string& headers,
                  const std::string& body = "ok") {
  return "HTTP/1.1 " + status + "\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Ok(const std::string& headers = "", const std::string& body = "ok") {
  return Reply("200 OK", headers, body);
}

// Builds the script for one connection. For each reply it waits for a whole request head and then
// sends that reply, so the number of replies is the number of requests the connection answers.
// Only the head is read, which suits the body-less GET requests these tests make.
Script Serve(const std::vector<std::string>& replies) {
  Script script;
  for (const std::string& reply : replies) script.ReadUntil(kEnd).Send(reply);
  return script;
}

// The request heads a connection read, in order.
std::vector<std::string> Heads(ScriptServer& server, int connection = 0) {
  // Received(connection) holds everything that accepted connection read. The connection index
  // counts accepts in order, starting at 0.
  std::vector<std::string> heads;
  std::string text = server.Received(connection);
  // Each head keeps the \r\n of its last header line (end + 2), so HeaderOf can still find the end
  // of that value. For example, "GET / HTTP/1.1\r\nHost: x\r\n\r\n" becomes "GET /
  // HTTP/1.1\r\nHost: x\r\n", and the erase drops everything through the blank line.
  for (size_t end = text.find(kEnd); end != std::string::npos; end = text.find(kEnd)) {
    heads.push_back(text.substr(0, end + 2));
    text.erase(0, end + kEnd.size());
  }
  return heads;
}

// The value of a header line in a request head; nothing when the line is absent.
std::optional<std::string> HeaderOf(const std::string& head, const std::string& name) {
  // The leading \r\n anchors the match to the start of a header line, so the request line never
  // matches. The match is case-sensitive, needs exactly one space after the colon, and only the
  // first such line counts.
  const std::string key = "\r\n" + name + ": ";
  const size_t at = head.find(key);
  if (at == std::string::npos) return std::nullopt;
  const size_t start = at + key.size();
  return head.substr(start, head.find("\r\n", start) - start);
}

// The expected Authorization value: the Basic scheme followed by "user:password" run through the
// same MIME encoder the client uses.
std::string BasicOf(const std::string& credentials) {
  return "Basic " + TNetEncoder::EncodeTextWith<TNetEncoderMIME>(credentials);
}

// ---- cookies -------------------------------------------------------------------------------

TEST(HttpCookiesTest, StoresEveryReplyHeadAndSendsByPath) {
  // The first reply is preceded by an interim 100 head carrying its own Set-Cookie. The later
  // Cookie lines hold early=0, so interim heads are stored too. All four replies serve one
  // connection, one per GetText call.
  ScriptServer server({Serve({
      "HTTP/1.1 100 Continue\r\nSet-Cookie: early=0; path=/\r\n\r\n" +
          Ok("Set-Cookie: a=1; path=/\r\nSet-Cookie2: b=2; Version=1; Path=/dir/\r\n"
             "Set-Cookie: old=1; path=/; expires=Wed, 09 Jun 2021 10:18:14 GMT\r\n"
             "Set-Cookie: s=1; path=/; secure\r\nSet-Cookie: nopath=1\r\n"),
      Ok("Set-Cookie: a=2; path=/\r\nSet-Cookie: here=1\r\n"),
      Ok(),
      Ok(),
  })});
  TNetHTTP http;
  http.ReadTimeout = 10000;
  // A cookie manager is created lazily, on the first reply that brings cookies, not by
  // constructing the client.
  EXPECT_EQ(http.CookieManager(), nullptr);
  http.GetText(UrlOf(server, "/start"));
  ASSERT_NE(http.CookieManager(), nullptr);
  http.GetText(UrlOf(server, "/dir/page"));
  http.GetText(UrlOf(server, "/other"));
  http.GetText(UrlOf(server, "/dir/again"));

  const std::vector<std::string> heads = Heads(server);
  ASSERT_EQ(heads.size(), 4u);
  EXPECT_EQ(HeaderOf(heads[0], "Cookie"), std::nullopt);
  // Longest path first; the expired one stays back. A cookie without a path has the folder of
  // the request that set it.
  EXPECT_EQ(HeaderOf(heads[1], "Cookie"), "b=2; nopath=1; a=1; early=0");
  // For /other, a=2 has replaced a=1 because it has the same name and path. b=2 stays back because
  // /other is not under /dir/.
  EXPECT_EQ(HeaderOf(heads[2], "Cookie"), "nopath=1; a=2; early=0");
  // here=1 was set without a path by /dir/page, so it takes the folder /dir/. It is therefore sent
  // with b=2, ahead of the cookies whose path is the root.
  EXPECT_EQ(HeaderOf(heads[3], "Cookie"), "b=2; here=1; nopath=1; a=2; early=0");
  // A reply in clear cannot set a secure cookie.
  EXPECT_EQ(http.CookieManager()->CookieCollection().Find("127.0.0.1", "s"), nullptr);
}

TEST(HttpCookiesTest, CookiesStayWithTheHostThatSetThem) {
  // A new host name means a new connection.
  ScriptServer server({Serve({Ok("Set-Cookie: own=1; path=/\r\n")}), Serve({Ok()}), Serve({Ok()})});
  TNetHTTP http;
  http.ReadTimeout = 10000;
  http.GetText(UrlOf(server, "/"));
  // The same server under another name is another host.
  http.GetText(UrlOf(server, "/", "localhost"));
  http.GetText(UrlOf(server, "/"));
  std::vector<std::string> heads;
  for (int connection = 0; connection < server.Accepted(); ++connection) {
    for (const std::string& head : Heads(server, connection)) heads.push_back(head);
  }
  ASSERT_EQ(heads.size(), 3u);
  // The request made under the name localhost carries nothing set for 127.0.0.1.
  EXPECT_EQ(HeaderOf(heads[1], "Cookie"), std::nullopt);
  EXPECT_EQ(HeaderOf(heads[2], "Cookie"), "own=1");
}

TEST(HttpCookiesTest, WithoutAllowCookiesNothingIsStoredUnlessAManagerIsSet) {
  ScriptServer server(
      {Serve({Ok("Set-Cookie: a=1; path=/\r\n"), Ok(), Ok("Set-Cookie: b=2; path=/\r\n"), Ok()})});
  TNetHTTP http;
  http.ReadTimeout = 10000;
  // With AllowCookies off, the first reply's a=1 is dropped and no manager is created.
  http.AllowCookies = false;
  http.GetText(UrlOf(server, "/"));
  http.GetText(UrlOf(server, "/"));
  EXPECT_EQ(http.CookieManager(), nullptr);

  std::vector<std::string> stored;
  {
    TNetCookieManager manager;
    // Records the client text of each cookie the manager is offered. The bool& is left as it
    // comes.
    manager.OnNewCookie = [&](TNetCookieManager*, TNetCookieRFC2109* cookie, bool&) {
      stored.push_back(cookie->ClientText());
    };
    // Once a manager is set, cookies are stored even though AllowCookies is still false.
    http.SetCookieManager(&manager);
    http.GetText(UrlOf(server, "/"));
    http.GetText(UrlOf(server, "/"));
  }
  // The manager was destroyed when its block ended, and the client no longer reports it.
  EXPECT_EQ(http.CookieManager(), nullptr);  // forgotten when it went away
  // Only b=2 arrives while the manager is set. a=1 came before any manager existed, so it was
  // never stored, which is also why heads[1] carries no Cookie line.
  EXPECT_EQ(stored, std::vector<std::string>{"b=2"});
  const std::vector<std::string> heads = Heads(server);
  ASSERT_EQ(heads.size(), 4u);
  EXPECT_EQ(HeaderOf(heads[1], "Cookie"), std::nullopt);
  EXPECT_EQ(HeaderOf(heads[3], "Cookie"), "b=2");
}

// ---- authentication ------------------------------------------------------------------------

const std::string kChallenge = "WWW-Authenticate: Basic realm=\"files\"\r\n";

struct AuthLog {
  // asked counts calls to the handler. realm holds the realm of the last Basic challenge and stays
  // empty for any other scheme.
  int asked = 0;
  std::string realm;
};

// An OnAuthorization handler that supplies the credentials and notes what it was asked.
TNetOnAuthorization Supply(const std::string& username, const std::string& password, AuthLog& log) {
  // Username and password are captured by copy and the log by reference, so the test reads the
  // counts after GetText returns.
  return [=, &log](TNetBaseComponent*, TNetAuthentication* authentication, bool& handled) {
    ++log.asked;
    if (auto* basic = dynamic_cast<TNetBasicAuthentication*>(authentication))
      log.realm = basic->Realm;
    authentication->SetUsername(username);
    authentication->SetPassword(password);
    // Tells the client that credentials were supplied.
    handled = true;
  };
}

TEST(HttpAuthTest, AnswersAChallengeInTheRequestLoopAndKeepsAnswering) {
  ScriptServer server(
      {Serve({Reply("401 Unauthorized", kChallenge, "denied"), Ok("", "secret"), Ok("", "more")})});
  TNetHTTP http;
  http.ReadTimeout = 10000;
  // With hoInProcessAuth, the 401 is answered inside the same GetText call, on the same
  // connection.
  http.HTTPOptions.insert(hoInProcessAuth);
  AuthLog log;
  http.OnAuthorization = Supply("ann", "pw", log);
  EXPECT_EQ(http.GetText(UrlOf(server, "/private/a")), "secret");
  EXPECT_EQ(http.GetText(UrlOf(server, "/private/b")), "more");
  // The second GetText sends the credentials up front without asking again, so the handler runs
  // once.
  EXPECT_EQ(log.asked, 1);
  EXPECT_EQ(log.realm, "files");

  const std::vector<std::string> heads = Heads(server);
  ASSERT_EQ(heads.size(), 3u);
  EXPECT_EQ(HeaderOf(heads[0], "Authorization"), std::nullopt);
  EXPECT_EQ(heads[1].substr(0, heads[1].find("\r\n")), "GET /private/a HTTP/1.1");
  EXPECT_EQ(HeaderOf(heads[1], "Authorization"), BasicOf("ann:pw"));
  EXPECT_EQ(HeaderOf(heads[2], "Authorization"), BasicOf("ann:pw"));
}

TEST(HttpAuthTest, ChallengesThatEndInTheStatusError) {
  struct Case {
    const char* what;
    std::vector<std::string> replies;
    bool handler;
    int requests;
  };
  // Each case ends with the 401 raised as ENetHTTPProtocolException. Either no answer is possible,
  // or the one answer is refused.
  const Case cases[] = {
      {"no OnAuthorization", {Reply("401 Unauthorized", kChallenge)}, false, 1},
      {"unknown scheme", {Reply("401 Unauthorized", "WWW-Authenticate: Secret x=1\r\n")}, true, 1},
      {"no challenge", {Reply("401 Unauthorized", "")}, true, 1},
      // The answer is refused: the same credentials are not tried again.
      {"wrong password",
       {Reply("401 Unauthorized", kChallenge), Reply("401 Unauthorized", kChallenge, "still no")},
       true,
       2},
  };
  for (const Case& c : cases) {
    ScriptServer server({Serve(c.replies)});
    TNetHTTP http;
    http.ReadTimeout = 10000;
    http.HTTPOptions.insert(hoInProcessAuth);
    AuthLog log;
    // Without a handler, the client has no credentials to answer the challenge with.
    if (c.handler) http.OnAuthorization = Supply("ann", "wrong", log);
    try {
      http.GetText(UrlOf(server, "/private/a"));
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const ENetHTTPProtocolException& e) {
      EXPECT_EQ(e.ReplyErrorCode(), 401) << c.what;
      // The error body is whatever follows the last reply's blank line. It is "ok" (Reply's
      // default) for the single-reply cases and "still no" for the wrong password.
      EXPECT_EQ(e.ErrorBody(), c.replies.back().substr(c.replies.back().rfind(kEnd) + 4)) << c.what;
    }
    // One request when no answer was tried, and two for the wrong password: the refused
    // credentials are not sent a third time.
    EXPECT_EQ(Heads(server).size(), size_t(c.requests)) << c.what;
  }
}

TEST(HttpAuthTest, WithoutInProcessAuthTheCallerSendsAgain) {
  ScriptServer server({Serve({Reply("401 Unauthorized", kChallenge, "denied"), Ok("", "secret")})});
  TNetHTTP http;
  http.ReadTimeout = 10000;
  AuthLog log;
  http.OnAuthorization = Supply("ann", "pw", log);
  // Without hoInProcessAuth, the 401 comes back as an ordinary result: its body is returned and
  // nothing is thrown.
  EXPECT_EQ(http.GetText(UrlOf(server, "/a")), "denied");
  EXPECT_EQ(http.ResponseCode(), 401);
  EXPECT_EQ(http.GetText(UrlOf(server, "/a")), "secret");
  // The caller's second call carries the handler's credentials.
  EXPECT_EQ(HeaderOf(Heads(server)[1], "Authorization"), BasicOf("ann:pw"));
}

TEST(HttpAuthTest, AnswersOnANewConnectionWhenTheServerClosesAfterItsChallenge) {
  // The first connection closes after its challenge. The answer therefore has to arrive on a
  // second accepted connection, which the second script serves.
  ScriptServer server({Serve({Reply("401 Unauthorized", kChallenge + "Connection: close\r\n")}),
                       Serve({Ok("", "secret")})});
  TNetHTTP http;
  http.ReadTimeout = 10000;
  http.HTTPOptions.insert(hoInProcessAuth);
  http.Request().Username = "ann";
  http.Request().Password = "pw";
  AuthLog log;
  http.OnAuthorization = Supply("never", "asked", log);
  EXPECT_EQ(http.GetText(UrlOf(server, "/a")), "secret");
  EXPECT_EQ(log.asked, 0);  // the request's own credentials answer
  // The first head read by connection 1, the one opened after the close.
  EXPECT_EQ(HeaderOf(Heads(server, 1).at(0), "Authorization"), BasicOf("ann:pw"));
}

TEST(HttpAuthTest, ProxyChallengesAreAnsweredToTheProxyOnly) {
  ScriptServer proxy({Serve(
      {Reply("407 Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"proxy\"\r\n"),
       Ok("", "via proxy")})});
  TNetHTTP http;
  http.ReadTimeout = 10000;
  http.HTTPOptions.insert(hoInProcessAuth);
  http.ProxyParams.ProxyServer = "127.0.0.1";
  http.ProxyParams.ProxyPort = proxy.Port();
  AuthLog log;
  http.OnProxyAuthorization = Supply("pat", "secret", log);
  // With a proxy set, every request goes to the proxy's port, so origin.test is never looked up or
  // contacted directly.
  EXPECT_EQ(http.GetText("http://origin.test/a"), "via proxy");
  EXPECT_EQ(log.asked, 1);
  // The credentials given by the proxy handler are kept in ProxyParams.
  EXPECT_EQ(http.ProxyParams.ProxyUsername, "pat");
  const std::vector<std::string> heads = Heads(proxy);
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(HeaderOf(heads[0], "Proxy-Authorization"), std::nullopt);
  EXPECT_EQ(HeaderOf(heads[1], "Proxy-Authorization"), BasicOf("pat:secret"));
  EXPECT_EQ(HeaderOf(heads[1], "Authorization"), std::nullopt);

  // Without a proxy, proxy credentials go nowhere.
  ScriptServer direct({Serve({Ok()})});
  // Clearing ProxyServer makes the client connect straight to the server. The stored proxy
  // credentials must then stay off the wire.
  http.ProxyParams.ProxyServer.clear();
  http.GetText(UrlOf(direct, "/"));
  EXPECT_EQ(HeaderOf(Heads(direct).at(0), "Proxy-Authorization"), std::nullopt);
}

// A refused proxy answer makes the handler ask again (the user name it gave before filled in),
// whether the proxy refuses with 407 or, as some do, with 401 and its own challenge again; a 401
// with another challenge is the server's.
TEST(HttpAuthTest, RefusedProxyCredentialsAreAskedForAgain) {
  const std::string proxyChallenge = "Proxy-Authenticate: Basic realm=\"proxy\"\r\n";
  struct Case {
    const char* name;
    std::string refusal;
    int asked;
    int status;  // 200 when the second answer got through
  };
  const Case cases[] = {
      {"407", Reply("407 Proxy Authentication Required", proxyChallenge), 2, 200},
      {"401 with the proxy's challenge",
       Reply("401 Unauthorized", "WWW-Authenticate: Basic realm=\"proxy\"\r\n"), 2, 200},
      {"401 of the server",
       Reply("401 Unauthorized", "WWW-Authenticate: Basic realm=\"files\"\r\n"), 1, 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One connection answers three requests: the first 407, the case's refusal of the "wrong"
    // answer, and then the reply to the "right" one.
    ScriptServer proxy({Serve({Reply("407 Proxy Authentication Required", proxyChallenge),
                               c.refusal, Ok("", "via proxy")})});
    TNetHTTP http;
    http.ReadTimeout = 10000;
    http.HTTPOptions.insert(hoInProcessAuth);
    http.ProxyParams.ProxyServer = "127.0.0.1";
    http.ProxyParams.ProxyPort = proxy.Port();
    std::vector<std::string> offered;  // the user name filled in when asked
    http.OnProxyAuthorization = [&](TNetBaseComponent*, TNetAuthentication* authentication,
                                    bool& handled) {
      // Records the user name already filled in when the handler is called. It is empty on the
      // first ask and carries the earlier answer on the second.
      offered.push_back(authentication->Username());
      authentication->SetUsername("pat");
      authentication->SetPassword(offered.size() == 1 ? "wrong" : "right");
      handled = true;
    };
    // The status comes from ResponseCode on success, or from the exception when the request ends
    // in a refusal.
    int status = 0;
    try {
      http.GetText("http://origin.test/a");
      status = http.ResponseCode();
    } catch (const ENetProtocolReplyError& e) {
      status = e.ReplyErrorCode();
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(static_cast<int>(offered.size()), c.asked);
    EXPECT_EQ(offered.front(), "");
    // The "401 of the server" case names another realm and is not taken as the proxy's. No
    // OnAuthorization is set, so it ends in 401 after a single ask.
    if (c.asked > 1) {
      EXPECT_EQ(offered[1], "pat");
      const std::vector<std::string> heads = Heads(proxy);
      ASSERT_EQ(heads.size(), 3u);
      EXPECT_EQ(HeaderOf(heads[1], "Proxy-Authorization"), BasicOf("pat:wrong"));
      EXPECT_EQ(HeaderOf(heads[2], "Proxy-Authorization"), BasicOf("pat:right"));
    }
  }
}

TEST(HttpAuthTest, TheTunnelRequestAnswersTheProxyAndCarriesNoServerCredentials) {
  ScriptServer proxy({Serve({Reply("407 Proxy Authentication Required",
                                   "Proxy-Authenticate: Basic realm=\"proxy\"\r\n"
                                   "Set-Cookie: p=1; path=/\r\n"),
                             Reply("403 Forbidden", "")})});
  // An SSL handler is needed to request an https URL through a proxy. The tunnel is refused, so no
  // TLS session ever starts.
  TNetSSLIOHandlerSocket ssl;
  TNetHTTP http;
  http.ReadTimeout = 10000;
  http.SetIOHandler(&ssl);
  http.HTTPOptions.insert(hoInProcessAuth);
  http.ProxyParams.ProxyServer = "127.0.0.1";
  http.ProxyParams.ProxyPort = proxy.Port();
  http.Request().Username = "ann";
  http.Request().Password = "pw";
  http.Request().BasicAuthentication = true;
  AuthLog log;
  http.OnProxyAuthorization = Supply("pat", "secret", log);
  try {
    http.GetText("https://origin.test/a");
    ADD_FAILURE() << "tunnel refused, yet the request went on";
  } catch (const ENetProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyErrorCode(), 403);
  }
  const std::vector<std::string> heads = Heads(proxy);
  ASSERT_EQ(heads.size(), 2u);
  // The second request is again a CONNECT, this time answering the proxy. 443 is the default https
  // port, since the URL names none.
  EXPECT_EQ(heads[1].substr(0, heads[1].find("\r\n")), "CONNECT origin.test:443 HTTP/1.1");
  EXPECT_EQ(HeaderOf(heads[0], "Proxy-Authorization"), std::nullopt);
  EXPECT_EQ(HeaderOf(heads[1], "Proxy-Authorization"), BasicOf("pat:secret"));
  // Neither CONNECT carries the server's Basic credentials, even though the request has them, and
  // neither carries the cookie the proxy's 407 tried to set.
  for (const std::string& head : heads) {
    EXPECT_EQ(HeaderOf(head, "Authorization"), std::nullopt);
    EXPECT_EQ(HeaderOf(head, "Cookie"), std::nullopt);
  }
  // The proxy cannot set cookies for the server behind the tunnel.
  EXPECT_TRUE(http.CookieManager() == nullptr ||
              http.CookieManager()->CookieCollection().Count() == 0);
}

TEST(HttpAuthTest, CredentialsFollowARedirectOnlyToTheSameHostAndPort) {
  // Who supplies credentials for the redirect's target: nobody, the OnRedirect handler rewriting
  // the request, or OnAuthorization answering a challenge there.
  enum Supplier { kNobody, kOnRedirect, kOnAuthorization };
  struct Case {
    const char* what;
    bool same_server;
    Supplier supplier;
    std::optional<std::string> authorization;  // what the redirect's target receives
  };
  const Case cases[] = {
      {"same host and port", true, kNobody, BasicOf("ann:pw")},
      {"another port", false, kNobody, std::nullopt},
      {"another port, OnRedirect supplies", false, kOnRedirect, BasicOf("bob:pw2")},
      {"another port, OnAuthorization supplies", false, kOnAuthorization, BasicOf("bob:pw2")},
  };
  for (const Case& c : cases) {
    // Each server serves exactly the requests expected of it.
    std::vector<std::string> otherReplies;
    if (c.supplier == kOnAuthorization)
      otherReplies.push_back(Reply("401 Unauthorized", kChallenge));
    if (!c.same_server) otherReplies.push_back(Ok("", "there"));
    ScriptServer other({Serve(otherReplies)});
    // A path-only Location keeps the host and port, so the request's credentials may follow it.
    const std::string location = c.same_server ? "/moved" : UrlOf(other, "/moved");
    std::vector<std::string> firstReplies = {Reply("302 Found", "Location: " + location + "\r\n")};
    if (c.same_server) firstReplies.push_back(Ok("", "there"));
    ScriptServer first({Serve(firstReplies)});
    TNetHTTP http;
    http.ReadTimeout = 10000;
    http.HandleRedirects = true;
    http.HTTPOptions.insert(hoInProcessAuth);
    http.Request().Username = "ann";
    http.Request().Password = "pw";
    http.Request().BasicAuthentication = true;
    if (c.supplier == kOnRedirect) {
      // Replaces the request's credentials while the redirect is handled, before the request to
      // the new port is made.
      http.OnRedirect = [&](TNetBaseComponent*, std::string&, int&, bool&, TNetHTTPMethod&) {
        http.Request().Username = "bob";
        http.Request().Password = "pw2";
        http.Request().BasicAuthentication = true;
      };
    }
    AuthLog log;
    if (c.supplier == kOnAuthorization) http.OnAuthorization = Supply("bob", "pw2", log);

    EXPECT_EQ(http.GetText(UrlOf(first, "/start")), "there") << c.what;
    // BasicAuthentication makes the first request send ann:pw without waiting for a challenge.
    EXPECT_EQ(HeaderOf(Heads(first).at(0), "Authorization"), BasicOf("ann:pw")) << c.what;
    const std::vector<std::string> followed = c.same_server ? Heads(first) : Heads(other);
    ASSERT_FALSE(followed.empty()) << c.what;
    EXPECT_EQ(HeaderOf(followed.back(), "Authorization"), c.authorization) << c.what;
    if (!c.same_server) {
      // At another port, no head may ever carry the original credentials. That includes the first
      // head in the OnAuthorization case, which is the one challenged.
      for (const std::string& head : followed) {
        EXPECT_NE(HeaderOf(head, "Authorization"), BasicOf("ann:pw")) << c.what;
      }
    }
  }
}

TEST(HttpAuthTest, TheAnswerAfterARedirectGoesToTheChallengedServer) {
  ScriptServer other({Serve({Reply("401 Unauthorized", kChallenge), Ok("", "secret")})});
  ScriptServer first(
      {Serve({Reply("302 Found", "Location: " + UrlOf(other, "/files/x") + "\r\n")})});
  TNetHTTP http;
  http.ReadTimeout = 10000;
  http.HandleRedirects = true;
  http.HTTPOptions.insert(hoInProcessAuth);
  AuthLog log;
  http.OnAuthorization = Supply("bob", "pw2", log);
  EXPECT_EQ(http.GetText(UrlOf(first, "/start")), "secret");
  // The first server only redirects. The challenge and its answer both go to the other server, at
  // the redirected path.
  EXPECT_EQ(Heads(first).size(), 1u);
  const std::vector<std::string> heads = Heads(other);
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[1].substr(0, heads[1].find("\r\n")), "GET /files/x HTTP/1.1");
  EXPECT_EQ(HeaderOf(heads[1], "Authorization"), BasicOf("bob:pw2"));
}

TEST(HttpAuthTest, AFinishedAuthenticationGoesToTheManagerWhenTheConnectionCloses) {
  // Connection: close on the successful reply is what ends the connection after the authentication
  // has finished.
  ScriptServer server(
      {Serve({Reply("401 Unauthorized", kChallenge), Ok("Connection: close\r\n", "secret")})});
  TNetHTTP http;
  http.ReadTimeout = 10000;
  TNetAuthenticationManager manager;
  http.SetAuthenticationManager(&manager);
  http.HTTPOptions.insert(hoInProcessAuth);
  AuthLog log;
  http.OnAuthorization = Supply("ann", "pw", log);
  EXPECT_EQ(http.GetText(UrlOf(server, "/private/a?x=1")), "secret");
  // The finished authentication is handed to the manager. Its Resource is "a": the last path
  // segment of /private/a?x=1, without the query.
  ASSERT_EQ(manager.Authentications().size(), 1u);
  EXPECT_EQ(manager.Authentications()[0]->URI.Resource, "a");
  EXPECT_EQ(manager.Authentications()[0]->Params.ValueOf("Username"), "ann");
  // The request no longer holds an authenticator once it has been handed over.
  EXPECT_EQ(http.Request().Authenticator, nullptr);
  // The request keeps the credentials the handler gave.
  EXPECT_TRUE(http.Request().BasicAuthentication);
  EXPECT_EQ(http.Request().Username, "ann");
}

}  // namespace
}  // namespace lumora::net
