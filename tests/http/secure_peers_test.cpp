// Encrypted and proxied connections against real peers started on 127.0.0.1: openssl s_server
// and nginx with the test's certificates, and the SOCKS servers dante and microsocks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_client.h"
#include "local_peers.h"
#include "support/certificates.h"
#include "support/script_server.h"
#include "transport/socks_info.h"
#include "transport/ssl_io_handler.h"

namespace lumora::net {
namespace {

using test::TestCertificates;

// Every test here needs the generated certificates. SetUp stops the test when they could not be
// made.
class CertificatePeersTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(certificates_.Problem(), ""); }
  TestCertificates certificates_;
};

TEST_F(CertificatePeersTest, VerificationAcceptsTheAuthoritysCertificateAndSaysWhyItRefuses) {
  struct Case {
    const char* name;
    std::string certificate;
    const char* host;  // the name or address the certificate must carry
    bool verify;
    const char* failure;  // null: the connection is made
  };
  const std::vector<Case> cases = {
      {"signed for the name", certificates_.Valid(), "localhost", true, nullptr},
      {"signed for the address", certificates_.Valid(), "127.0.0.1", true, nullptr},
      {"another host's", certificates_.OtherHost(), "localhost", true, "hostname mismatch"},
      {"another address's", certificates_.SignedFor("IP:127.0.0.2"), "127.0.0.1", true,
       "IP address mismatch"},
      {"the name only, at the address", certificates_.SignedFor("DNS:localhost"), "127.0.0.1", true,
       "IP address mismatch"},
      {"a wildcard for the whole label", certificates_.SignedFor("DNS:*.example.test"),
       "foo.example.test", true, nullptr},
      {"a wildcard for part of the label", certificates_.SignedFor("DNS:f*.example.test"),
       "foo.example.test", true, "hostname mismatch"},
      {"expired", certificates_.Expired(), "localhost", true, "certificate has expired"},
      {"self-signed", certificates_.SelfSigned(), "localhost", true, "self-signed certificate"},
      {"self-signed, not verified", certificates_.SelfSigned(), "localhost", false, nullptr},
  };
  ASSERT_EQ(certificates_.Problem(), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server is started for each case, because each case uses a different certificate.
    test::OpenSSLServerPeer server(c.certificate, certificates_.Key());
    ASSERT_EQ(server.Problem(), "");
    TNetSSLIOHandlerSocket handler;
    // Verification trusts only the test's authority. A depth of 2 covers the server's certificate
    // and the authority that signed it.
    if (c.verify) {
      handler.SSLOptions().RootCertFile = certificates_.Authority();
      handler.SSLOptions().VerifyMode = {sslvrfPeer};
      handler.SSLOptions().VerifyDepth = 2;
    }
    // Names under example.test resolve nowhere: those are reached as a tunnel reaches its far
    // end, in clear to the address and then encrypted for the name.
    const bool unresolvable = std::string_view(c.host).ends_with(".example.test");
    TNetTCPClient client;
    client.SetIOHandler(&handler);
    client.SetHost(unresolvable ? "127.0.0.1" : c.host);
    client.SetPort(server.Port());
    client.ReadTimeout = 10000;
    try {
      // For names that do not resolve, the connection opens in the clear to 127.0.0.1. Encryption
      // then starts for the given name, so the certificate is checked against that name.
      handler.SetBypassEncryption(unresolvable);
      client.OpenConnection();
      if (unresolvable) {
        handler.SetPeerHostName(c.host);
        handler.SetBypassEncryption(false);
      }
      // Reaching this line means the connection was made, which is a failure whenever the case
      // expected a refusal.
      EXPECT_EQ(c.failure, nullptr) << "connected, though expecting: " << c.failure;
      client.WriteText("GET / HTTP/1.0\r\n\r\n");
      // s_server -www answers with this status line.
      EXPECT_EQ(client.ReadLine(), "HTTP/1.0 200 ok");
    } catch (const ENetOSSLConnectError& error) {
      // A refusal in a case that expected a connection stops the loop. Otherwise the message must
      // name the exact reason after the fixed prefix.
      ASSERT_NE(c.failure, nullptr) << error.what();
      EXPECT_EQ(std::string(error.what()),
                std::string("Error connecting with SSL.\r\nCertificate verification failed: ") +
                    c.failure);
    }
  }
}

