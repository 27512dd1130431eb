// The HTTP client against peers that lie: a proxy that answers for the server behind its
// tunnel, a server that redirects an encrypted transfer into the clear, and one that asks for
// the password there. Each peer is one loopback port whose connections speak in clear or
// encrypted as its script says, so one port can be a TLS server and a plain one in turn.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/encoder.h"
#include "http/http_client.h"
#include "support/certificates.h"
#include "support/files.h"
#include "support/script_server.h"
#include "transport/ssl_io_handler.h"

namespace lumora::net {
namespace {

using test::TestCertificates;

constexpr int kPeerWaitMs = 10000;

// One accepted connection as the peer's script sees it: in clear until StartTls.
class PeerConnection {
 public:
  PeerConnection(TNetSSLIOHandlerSocket& handler, std::function<void(std::string)> record)
      : handler_(handler), record_(std::move(record)) {
    handler_.SetBypassEncryption(true);
  }

  int LocalPort() { return handler_.Binding()->Port; }

  // Reads up to and including the blank line that ends a request head, and records it.
  void ReadHead() {
    while (pending_.find("\r\n\r\n") == std::string::npos) {
      if (!handler_.WaitReadable(kPeerWaitMs)) throw std::runtime_error("no request head");
      char block[4096];
      const int got = handler_.ReceiveBytes(block, sizeof block);
      if (got <= 0) throw std::runtime_error("closed before the end of a request head");
      pending_.append(block, size_t(got));
    }
    const size_t end = pending_.find("\r\n\r\n") + 4;
    record_(pending_.substr(0, end));
    pending_.erase(0, end);
  }

  void Send(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      const int result = handler_.SendBytes(bytes.data() + sent, int(bytes.size() - sent));
      if (result <= 0) throw std::runtime_error("send failed");
      sent += size_t(result);
    }
  }

  // The server side of a handshake on this connection.
  void StartTls() {
    handler_.SetBypassEncryption(false);
    handler_.AcceptedHook();
  }

  // Ends the socket under a running session, without its closing alert, as a cut on the way
  // would; returns once the client has closed.
  void CutOff() {
    const int socket = int(handler_.Binding()->Handle());
    ::shutdown(socket, SHUT_WR);
    char block[4096];
    while (handler_.Binding()->WaitReadable(kPeerWaitMs) &&
           ::recv(socket, block, sizeof block, 0) > 0) {
    }
  }

 private:
  TNetSSLIOHandlerSocket& handler_;
  std::function<void(std::string)> record_;
  std::string pending_;
};

// Serves connections[0] to the first accepted connection, connections[1] to the second, and
// so on, on its own thread, with the test authority's certificate for 127.0.0.1.
class HostilePeer {
 public:
  using Serve = std::function<void(PeerConnection&)>;

  HostilePeer(const TestCertificates& certificates, std::vector<Serve> connections)
      : connections_(std::move(connections)) {
    server_.SSLOptions().CertFile = certificates.Valid();
    server_.SSLOptions().KeyFile = certificates.Key();
    listener_.CreateSocket();
    listener_.IP = "127.0.0.1";
    listener_.BindLocal();
    stackUser_.Stack().ListenSocket(listener_.Handle(), 4);
    thread_ = std::thread([this] { Run(); });
  }
  ~HostilePeer() {
    stopping_ = true;
    thread_.join();
    listener_.ShutAndRelease();
  }

  int Port() const { return listener_.Port; }
  // The request heads read on all connections, in order.
  std::vector<std::string> Heads() {
    std::lock_guard lock(mutex_);
    return heads_;
  }

 private:
  void Run() {
    for (const Serve& serve : connections_) {
      while (!stopping_ && !listener_.WaitReadable(50)) {
      }
      if (stopping_) return;
      try {
        std::unique_ptr<TNetIOHandler> accepted = server_.Accept(listener_.Handle());
        if (!accepted) return;
        PeerConnection connection(static_cast<TNetSSLIOHandlerSocket&>(*accepted),
                                  [this](std::string head) {
                                    std::lock_guard lock(mutex_);
                                    heads_.push_back(std::move(head));
                                  });
        serve(connection);
      } catch (const std::exception&) {
        // A client that refuses to go on ends the script early: the tests look at the heads.
      }
    }
  }

  TNetComponent stackUser_;
  TNetServerIOHandlerSSL server_;
  TNetSocketHandle listener_;
  std::vector<Serve> connections_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

std::string Reply(const std::string& body, const std::string& headers = "") {
  return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

std::string FirstLine(const std::string& head) {
  return head.substr(0, head.find("\r\n"));
}

std::optional<std::string> HeaderOf(const std::string& head, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const size_t at = head.find(key);
  if (at == std::string::npos) return std::nullopt;
  const size_t start = at + key.size();
  return head.substr(start, head.find("\r\n", start) - start);
}

class HostilePeersTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(certificates_.Problem(), ""); }

