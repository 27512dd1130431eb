/*
 * Tests of the TLS I/O handlers, in which SSLServer runs TNetServerIOHandlerSSL with the test
 * certificates on a loopback listener and serves one accepted connection on its own thread. A
 * TNetSSLIOHandlerSocket inside a TNetTCPClient connects to it, and the cases cover a large
 * transfer, verification, switching from clear to encrypted, stalls, deadlines and options that
 * fail to load. Failures on the server thread are stored in problem, so a test joins the thread
 * before reading it.
 */
#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/certificates.h"
#include "support/script_server.h"
#include "transport/ssl_io_handler.h"
#include "transport/tcp_client.h"

namespace lumora::net {
namespace {

// The server handler on a loopback listener, serving one connection on its own thread: the
// handshake, then `serve` with the accepted handler.
class SSLServer {
 public:
  // Certificate, key, events, listener and the listen call are all set up before the thread
  // starts; the thread then waits in Accept, runs AcceptedHook and passes the accepted handler to
  // serve.
  template <typename Serve>
  SSLServer(const test::TestCertificates& certificates, Serve serve) {
    TNetSSLOptions& options = handler.SSLOptions();
    options.CertFile = certificates.Valid();
    options.KeyFile = certificates.LockedKey();
    // The key is read with the password this event supplies.
    handler.OnGetPassword = [](std::string& password) {
      password = test::TestCertificates::kKeyPassword;
    };
    handler.OnStatusInfo = [this](const std::string& text) { status.push_back(text); };
    listener.CreateSocket();
    listener.IP = "127.0.0.1";
    listener.BindLocal();
    component.Stack().ListenSocket(listener.Handle(), 1);
    thread = std::thread([this, serve] {
      try {
        std::unique_ptr<TNetIOHandler> peer = handler.Accept(listener.Handle());
        // A null handler from Accept becomes an exception, so it lands in problem like any other
        // failure.
        if (!peer) throw std::runtime_error("accept failed");
        peer->AcceptedHook();
        serve(*peer);
      } catch (const std::exception& error) {
        problem = error.what();
      }
    });
  }
  // The listener is shut before the join, so a thread still waiting in Accept can end.
  ~SSLServer() {
    listener.ShutAndRelease();
    if (thread.joinable()) thread.join();
  }
  int Port() const { return listener.Port; }
  // After Join the thread is no longer joinable, so the destructor skips its own join.
  void Join() { thread.join(); }

  TNetComponent component;
  TNetServerIOHandlerSSL handler;
  TNetSocketHandle listener;
  std::vector<std::string> status;
  std::string problem;
  std::thread thread;
};

// Sends all of bytes through handler.
void SendAll(TNetIOHandler& handler, const std::string& bytes) {
  // SendBytes may take only part of the block, so the loop resumes at the first unsent byte; zero
  // or less counts as a failure.
  for (size_t sent = 0; sent < bytes.size();) {
    const int result = handler.SendBytes(bytes.data() + sent, int(bytes.size() - sent));
    if (result <= 0) throw std::runtime_error("send failed");
    sent += size_t(result);
  }
}

// One ReceiveBytes may return fewer bytes than asked, so this loops until count bytes have
// arrived; zero or less throws.
std::string ReceiveExactly(TNetIOHandler& handler, size_t count) {
  std::string bytes(count, '\0');
  for (size_t received = 0; received < count;) {
    const int result = handler.ReceiveBytes(bytes.data() + received, int(count - received));
    if (result <= 0) throw std::runtime_error("receive failed");
    received += size_t(result);
  }
  return bytes;
}

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // i * 7 alone would repeat every 256 bytes; adding i / 4093 shifts the pattern every 4093 bytes,
  // so a repeated or lost block is less likely to go unnoticed.
  for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 + i / 4093);
  return bytes;
}

