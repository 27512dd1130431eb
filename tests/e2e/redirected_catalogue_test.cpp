// The installer's window against a catalogue host that redirects to https: the catalogue server
// behind nginx fronts that encrypt with the test authority's certificates, reached through a
// plain nginx that answers with redirects. The authority is trusted the way a user's system
// trusts its own: through OpenSSL's default certificate file, named by SSL_CERT_FILE.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../http/local_peers.h"
#include "../platform/gui_application.h"
#include "app/main_form.h"
#include "app/setup_file.h"
#include "app_test_support.h"
#include "platform/application.h"
#include "rtl/code_page.h"
#include "support/certificates.h"
#include "window_test_support.h"

namespace lumora::testing {
namespace {

using namespace lumora::platform;

// Replaces each "{port}" in text with port.
std::string WithPort(std::string text, int port) {
  const std::string mark = "{port}";
  for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
    text.replace(at, mark.size(), std::to_string(port));
  }
  return text;
}

class RedirectedCatalogueTest : public WithGuiApplication,
                                public WindowServices,
                                public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(certificates_.Problem(), "");
    setenv("SSL_CERT_FILE", certificates_.Authority().c_str(), 1);
    scratch_.WriteReply("all", R"([{"Ver_Number":"101"},{"Ver_Number":"1203"}])");
    scratch_.WriteSetup("TavrelClient101.exe", setup_);
    catalogue_ = std::make_unique<CatalogueServer>(scratch_.Catalogue());
  }
  void TearDown() override { unsetenv("SSL_CERT_FILE"); }

  // An nginx that encrypts with the certificate; without server lines of its own, it passes
  // every request on to the catalogue server.
  std::unique_ptr<test::NginxPeer> StartFront(const std::string& certificate,
                                              const std::string& lines = {}) {
    const test::NginxTls tls{certificate, certificates_.Key()};
    return std::make_unique<test::NginxPeer>(
        scratch_.Path("catalogue"), &tls, std::string(),
        lines.empty()
            ? WithPort("location / { proxy_pass http://127.0.0.1:{port}; }", catalogue_->Port())
            : lines);
  }

  // The plain catalogue host the window is pointed at, answering with these server lines.
  void StartHost(const std::string& lines) {
    host_ = std::make_unique<test::NginxPeer>(scratch_.Path("catalogue"), nullptr, std::string(),
                                              lines);
    ASSERT_EQ(host_->Problem(), "");
    setenv("LUMORA_CATALOGUE_HOST", ("127.0.0.1:" + std::to_string(host_->Port())).c_str(), 1);
  }

  std::string InstallPath(char drive) const {
    return scratch_.Drive(drive) + "/ZORA30/TavrelClient101.exe";
  }

  std::vector<std::string> DownloadRequests() {
    std::vector<std::string> downloads;
    for (const auto& request : catalogue_->Requests()) {
      if (request.find("/Download/") != std::string::npos) downloads.push_back(request);
    }
    return downloads;
  }

  const QByteArray setup_ = QByteArray(300000, 's');
  test::TestCertificates certificates_;
  std::unique_ptr<CatalogueServer> catalogue_;
  std::unique_ptr<test::NginxPeer> host_;
};