  // A client that checks certificates against the test authority.
  void Verifying(TNetHTTP& http) {
    handler_.SSLOptions().RootCertFile = certificates_.Authority();
    handler_.SSLOptions().VerifyMode = {sslvrfPeer};
    handler_.SSLOptions().VerifyDepth = 2;
    http.SetIOHandler(&handler_);
    http.ReadTimeout = kPeerWaitMs;
  }

  TestCertificates certificates_;
  TNetSSLIOHandlerSocket handler_;
};

// ---- the tunnel ----------------------------------------------------------------------------

// Whatever the proxy sends with its tunnel reply, the client must read only what the server
// sends through the session.
TEST_F(HostilePeersTest, ATunnelReplyFollowedByAnyBytesIsRefused) {
  const std::string forged = Reply("forged");
  struct Case {
    const char* name;
    std::string tunnel_reply;
    bool refused;
  };
  const Case cases[] = {
      {"a bare tunnel reply", "HTTP/1.1 200 Connection established\r\n\r\n", false},
      {"a whole reply behind it in the same send", "HTTP/1.1 200 OK\r\n\r\n" + forged, true},
      {"a reply as the body it announces",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(forged.size()) + "\r\n\r\n" + forged,
       true},
      {"a chunked body announced", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostilePeer proxy(certificates_, {[&](PeerConnection& connection) {
                        connection.ReadHead();
                        connection.Send(c.tunnel_reply);
                        connection.StartTls();
                        connection.ReadHead();
                        connection.Send(Reply("genuine"));
                      }});
    TNetHTTP http;
    Verifying(http);
    http.ProxyParams.ProxyServer = "127.0.0.1";
    http.ProxyParams.ProxyPort = proxy.Port();
    const std::string url = "https://127.0.0.1:" + std::to_string(proxy.Port()) + "/setup.exe";
    try {
      const std::string body = http.GetText(url);
      EXPECT_FALSE(c.refused) << "accepted " << body;
      EXPECT_EQ(body, "genuine");
    } catch (const ENetSSLProtocolReplyError& error) {
      EXPECT_TRUE(c.refused) << error.what();
      EXPECT_EQ(error.ReplyErrorCode(), 200);
      EXPECT_EQ(std::string(error.what()).rfind("The proxy sent data after its tunnel reply", 0),
                0u)
          << error.what();
      EXPECT_FALSE(http.IsConnected());
    }
    const std::vector<std::string> heads = proxy.Heads();
    ASSERT_FALSE(heads.empty());
    EXPECT_EQ(FirstLine(heads[0]),
              "CONNECT 127.0.0.1:" + std::to_string(proxy.Port()) + " HTTP/1.1");
    EXPECT_EQ(heads.size(), c.refused ? 1u : 2u);
  }
}

// ---- the end of a body -------------------------------------------------------------------

TEST_F(HostilePeersTest, ABodyUpToTheCloseIsWholeOnlyWithTheServersClosingAlert) {
  const std::string toClose = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nwhole";
  struct Case {
    const char* name;
    std::string reply;
    bool cut;
    std::string outcome;  // the body, or the error
  };
  const Case cases[] = {
      {"up to the close, closed with the alert", toClose, false, "whole"},
      {"up to the close, cut off", toClose, true,
       "The connection ended without the server's closing alert: the body may be cut short"},
      {"by length, cut off after it", Reply("whole", "Connection: close\r\n"), true, "whole"},
      {"chunked, cut off after it",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "5\r\nwhole\r\n0\r\n\r\n",
       true, "whole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostilePeer server(certificates_, {[&](PeerConnection& connection) {
                         connection.StartTls();
                         connection.ReadHead();
                         connection.Send(c.reply);
                         if (c.cut) connection.CutOff();
                       }});
    TNetHTTP http;
    Verifying(http);
    try {
      EXPECT_EQ(http.GetText("https://127.0.0.1:" + std::to_string(server.Port()) + "/file"),
                c.outcome);
    } catch (const ENetConnClosedGracefully& error) {
      EXPECT_EQ(error.what(), c.outcome);
    }
  }
}

// ---- redirects out of https ----------------------------------------------------------------