class SSLHandlerTest : public ::testing::Test {
 protected:
  // A non-empty Problem means the certificates could not be made, and every test stops here.
  void SetUp() override { ASSERT_EQ(certificates.Problem(), ""); }

  // A verifying client for the test's authority.
  void Verifying(TNetSSLIOHandlerSocket& handler, int depth = 1) {
    // This trusts the test authority and requires peer verification. Depth 1 admits the server
    // certificate and the authority above it, while depth 0 is one step short.
    handler.SSLOptions().RootCertFile = certificates.Authority();
    handler.SSLOptions().VerifyMode = {sslvrfPeer};
    handler.SSLOptions().VerifyDepth = depth;
  }

  test::TestCertificates certificates;
};

TEST_F(SSLHandlerTest, ServerHandlerAndClientHandlerCarryLargeBlocksBothWays) {
  // This is three MiB plus 17 bytes, so the length is not a multiple of any power-of-two buffer or
  // record size.
  const std::string body = Pattern(3 * 1024 * 1024 + 17);
  SSLServer server(certificates, [&](TNetIOHandler& peer) {
    const std::string request = ReceiveExactly(peer, 6);
    if (request != "send\r\n") throw std::runtime_error("unexpected request " + request);
    SendAll(peer, body);
  });
  TNetSSLIOHandlerSocket handler;
  Verifying(handler);
  std::vector<std::string> status;
  handler.OnStatusInfo = [&](const std::string& text) { status.push_back(text); };
  std::vector<std::string> subjects;
  handler.OnVerifyPeer = [&](TNetX509* certificate) {
    subjects.push_back(certificate->Subject());
    return true;
  };
  TNetTCPClient client;
  client.SetIOHandler(&handler);
  client.SetHost("localhost");  // by name: the certificate is checked against it
  client.SetPort(server.Port());
  client.ReadTimeout = 10000;
  client.OpenConnection();
  client.WriteLine("send");
  // ReadAll returns once the server side ends after the body, and the server thread is joined
  // before problem is read.
  const std::string received = client.ReadAll();
  server.Join();
  EXPECT_EQ(server.problem, "");
  EXPECT_TRUE(received == body) << "received " << received.size() << " of " << body.size();

  // OnVerifyPeer is called for the authority first and then for the server's certificate.
  EXPECT_EQ(subjects, (std::vector<std::string>{"/CN=Lumora-Test-Authority", "/CN=localhost"}));
  const std::regex cipherLine(
      "Cipher: name = [A-Z0-9_-]+; description = [^;]+; bits = [0-9]+; version = TLSv1\\.3; ");
  // The library's state changes come first, then the cipher line once the handshake is done.
  auto hasCipherLine = [&](const std::vector<std::string>& texts) {
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& text) {
             return std::regex_match(text, cipherLine);
           }) == 1;
  };
  EXPECT_TRUE(hasCipherLine(status)) << ::testing::PrintToString(status);
  EXPECT_TRUE(hasCipherLine(server.status)) << ::testing::PrintToString(server.status);
  ASSERT_FALSE(status.empty());
  // rfind from position 0 returns 0 only when the text begins with the prefix, so the first status
  // must be a library state change.
  EXPECT_EQ(status.front().rfind("SSL status: \"", 0), 0u) << status.front();
}