// The list comes over the valid front in every case; where the download is sent decides.
TEST_F(RedirectedCatalogueTest, DownloadFollowsRedirectsToHttpsButNeverToAnUntrustedOrPlainEnd) {
  const auto valid = StartFront(certificates_.Valid());
  const auto otherHost = StartFront(certificates_.OtherHost());
  const auto downgrading =
      StartFront(certificates_.Valid(),
                 WithPort("return 302 http://127.0.0.1:{port}$request_uri;", catalogue_->Port()));
  for (const auto* front : {valid.get(), otherHost.get(), downgrading.get()}) {
    ASSERT_EQ(front->Problem(), "");
  }
  struct Case {
    const char* name;
    std::string downloadLocation;  // where the host sends /Download/ requests
    std::string failure;           // empty: the setup program is saved and started
  };
  const Case cases[] = {
      {"to the front with a valid certificate",
       WithPort("https://127.0.0.1:{port}$request_uri", valid->Port()), ""},
      {"to a front whose certificate names another host",
       WithPort("https://127.0.0.1:{port}$request_uri", otherHost->Port()),
       "下载失败: 无法建立安全连接: "},
      {"to a front that sends it back in clear",
       WithPort("https://127.0.0.1:{port}$request_uri", downgrading->Port()),
       "下载失败: Refused a redirect from https to http: "},
      {"round in a circle", "$scheme://$http_host$request_uri?again",
       "下载失败: 服务器转向的次数过多 (超过 5 次), 已停止"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartHost(WithPort("location /Tavrel/ { return 302 https://127.0.0.1:{port}$request_uri; }",
                       valid->Port()) +
              " location /Download/ { return 302 " + c.downloadLocation + "; }");
    const std::size_t downloadsBefore = DownloadRequests().size();
    QFile::remove(QString::fromStdString(InstallPath('d')));
    shell_.opened.clear();
    app::TfrmMain& form = CreateWindow();
    ASSERT_EQ(form.cmbVer->Items().size(), 3u) << rtl::Utf16ToUtf8(form.meoVer->Text());
    form.cmbVer->SetItemIndex(1);
    boxes_.shown.clear();
    boxes_.answers = {IDYES, IDYES};
    form.btnDownloadClick(*form.btnDownload);

    ASSERT_EQ(boxes_.shown.size(), 2u);
    const std::string message = rtl::Utf16ToUtf8(boxes_.shown[1].text);
    if (c.failure.empty()) {
      EXPECT_EQ(message, "该文件已下载完毕,是否安装?");
      EXPECT_EQ(ReadFile(InstallPath('d')), setup_);
      EXPECT_EQ(shell_.opened, std::vector<std::string>{InstallPath('d')});
      EXPECT_EQ(DownloadRequests().size(), downloadsBefore + 1);
      continue;
    }
    EXPECT_EQ(message.rfind(c.failure, 0), 0u) << message;
    // One line, then the log's place.
    const size_t logMention = message.find("\r\n\r\n详细情况记录在日志中: ");
    EXPECT_NE(logMention, std::string::npos) << message;
    EXPECT_EQ(message.substr(0, logMention).find_first_of("\r\n"), std::string::npos) << message;
    EXPECT_EQ(DownloadRequests().size(), downloadsBefore) << "nothing reached the server";
    for (char drive : {'c', 'd'}) {
      EXPECT_FALSE(Exists(InstallPath(drive)));
      EXPECT_FALSE(Exists(app::PartialFileName(InstallPath(drive))));
    }
    EXPECT_TRUE(shell_.opened.empty());
    EXPECT_EQ(form.lblProgress->Caption(), u"下载未完成");
  }
}

TEST_F(RedirectedCatalogueTest, ListFromAHostWhoseCertificateNamesAnotherHostIsRefused) {
  const auto otherHost = StartFront(certificates_.OtherHost());
  ASSERT_EQ(otherHost->Problem(), "");
  StartHost(WithPort("return 301 https://127.0.0.1:{port}$request_uri;", otherHost->Port()));
  app::TfrmMain& form = CreateWindow();
  const std::string memo = rtl::Utf16ToUtf8(form.meoVer->Text());
  EXPECT_EQ(memo.rfind("无法读取版本列表: 无法建立安全连接: ", 0), 0u) << memo;
  EXPECT_NE(memo.find("address mismatch"), std::string::npos) << memo;
  EXPECT_EQ(form.cmbVer->Items(), std::vector<std::u16string>{u"--请选择--"});
  EXPECT_TRUE(catalogue_->Requests().empty());
}

}  // namespace
}  // namespace lumora::testing
