// The HTTP client against real peers started on 127.0.0.1: nginx serving a temporary folder,
// and tinyproxy as the forward proxy.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "http/http_client.h"
#include "local_peers.h"

namespace lumora::net {
namespace {

using test::NginxPeer;
using test::TempFolder;
using test::TinyproxyPeer;

std::string RandomBytes(size_t size) {
  std::mt19937 generator(size);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = char(generator());
  return bytes;
}

class HttpPeersTest : public testing::Test {
 protected:
  void SetUp() override {
    site_.WriteFile("www/small.txt", "hello from nginx\n");
    site_.WriteFile("www/files/setup.exe", setup_bytes_);
    site_.WriteFile("www/files/sub/index.html", "<p>index</p>");
    server_ = std::make_unique<NginxPeer>(site_.Path() + "/www");
    ASSERT_EQ(server_->Problem(), "");
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_->Port()) + path;
  }

  const std::string setup_bytes_ = RandomBytes(3 * 1024 * 1024 + 17);
  TempFolder site_;
  std::unique_ptr<NginxPeer> server_;
};

TEST_F(HttpPeersTest, DownloadsOverOneKeptConnection) {
  TNetHTTP http;
  int connects = 0;
  http.OnConnected = [&](TNetBaseComponent*) { ++connects; };
  int32_t workMaximum = -1, lastWork = 0;
  http.OnWorkBegin = [&](TNetComponent*, TWorkMode mode, int32_t maximum) {
    if (mode == wmRead) workMaximum = maximum;
  };
  http.OnWork = [&](TNetComponent*, TWorkMode mode, int32_t count) {
    if (mode == wmRead) lastWork = count;
  };

  rtl::TMemoryStream setup;
  http.GetToStream(Url("/files/setup.exe"), setup);
  EXPECT_TRUE(setup.View() == setup_bytes_) << "downloaded " << setup.Size() << " bytes";
  EXPECT_EQ(workMaximum, int32_t(setup_bytes_.size()));
  EXPECT_EQ(lastWork, int32_t(setup_bytes_.size()));
  EXPECT_EQ(http.Response().ContentType, "application/octet-stream");

  EXPECT_EQ(http.GetText(Url("/small.txt")), "hello from nginx\n");
  EXPECT_EQ(http.Response().ContentLength(), 17);
  EXPECT_GT(http.Response().LastModified, 0);
  EXPECT_EQ(connects, 1);
}

TEST_F(HttpPeersTest, HeadNotFoundAndRedirect) {
  TNetHTTP http;
  http.ReadTimeout = 10000;
  http.PerformRequest(hmHead, Url("/files/setup.exe"), nullptr, nullptr);
  EXPECT_EQ(http.ResponseCode(), 200);
  EXPECT_EQ(http.Response().ContentLength(), int64_t(setup_bytes_.size()));

  try {
    http.GetText(Url("/missing.txt"));
    ADD_FAILURE() << "404 accepted";
  } catch (const ENetHTTPProtocolException& e) {
    EXPECT_EQ(e.ReplyErrorCode(), 404);
    EXPECT_STREQ(e.what(), "HTTP/1.1 404 Not Found");
    EXPECT_NE(e.ErrorBody().find("404 Not Found"), std::string::npos);
  }

  // A folder without its trailing slash is redirected to the folder.
  EXPECT_THROW(http.GetText(Url("/files/sub")), ENetHTTPProtocolException);
  http.HandleRedirects = true;
  EXPECT_EQ(http.GetText(Url("/files/sub")), "<p>index</p>");
  EXPECT_EQ(http.URL().Directory, "/files/sub/");
}

TEST_F(HttpPeersTest, ThroughAForwardProxy) {
  TinyproxyPeer proxy;
  ASSERT_EQ(proxy.Problem(), "");
  TNetHTTP http;
  http.ProxyParams.ProxyServer = "127.0.0.1";
  http.ProxyParams.ProxyPort = proxy.Port();
  rtl::TMemoryStream setup;
  http.GetToStream(Url("/files/setup.exe"), setup);
  EXPECT_TRUE(setup.View() == setup_bytes_) << "downloaded " << setup.Size() << " bytes";
  EXPECT_NE(http.Response().HeaderLines.ValueOf("Via").find("tinyproxy"), std::string::npos);

  try {
    http.GetText(Url("/missing.txt"));
    ADD_FAILURE() << "404 accepted";
  } catch (const ENetHTTPProtocolException& e) {
    EXPECT_EQ(e.ReplyErrorCode(), 404);
  }
  EXPECT_EQ(http.GetText(Url("/small.txt")), "hello from nginx\n");
}

}  // namespace
}  // namespace lumora::net