// Static RSA key exchange needs an RSA key; the choice of suites, not verification, is under
// test here, so the certificate signs itself.
TEST(ProtocolChoiceTest, OldProtocolsAndStaticRsaWithoutAeadAreNotSpoken) {
  test::TempFolder folder;
  const std::string key = folder.Path() + "/rsa.key";
  const std::string certificate = folder.Path() + "/rsa.pem";
  // Makes a 2048-bit RSA key and a certificate signed with it, valid for two days. The paths are
  // shell-quoted for the command line.
  const test::ProgramRun made = test::RunProgram(
      "openssl", "req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 2 -keyout " +
                     test::ShellQuoted(key) + " -out " + test::ShellQuoted(certificate));
  ASSERT_EQ(made.exit_status, 0) << made.err;
  struct Case {
    std::vector<std::string> server_options;
    std::string client_ciphers;  // empty: the default list
    bool connects;
  };
  // Security level 0 lets a peer offer what the library's defaults would refuse; a client's
  // own cipher list may lower its level too, but never its protocol version.
  const std::string anything = "ALL@SECLEVEL=0";
  // TLS 1.0 and 1.1 are refused even when both sides allow every suite. With TLS 1.2, static RSA
  // with CBC suites is refused under the client's default list, while static RSA with GCM and
  // ECDHE with CBC are accepted.
  const std::vector<Case> cases = {
      {{"-tls1", "-cipher", anything}, anything, false},
      {{"-tls1_1", "-cipher", anything}, anything, false},
      {{"-tls1_2", "-cipher", "AES128-SHA256@SECLEVEL=0"}, "", false},
      {{"-tls1_2", "-cipher", "AES256-SHA@SECLEVEL=0"}, "", false},
      {{"-tls1_2", "-cipher", "AES128-GCM-SHA256"}, "", true},
      {{"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA"}, "", true},
  };
  for (const Case& c : cases) {
    // The trace names each case by its protocol flag and its cipher list, the first and third
    // server options.
    SCOPED_TRACE(c.server_options[0] + " " + c.server_options[2]);
    test::OpenSSLServerPeer server(certificate, key, c.server_options);
    ASSERT_EQ(server.Problem(), "");
    TNetSSLIOHandlerSocket handler;
    handler.SSLOptions().CipherList = c.client_ciphers;
    TNetTCPClient client;
    client.SetIOHandler(&handler);
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.ReadTimeout = 10000;
    try {
      client.OpenConnection();
      // When a connection was not expected, the message shows the version and suite that were
      // agreed.
      EXPECT_TRUE(c.connects) << "spoke " << handler.SSLSocket()->Cipher().Version() << " with "
                              << handler.SSLSocket()->Cipher().Name();
    } catch (const ENetOSSLConnectError& error) {
      EXPECT_FALSE(c.connects) << error.what();
    }
  }
}

// ---- https ---------------------------------------------------------------------------------

// Bytes of every value but without the marker of a server-side include, which the chunked
// location would act on.
std::string Body(size_t size) {
  // Seeded with the size, so the same size always gives the same bytes.
  std::mt19937 generator{unsigned(size)};
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = char(generator());
  // Only the '<' of each marker becomes a space. The next search starts at that same position,
  // which no longer matches, and a space cannot form a new marker.
  for (size_t at = bytes.find("<!--"); at != std::string::npos; at = bytes.find("<!--", at)) {
    bytes[at] = ' ';
  }
  return bytes;
}

class HttpsPeersTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(certificates_.Problem(), "");
    // The site is written before each test; the servers are started in the tests themselves.
    site_.WriteFile("www/big.bin", big_);
    site_.WriteFile("www/small.txt", "small\n");
  }

  // An nginx over TLS with the given protocols, serving the site.
  std::unique_ptr<test::NginxPeer> StartServer(const std::string& protocols) {
    const test::NginxTls tls{certificates_.Valid(), certificates_.Key(), protocols};
    auto server = std::make_unique<test::NginxPeer>(site_.Path() + "/www", &tls);
    // EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions that return void.
    EXPECT_EQ(server->Problem(), "");
    return server;
  }

  // A verifying handler for the test's authority, recording its status texts.
  void Verifying(TNetSSLIOHandlerSocket& handler) {
    handler.SSLOptions().RootCertFile = certificates_.Authority();
    handler.SSLOptions().VerifyMode = {sslvrfPeer};
    handler.SSLOptions().VerifyDepth = 2;
    // Every status text is kept, so a test can search them afterwards with StatusMentions.
    handler.OnStatusInfo = [this](const std::string& text) { status_.push_back(text); };
  }

  // True when any recorded status line contains the text anywhere.
  bool StatusMentions(const std::string& text) const {
    for (const std::string& line : status_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // By address: the proxies resolve a name themselves, and a hosts file may give "localhost"
  // to ::1 first, where no peer listens.
  static std::string Url(const std::string& scheme, int port, const std::string& path) {
    return scheme + "://127.0.0.1:" + std::to_string(port) + path;
  }

  TestCertificates certificates_;
  test::TempFolder site_;
  // 5 MiB plus 333 bytes, with no SSI marker, so both locations serve identical bytes.
  const std::string big_ = Body(5 * 1024 * 1024 + 333);
  std::vector<std::string> status_;
};

TEST_F(HttpsPeersTest, WholeBodiesByLengthAndChunkedOverBothProtocolVersions) {
  // Each version gets its own server, handler and client, so nothing is carried over from the
  // previous iteration.
  for (const std::string version : {"TLSv1.2", "TLSv1.3"}) {
    SCOPED_TRACE(version);
    auto server = StartServer(version);
    TNetSSLIOHandlerSocket handler;
    Verifying(handler);
    TNetHTTP http;
    http.SetIOHandler(&handler);
    http.ReadTimeout = 20000;
    int connects = 0;
    http.OnConnected = [&](TNetBaseComponent*) { ++connects; };
    for (const std::string path : {"/big.bin", "/chunked/big.bin"}) {
      SCOPED_TRACE(path);
      rtl::TMemoryStream body;
      http.GetToStream(Url("https", server->Port(), path), body);
      EXPECT_TRUE(body.View() == big_) << "received " << body.Size() << " of " << big_.size();
      // Only /chunked/ turns on SSI, which drops the length, so only that path's reply may be
      // chunked.
      const bool chunked = http.Response().HeaderLines.ValueOf("Transfer-Encoding") == "chunked";
      EXPECT_EQ(chunked, path == "/chunked/big.bin");
    }
    EXPECT_EQ(connects, 1);  // one kept connection for both
    // The handler's status texts show which protocol version was agreed.
    EXPECT_TRUE(StatusMentions("; version = " + version + "; "));
    // The Host line keeps the port because the port is not 443.
    EXPECT_EQ(http.Request().Host, "127.0.0.1:" + std::to_string(server->Port()));
    // Closes the connection before the server object is destroyed at the end of the iteration.
    http.CloseConnection();
  }
}

TEST_F(HttpsPeersTest, OneComponentSwitchesBetweenClearAndEncryptedPerRequest) {
  auto secure = StartServer("TLSv1.2 TLSv1.3");
  test::NginxPeer plain(site_.Path() + "/www");
  ASSERT_EQ(plain.Problem(), "");
  TNetSSLIOHandlerSocket handler;
  Verifying(handler);
  TNetHTTP http;
  http.SetIOHandler(&handler);
  http.ReadTimeout = 10000;
  EXPECT_EQ(http.GetText(Url("http", plain.Port(), "/small.txt")), "small\n");
  // A plain http request switches the same handler to bypass encryption, and an https request
  // switches it back.
  EXPECT_TRUE(handler.BypassEncryption());
  EXPECT_EQ(http.GetText(Url("https", secure->Port(), "/small.txt")), "small\n");
  EXPECT_FALSE(handler.BypassEncryption());
  EXPECT_EQ(http.GetText(Url("http", plain.Port(), "/small.txt")), "small\n");
  // Plain http to the encrypted port is not answered as a page.
  EXPECT_ANY_THROW(http.GetText(Url("http", secure->Port(), "/small.txt")));
}

TEST_F(HttpsPeersTest, TunnelThroughAForwardProxyIsKeptForTheNextRequest) {
  auto server = StartServer("TLSv1.3");
  test::TinyproxyPeer proxy;
  ASSERT_EQ(proxy.Problem(), "");
  TNetSSLIOHandlerSocket handler;
  Verifying(handler);
  TNetHTTP http;
  http.SetIOHandler(&handler);
  http.ReadTimeout = 20000;
  // The proxy by address, as it listens on 127.0.0.1 only; the name the certificate is checked
  // against is taken from the origin's URL, never from the proxy's settings.
  http.ProxyParams.ProxyServer = "127.0.0.1";
  http.ProxyParams.ProxyPort = proxy.Port();
  int connects = 0;
  http.OnConnected = [&](TNetBaseComponent*) { ++connects; };
  rtl::TMemoryStream body;
  http.GetToStream(Url("https", server->Port(), "/big.bin"), body);
  EXPECT_TRUE(body.View() == big_) << "received " << body.Size() << " of " << big_.size();
  // The body came through a CONNECT tunnel opened at the proxy.
  EXPECT_EQ(http.Request().Route, rkTlsProxy);
  EXPECT_EQ(http.GetText(Url("https", server->Port(), "/small.txt")), "small\n");
  // The second request reused the tunnel, so there was still only one connection.
  EXPECT_EQ(connects, 1);
  // The certificate was checked against the origin's address, not the proxy's name.
  EXPECT_EQ(handler.PeerHostName(), "127.0.0.1");
}

TEST_F(HttpsPeersTest, SocksFiveCarriesEncryptedRequests) {
  auto server = StartServer("TLSv1.3");
  test::DantePeer proxy;
  ASSERT_EQ(proxy.Problem(), "");
  TNetSSLIOHandlerSocket handler;
  Verifying(handler);
  // The SOCKS settings belong to the handler, so the https request leaves through dante without
  // any HTTP proxy settings.
  handler.SocksInfo()->Version = svSocks5;
  handler.SocksInfo()->Host = "127.0.0.1";
  handler.SocksInfo()->Port = proxy.Port();
  TNetHTTP http;
  http.SetIOHandler(&handler);
  http.ReadTimeout = 20000;
  rtl::TMemoryStream body;
  http.GetToStream(Url("https", server->Port(), "/chunked/big.bin"), body);
  EXPECT_TRUE(body.View() == big_) << "received " << body.Size() << " of " << big_.size();
}

TEST(HttpsRoutesTest, TunnelRequestAndRefusals) {
  using test::Script;
  // The exact request head the client must send to open a tunnel: origin.example never resolves,
  // because only the proxy is contacted.
  const std::string connect =
      "CONNECT origin.example:8443 HTTP/1.1\r\n"
      "Content-Type: text/html\r\n"
      "Pragma: no-cache\r\n"
      "Proxy-Connection: keep-alive\r\n"
      "Host: origin.example:8443\r\n"
      "Accept: text/html, */*\r\n"
      "User-Agent: Mozilla/3.0 (compatible; Lumora Net Library)\r\n\r\n";
  // Each script answers one connection in turn: a 403 with a 6-byte body, a 204, and a 403 without
  // a body.
  test::ScriptServer proxy({Script()
                                .ReadUntil("\r\n\r\n")
                                .Send("HTTP/1.1 403 Forbidden\r\nContent-Length: 6\r\n\r\nno way"),
                            Script().ReadUntil("\r\n\r\n").Send("HTTP/1.1 204 No Content\r\n\r\n"),
                            Script().ReadUntil("\r\n\r\n").Send("HTTP/1.1 403 Forbidden\r\n\r\n")});
  TNetSSLIOHandlerSocket handler;
  TNetHTTP http;
  http.SetIOHandler(&handler);
  http.ReadTimeout = 5000;
  http.ProxyParams.ProxyServer = "127.0.0.1";
  http.ProxyParams.ProxyPort = proxy.Port();
  try {
    http.GetText("https://origin.example:8443/file");
    ADD_FAILURE() << "a refused tunnel was used";
  } catch (const ENetHTTPProtocolException& error) {
    EXPECT_EQ(error.ReplyErrorCode(), 403);
    EXPECT_EQ(error.ErrorBody(), "no way");
  }
  // A success other than 200 opens no tunnel either; nothing is sent into it.
  try {
    http.GetText("https://origin.example:8443/file");
    ADD_FAILURE() << "a tunnel without 200 was used";
  } catch (const ENetSSLProtocolReplyError& error) {
    EXPECT_EQ(error.ReplyErrorCode(), 204);
    EXPECT_STREQ(error.what(), "HTTP/1.1 204 No Content");
  }
  // On the scheme's own port the Host line names no port.
  EXPECT_THROW(http.GetText("https://origin.example/file"), ENetHTTPProtocolException);
  // Waits until all three scripts have run, and then compares what each connection received.
  EXPECT_TRUE(proxy.WaitDone());
  EXPECT_EQ(proxy.Received(0), connect);
  EXPECT_EQ(proxy.Received(1), connect);
  const std::string on443 = proxy.Received(2);
  // The CONNECT line always names a port, 443 here, even though the Host line does not.
  EXPECT_EQ(on443.substr(0, on443.find("\r\n")), "CONNECT origin.example:443 HTTP/1.1");
  EXPECT_NE(on443.find("\r\nHost: origin.example\r\n"), std::string::npos) << on443;
}

TEST(HttpsRoutesTest, HttpsNeedsTheEncryptingHandler) {
  TNetHTTP http;  // its own handler would be a plain one
  // An https request needs an encrypting handler, whether it goes directly or through a proxy.
  EXPECT_THROW(http.GetText("https://127.0.0.1:1/"), ENetIOHandlerPropInvalid);
  http.ProxyParams.ProxyServer = "127.0.0.1";
  http.ProxyParams.ProxyPort = 1;
  EXPECT_THROW(http.GetText("https://127.0.0.1:1/"), ENetIOHandlerPropInvalid);
}

// ---- lumora-fetch --------------------------------------------------------------------------

TEST_F(HttpsPeersTest, FetchToolVerifiesByDefaultAndGoesThroughSocks) {
  auto server = StartServer("TLSv1.3");
  test::DantePeer dante;
  ASSERT_EQ(dante.Problem(), "");
  // The password contains a colon. The case that passes it succeeds only if --socks-user ends the
  // user name at the first colon.
  test::MicrosocksPeer microsocks("fetcher", "pa:ss");
  ASSERT_EQ(microsocks.Problem(), "");
  test::NginxPeer plain(site_.Path() + "/www");
  ASSERT_EQ(plain.Problem(), "");
  const std::string https = Url("https", server->Port(), "/small.txt");
  // Ends in a space so the next argument can follow directly.
  const std::string cacert = "--cacert " + test::ShellQuoted(certificates_.Authority()) + " ";
  const std::string danteAt = "127.0.0.1:" + std::to_string(dante.Port());
  const std::string microsocksAt = "127.0.0.1:" + std::to_string(microsocks.Port());
  struct Case {
    const char* name;
    std::string arguments;
    int exit_status;
    std::string in_error;  // text the standard error must hold
  };
  const std::vector<Case> cases = {
      {"verified with the given authority", cacert + "-v " + https, 0, "* Cipher: name = "},
      {"unknown authority", https, 1,
       "Error connecting with SSL.\r\nCertificate verification failed: "},
      {"not verified", "--insecure " + https, 0, ""},
      {"SOCKS 5 under https", cacert + "--socks5 " + danteAt + " " + https, 0, ""},
      {"SOCKS 5 with a password",
       cacert + "--socks5 " + microsocksAt + " --socks-user fetcher:pa:ss " + https, 0, ""},
      {"SOCKS 5 with a wrong password",
       cacert + "--socks5 " + microsocksAt + " --socks-user fetcher:wrong " + https, 1,
       "Authentication error to socks server."},
      {"SOCKS 4 for http", "--socks4 " + danteAt + " " + Url("http", plain.Port(), "/small.txt"), 0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // LUMORA_FETCH_PATH is defined at build time and gives the tool's location.
    const test::ProgramRun run = test::RunProgram(LUMORA_FETCH_PATH, c.arguments);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
    // An empty in_error always matches, because find("") returns 0.
    EXPECT_NE(run.err.find(c.in_error), std::string::npos) << run.err;
    // The output is checked only on success, where it must be exactly the small file.
    if (c.exit_status == 0) {
      EXPECT_EQ(run.out, "small\n");
    }
  }
}

// ---- SOCKS ---------------------------------------------------------------------------------

class SocksPeersTest : public testing::Test {
 protected:
  // The page is served in the clear; only the route through the SOCKS server changes between
  // tests.
  void SetUp() override {
    site_.WriteFile("www/page.txt", page_);
    server_ = std::make_unique<test::NginxPeer>(site_.Path() + "/www");
    ASSERT_EQ(server_->Problem(), "");
  }

  // GETs the page through the proxy with the given settings.
  std::string FetchThrough(const TNetSocksInfo& settings) {
    TNetIOHandlerSocket handler;
    // SetSocksInfo takes a non-const pointer, and settings must outlive the request made with this
    // handler.
    handler.SetSocksInfo(const_cast<TNetSocksInfo*>(&settings));
    TNetHTTP http;
    http.SetIOHandler(&handler);
    http.ReadTimeout = 10000;
    std::string text =
        http.GetText("http://127.0.0.1:" + std::to_string(server_->Port()) + "/page.txt");
    // Closes the connection while the handler and the settings are still alive.
    http.CloseConnection();
    return text;
  }

  const std::string page_ = "through the proxy\n";
  test::TempFolder site_;
  std::unique_ptr<test::NginxPeer> server_;
};

TEST_F(SocksPeersTest, DanteCarriesVersions4And5) {
  // dante has no 4A; its bytes are checked against scripted proxies.
  test::DantePeer proxy;
  ASSERT_EQ(proxy.Problem(), "");
  for (TSocksVersion version : {svSocks4, svSocks5}) {
    // The trace shows the enum's numeric value.
    SCOPED_TRACE(version);
    TNetSocksInfo settings;
    settings.Version = version;
    settings.Host = "127.0.0.1";
    settings.Port = proxy.Port();
    EXPECT_EQ(FetchThrough(settings), page_);
  }
}

TEST_F(SocksPeersTest, MicrosocksWantsTheRightPassword) {
  test::MicrosocksPeer proxy("lumora", "s3cret");
  ASSERT_EQ(proxy.Problem(), "");
  TNetSocksInfo settings;
  settings.Version = svSocks5;
  settings.Authentication = saUsernamePassword;
  settings.Host = "127.0.0.1";
  settings.Port = proxy.Port();
  settings.Username = "lumora";
  settings.Password = "s3cret";
  EXPECT_EQ(FetchThrough(settings), page_);

  // The server refuses the wrong password during the login step.
  settings.Password = "wrong";
  EXPECT_THROW(FetchThrough(settings), ENetSocksAuthError);
  // When the client offers no authentication, a server that insists on a user name and password
  // has no method in common with it, which is reported with a separate exception.
  settings.Authentication = saNoAuthentication;
  EXPECT_THROW(FetchThrough(settings), ENetSocksAuthMethodError);
}

}  // namespace
}  // namespace lumora::net