TEST_F(HostilePeersTest, RedirectsFromHttpsStayEncryptedUnlessADowngradeIsAllowed) {
  test::ScriptServer plain(
      {test::Script().ReadUntil("\r\n\r\n").Send(Reply("in clear", "Connection: close\r\n"))});
  const std::string plainUrl = "http://127.0.0.1:" + std::to_string(plain.Port()) + "/setup.exe";
  struct Case {
    const char* name;
    std::string location;
    bool allow_downgrade;
    std::string outcome;   // the body, or the error
    std::string followed;  // the request line the server's second connection reads
  };
  const Case cases[] = {
      {"an absolute path", "/setup.exe", false, "genuine", "GET /setup.exe HTTP/1.1"},
      {"a relative path", "setup.exe", false, "genuine", "GET /dir/setup.exe HTTP/1.1"},
      {"to http", plainUrl, false, "Refused a redirect from https to http: " + plainUrl, ""},
      {"to http, allowed", plainUrl, true, "in clear", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second connection to the server's own port must be encrypted too.
    HostilePeer server(certificates_,
                       {[&](PeerConnection& connection) {
                          connection.StartTls();
                          connection.ReadHead();
                          connection.Send("HTTP/1.1 302 Found\r\nLocation: " + c.location +
                                          "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
                        },
                        [&](PeerConnection& connection) {
                          connection.StartTls();
                          connection.ReadHead();
                          connection.Send(Reply("genuine"));
                        }});
    TNetHTTP http;
    Verifying(http);
    http.HandleRedirects = true;
    http.AllowDowngrade = c.allow_downgrade;
    const std::string port = std::to_string(server.Port());
    try {
      EXPECT_EQ(http.GetText("https://127.0.0.1:" + port + "/dir/start"), c.outcome);
    } catch (const ENetException& error) {
      EXPECT_EQ(error.what(), c.outcome);
    }
    const std::vector<std::string> heads = server.Heads();
    if (!c.followed.empty()) {
      ASSERT_EQ(heads.size(), 2u);
      EXPECT_EQ(FirstLine(heads[1]), c.followed);
      EXPECT_EQ(HeaderOf(heads[1], "Host"), "127.0.0.1:" + port);
    } else {
      EXPECT_EQ(heads.size(), 1u);
    }
  }
}

// ---- credentials ---------------------------------------------------------------------------

// A redirect from https to the same host and port in clear (allowed here), or to an address
// without a host, takes no credentials along: the clear side's challenge gets no password.
TEST_F(HostilePeersTest, CredentialsGivenForHttpsNeverGoOutInClear) {
  HostilePeer server(certificates_,
                     {[&](PeerConnection& connection) {
                        connection.StartTls();
                        connection.ReadHead();
                        const std::string port = std::to_string(connection.LocalPort());
                        connection.Send("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + port +
                                        "/again\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
                      },
                      [&](PeerConnection& connection) {
                        connection.ReadHead();
                        connection.Send(
                            "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic "
                            "realm=\"x\"\r\nContent-Length: 0\r\n\r\n");
                        connection.ReadHead();
                        connection.Send(Reply("in clear"));
                      }});
  TNetHTTP http;
  Verifying(http);
  http.HandleRedirects = true;
  http.AllowDowngrade = true;
  http.HTTPOptions.insert(hoInProcessAuth);
  http.Request().Username = "ann";
  http.Request().Password = "secret";
  http.Request().BasicAuthentication = true;
  EXPECT_THROW(http.GetText("https://127.0.0.1:" + std::to_string(server.Port()) + "/start"),
               ENetHTTPProtocolException);
  EXPECT_EQ(http.ResponseCode(), 401);
  const std::vector<std::string> heads = server.Heads();
  ASSERT_EQ(heads.size(), 2u) << "the clear side's challenge was answered";
  EXPECT_EQ(HeaderOf(heads[0], "Authorization"),
            "Basic " + TNetEncoder::EncodeTextWith<TNetEncoderMIME>("ann:secret"));
  EXPECT_EQ(FirstLine(heads[1]), "GET /again HTTP/1.1");
  EXPECT_EQ(HeaderOf(heads[1], "Authorization"), std::nullopt);
}

// The fetch program follows redirects into the clear only when told to, and answers a
// challenge there with --user's password never.
TEST_F(HostilePeersTest, TheFetchProgramKeepsRedirectsAndPasswordsEncrypted) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int exit_status;
    std::string in_error;  // text the standard error must hold
  };
  const Case cases[] = {
      {"refused", {"--follow"}, 1, "Refused a redirect from https to http: "},
      {"allowed", {"--follow", "--allow-downgrade"}, 0, ""},
      {"allowed, with a password",
       {"--follow", "--allow-downgrade", "--user", "ann:secret"},
       22,
       "401 Unauthorized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostilePeer server(
        certificates_,
        {[&](PeerConnection& connection) {
           connection.StartTls();
           connection.ReadHead();
           const std::string port = std::to_string(connection.LocalPort());
           connection.Send("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + port +
                           "/again\r\nConnection: close\r\nContent-Length: "
                           "0\r\n\r\n");
         },
         [&](PeerConnection& connection) {
           connection.ReadHead();
           if (c.exit_status == 22) {
             connection.Send(
                 "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic "
                 "realm=\"x\"\r\nContent-Length: 0\r\n\r\n");
             connection.ReadHead();
           }
           connection.Send(Reply("in clear"));
         }});
    std::string arguments = "--cacert " + test::ShellQuoted(certificates_.Authority());
    for (const std::string& option : c.options) arguments += " " + test::ShellQuoted(option);
    arguments += " https://127.0.0.1:" + std::to_string(server.Port()) + "/start";
    const test::ProgramRun run = test::RunProgram(LUMORA_FETCH_PATH, arguments);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
    EXPECT_NE(run.err.find(c.in_error), std::string::npos) << run.err;
    for (const std::string& head : server.Heads()) {
      EXPECT_EQ(HeaderOf(head, "Authorization"), std::nullopt) << head;
    }
  }
}

}  // namespace
}  // namespace lumora::net
