// Basic authentication against real peers started on 127.0.0.1: an nginx that serves only
// users of its password file, and a tinyproxy that serves only its one user.
#include <gtest/gtest.h>

#include <string>

#include "http/http_client.h"
#include "local_peers.h"
#include "support/files.h"

namespace lumora::net {
namespace {

using test::NginxPeer;
using test::TempFolder;
using test::TinyproxyPeer;

// An OnAuthorization handler that gives the credentials.
TNetOnAuthorization Supply(const std::string& username, const std::string& password) {
  return [=](TNetBaseComponent*, TNetAuthentication* authentication, bool& handled) {
    authentication->SetUsername(username);
    authentication->SetPassword(password);
    handled = true;
  };
}

int StatusOf(TNetHTTP& http, const std::string& url) {
  try {
    http.GetText(url);
  } catch (const ENetHTTPProtocolException& e) {
    return e.ReplyErrorCode();
  }
  return http.ResponseCode();
}

class AuthPeersTest : public testing::Test {
 protected:
  void SetUp() override {
    site_.WriteFile("www/private/file.txt", "for ann only\n");
    site_.WriteFile("www/index.html", "open");
    // The password file holds the hashed password, as the server's own tools write it.
    const test::ProgramRun hashed = test::RunProgram("openssl", "passwd -apr1 'open sesame'");
    ASSERT_EQ(hashed.exit_status, 0) << hashed.err;
    const std::string passwords = site_.WriteFile("htpasswd", "ann:" + hashed.out);
    server_ = std::make_unique<NginxPeer>(site_.Path() + "/www", nullptr, passwords);
    ASSERT_EQ(server_->Problem(), "");
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_->Port()) + path;
  }

  TempFolder site_;
  std::unique_ptr<NginxPeer> server_;
};

TEST_F(AuthPeersTest, ServerAsksThenAcceptsTheRightPasswordOnly) {
  TNetHTTP http;
  http.ReadTimeout = 10000;
  EXPECT_EQ(StatusOf(http, Url("/private/file.txt")), 401);

  http.HTTPOptions.insert(hoInProcessAuth);
  http.OnAuthorization = Supply("ann", "open sesame");
  EXPECT_EQ(http.GetText(Url("/private/file.txt")), "for ann only\n");
  EXPECT_EQ(http.ResponseCode(), 200);

  TNetHTTP wrong;
  wrong.ReadTimeout = 10000;
  wrong.HTTPOptions.insert(hoInProcessAuth);
  wrong.OnAuthorization = Supply("ann", "open sesame!");
  EXPECT_EQ(StatusOf(wrong, Url("/private/file.txt")), 401);
}

TEST_F(AuthPeersTest, ProxyAsksThenLetsItsUserThrough) {
  TinyproxyPeer proxy("pat", "proxypw");
  ASSERT_EQ(proxy.Problem(), "");
  TNetHTTP http;
  http.ReadTimeout = 10000;
  http.ProxyParams.ProxyServer = "127.0.0.1";
  http.ProxyParams.ProxyPort = proxy.Port();
  EXPECT_EQ(StatusOf(http, Url("/private/file.txt")), 407);

  http.HTTPOptions.insert(hoInProcessAuth);
  http.OnProxyAuthorization = Supply("pat", "proxypw");
  http.OnAuthorization = Supply("ann", "open sesame");
  // 407 from the proxy, then 401 from the server, then the file.
  EXPECT_EQ(http.GetText(Url("/private/file.txt")), "for ann only\n");
  EXPECT_NE(http.Response().HeaderLines.ValueOf("Via").find("tinyproxy"), std::string::npos);

  // Credentials given up front are sent at once.
  TNetHTTP preset;
  preset.ReadTimeout = 10000;
  preset.ProxyParams.ProxyServer = "127.0.0.1";
  preset.ProxyParams.ProxyPort = proxy.Port();
  preset.ProxyParams.ProxyUsername = "pat";
  preset.ProxyParams.ProxyPassword = "proxypw";
  preset.ProxyParams.BasicAuthentication = true;
  EXPECT_EQ(StatusOf(preset, Url("/")), 200);
  // This proxy answers wrong credentials with 401 rather than 407.
  preset.ProxyParams.ProxyPassword = "wrong";
  preset.ProxyParams.Authenticator.reset();
  const int refused = StatusOf(preset, Url("/"));
  EXPECT_TRUE(refused == 401 || refused == 407) << refused;
}

}  // namespace
}  // namespace lumora::net