TEST_F(SSLHandlerTest, OwnVerificationRefusalsFailTheHandshake) {
  struct Case {
    const char* name;
    int depth;
    bool accept;
    const char* reason;
  };
  // Depth 0 admits only the server certificate, so its authority is too deep, and an event
  // returning false refuses a chain that otherwise passes. Both end in ENetOSSLConnectError naming
  // the reason.
  const std::vector<Case> cases = {
      {"the authority is one step deeper than allowed", 0, true, "certificate chain too long"},
      {"the verify event says no", 1, false, "application verification failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SSLServer server(certificates, [](TNetIOHandler&) {});
    TNetSSLIOHandlerSocket handler;
    Verifying(handler, c.depth);
    handler.OnVerifyPeer = [&](TNetX509*) { return c.accept; };
    TNetTCPClient client;
    client.SetIOHandler(&handler);
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    try {
      client.OpenConnection();
      ADD_FAILURE() << "connected";
    } catch (const ENetOSSLConnectError& error) {
      EXPECT_EQ(std::string(error.what()),
                std::string("Error connecting with SSL.\r\nCertificate verification failed: ") +
                    c.reason);
    }
    EXPECT_FALSE(client.IsConnected());
  }
}

// A tunnel to an address without a host leaves no name to check: no certificate may pass.
TEST_F(SSLHandlerTest, AnEmptyPeerNameFailsVerification) {
  SSLServer server(certificates, [](TNetIOHandler&) {});
  TNetSSLIOHandlerSocket handler;
  Verifying(handler);
  // In bypass mode OpenConnection connects in clear, with no handshake.
  handler.SetBypassEncryption(true);
  TNetTCPClient client;
  client.SetIOHandler(&handler);
  client.SetHost("127.0.0.1");
  client.SetPort(server.Port());
  client.OpenConnection();
  // With the name cleared, switching to encryption has nothing to check the certificate against
  // and must throw instead.
  handler.SetPeerHostName("");
  try {
    handler.SetBypassEncryption(false);
    ADD_FAILURE() << "encrypted without checking a name";
  } catch (const ENetOSSLConnectError& error) {
    EXPECT_STREQ(error.what(),
                 "Error connecting with SSL.\r\nCertificate verification failed: no host name "
                 "to check");
  }
  client.CloseConnection();
}

TEST_F(SSLHandlerTest, BypassedHandlerTalksInClearUntilSwitched) {
  SSLServer server(certificates, [](TNetIOHandler& peer) { SendAll(peer, "secret"); });
  TNetSSLIOHandlerSocket handler;
  Verifying(handler);
  handler.SetBypassEncryption(true);
  TNetTCPClient client;
  client.SetIOHandler(&handler);
  client.SetHost("127.0.0.1");
  client.SetPort(server.Port());
  client.OpenConnection();
  EXPECT_EQ(handler.SSLSocket(), nullptr);  // still in clear: the server waits for a hello
  // Turning bypass off runs the handshake on the open connection; afterwards SSLSocket exists and
  // the server's bytes arrive decrypted.
  handler.SetBypassEncryption(false);
  ASSERT_NE(handler.SSLSocket(), nullptr);
  std::string received(6, '\0');
  client.ReadExact(received.data(), 6);
  EXPECT_EQ(received, "secret");
}

TEST_F(SSLHandlerTest, PeerStallingInsideARecordEndsInATimeOut) {
  // The handler's own limit, and without one the connection's ReadTimeout.
  for (const int retryTimeout : {300, 0}) {
    SCOPED_TRACE(retryTimeout);
    SSLServer server(certificates, [](TNetIOHandler& peer) {
      // The head of an application-data record of 64 bytes, and only 3 of them.
      TNetSocketHandle& socket = *dynamic_cast<TNetSSLIOHandlerSocket&>(peer).Binding();
      // The explicit length is needed because the header holds a zero byte, which would end a
      // plain C string early.
      const std::string part(
          "\x17\x03\x03\x00\x40"
          "abc",
          8);
      // SendRaw on the binding writes past TLS, so these bytes reach the client just as they
      // stand.
      socket.SendRaw(part.data(), int(part.size()), 0);
      char byte;
      socket.ReceiveRaw(&byte, 1, 0);  // until the client gives up and closes
    });
    TNetSSLIOHandlerSocket handler;
    Verifying(handler);
    handler.RetryTimeout = retryTimeout;
    TNetTCPClient client;
    client.SetIOHandler(&handler);
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.ReadTimeout = 300;
    client.OpenConnection();
    // ReadLine waits inside the incomplete record and must end in ENetReadTimeout rather than
    // block.
    EXPECT_THROW(client.ReadLine(), ENetReadTimeout);
    client.CloseConnection();
  }
}

// A peer that takes the connection and never answers the handshake: without a read time-out
// of any kind only the deadline ends the wait.
TEST_F(SSLHandlerTest, ADeadlineEndsAHandshakeThatIsNeverAnswered) {
  test::ScriptServer server({test::Script().ReadUntilClose()});
  TNetSSLIOHandlerSocket handler;
  Verifying(handler);
  TNetTCPClient client;
  client.SetIOHandler(&handler);
  client.SetHost("127.0.0.1");
  client.SetPort(server.Port());
  // The client gets a deadline a minute away, so the event below can check that it was handed to
  // the handler.
  client.Deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Once the handshake begins, the connection's deadline is the handler's; it is brought near
  // there, so that a slow start on a busy machine (loading the libraries and the authority)
  // cannot use it up before the hello is sent.
  TNetDeadline deadline;
  handler.OnStatusInfo = [&](const std::string&) {
    // Status events repeat during the handshake, and only the first one shortens the deadline.
    if (deadline) return;
    EXPECT_EQ(handler.Deadline, client.Deadline);
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    handler.Deadline = deadline;
  };
  try {
    client.OpenConnection();
    FAIL() << "no exception";
  } catch (const ENetReadTimeout& error) {
    EXPECT_STREQ(error.what(), "Transfer time limit reached");
  }
  ASSERT_TRUE(deadline) << "the handshake never began";
  // The wait lasted at least until the shortened deadline, so that deadline, not an earlier error,
  // ended it.
  EXPECT_GE(std::chrono::steady_clock::now(), *deadline);
  EXPECT_FALSE(handler.IsOpen());
  EXPECT_NE(server.Received().find("\x16\x03"), std::string::npos);  // the hello went out
}

TEST(SSLOptionsTest, FilesThatDoNotLoadRaiseTheirErrors) {
  struct Case {
    const char* name;
    TNetSSLOptions options;
    const char* message;
  };
  // This builds default options with one change applied, so each case differs from the defaults in
  // a single setting.
  auto with = [](auto change) {
    TNetSSLOptions options;
    change(options);
    return options;
  };
  const std::vector<Case> cases = {
      {"root certificate", with([](TNetSSLOptions& o) { o.RootCertFile = "/nonexistent.pem"; }),
       "Could not load root certificate."},
      {"certificate", with([](TNetSSLOptions& o) { o.CertFile = "/nonexistent.pem"; }),
       "Could not load certificate."},
      {"key", with([](TNetSSLOptions& o) { o.KeyFile = "/nonexistent.key"; }),
       "Could not load key, check password."},
      {"cipher list", with([](TNetSSLOptions& o) { o.CipherList = "NO-SUCH-CIPHER"; }),
       "SetCipher failed."},
      {"method", with([](TNetSSLOptions& o) { o.Method = TNetSSLVersion(7); }),
       "Error geting SSL method."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TNetSSLIOHandlerSocket handler;
    TNetSSLContext context(&handler);
    context.TakeOptions(c.options);
    try {
      // Initialize applies the taken options and throws ENetOpenSSLError with the message of the
      // step that failed.
      context.Initialize(false);
      ADD_FAILURE() << "initialised";
    } catch (const ENetOpenSSLError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  // The default options make a client context with the default cipher list.
  TNetSSLIOHandlerSocket handler;
  TNetSSLContext context(&handler);
  context.TakeOptions(handler.SSLOptions());
  context.Initialize(false);
  // Initialize(false) makes a client-mode context with a library handle.
  EXPECT_EQ(context.Mode, sslmClient);
  EXPECT_NE(context.Handle(), nullptr);
}

}  // namespace
}  // namespace lumora::net
