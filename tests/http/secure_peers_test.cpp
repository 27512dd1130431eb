// Encrypted and proxied connections against real peers started on 127.0.0.1: openssl s_server
// and nginx with the test's certificates, and the SOCKS servers dante and microsocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/http_client.h"
#include "local_peers.h"
#include "support/certificates.h"
#include "transport/socks_info.h"
#include "transport/ssl_io_handler.h"

namespace lumora::net {
namespace {

using test::TestCertificates;

class CertificatePeersTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(certificates_.Problem(), ""); }
  TestCertificates certificates_;
};

TEST_F(CertificatePeersTest, VerificationAcceptsTheAuthoritysCertificateAndSaysWhyItRefuses) {
  struct Case {
    const char* name;
    std::string certificate;
    const char* host;
    bool verify;
    const char* failure;  // null: the connection is made
  };
  const std::vector<Case> cases = {
      {"signed for the name", certificates_.Valid(), "localhost", true, nullptr},
      {"signed for the address", certificates_.Valid(), "127.0.0.1", true, nullptr},
      {"another host's", certificates_.OtherHost(), "localhost", true, "hostname mismatch"},
      {"expired", certificates_.Expired(), "localhost", true, "certificate has expired"},
      {"self-signed", certificates_.SelfSigned(), "localhost", true, "self-signed certificate"},
      {"self-signed, not verified", certificates_.SelfSigned(), "localhost", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::OpenSSLServerPeer server(c.certificate, certificates_.Key());
    ASSERT_EQ(server.Problem(), "");
    TNetSSLIOHandlerSocket handler;
    if (c.verify) {
      handler.SSLOptions().RootCertFile = certificates_.Authority();
      handler.SSLOptions().VerifyMode = {sslvrfPeer};
      handler.SSLOptions().VerifyDepth = 2;
    }
    TNetTCPClient client;
    client.SetIOHandler(&handler);
    client.SetHost(c.host);
    client.SetPort(server.Port());
    client.ReadTimeout = 10000;
    try {
      client.OpenConnection();
      EXPECT_EQ(c.failure, nullptr) << "connected";
      client.WriteText("GET / HTTP/1.0\r\n\r\n");
      EXPECT_EQ(client.ReadLine(), "HTTP/1.0 200 ok");
    } catch (const ENetOSSLConnectError& error) {
      ASSERT_NE(c.failure, nullptr) << error.what();
      EXPECT_EQ(std::string(error.what()),
                std::string("Error connecting with SSL.\r\nCertificate verification failed: ") +
                    c.failure);
    }
  }
}

// ---- SOCKS ---------------------------------------------------------------------------------

class SocksPeersTest : public testing::Test {
 protected:
  void SetUp() override {
    site_.WriteFile("www/page.txt", page_);
    server_ = std::make_unique<test::NginxPeer>(site_.Path() + "/www");
    ASSERT_EQ(server_->Problem(), "");
  }

  // GETs the page through the proxy with the given settings.
  std::string FetchThrough(const TNetSocksInfo& settings) {
    TNetIOHandlerSocket handler;
    handler.SetSocksInfo(const_cast<TNetSocksInfo*>(&settings));
    TNetHTTP http;
    http.SetIOHandler(&handler);
    http.ReadTimeout = 10000;
    std::string text =
        http.GetText("http://localhost:" + std::to_string(server_->Port()) + "/page.txt");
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

  settings.Password = "wrong";
  EXPECT_THROW(FetchThrough(settings), ENetSocksAuthError);
  settings.Authentication = saNoAuthentication;
  EXPECT_THROW(FetchThrough(settings), ENetSocksAuthMethodError);
}

}  // namespace
}  // namespace lumora::net
