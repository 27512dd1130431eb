// The publisher's tool end to end: a key, a site built from setup programs and release notes,
// served by nginx with the shipped configuration, and the installer's window downloading from
// it with the public key; then a setup program changed on the server and refused.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../http/local_peers.h"
#include "../platform/gui_application.h"
#include "app/main_form.h"
#include "app/setup_file.h"
#include "app_test_support.h"
#include "http/http_client.h"
#include "platform/application.h"
#include "rtl/code_page.h"
#include "support/test_sockets.h"
#include "window_test_support.h"

namespace lumora::testing {
namespace {

using namespace lumora::platform;

// The result of one run of the tool; exitCode stays -1 after a timeout or an abnormal end.
struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Input is written to the tool's stdin and the channel is closed, so a tool reading stdin sees end
// of input. After 60 seconds the tool is killed and an empty result returned.
ToolRun Publish(const QStringList& arguments, const QByteArray& input = {}) {
  QProcess tool;
  tool.start(LUMORA_PUBLISH_PATH, arguments);
  tool.write(input);
  tool.closeWriteChannel();
  ToolRun run;
  if (!tool.waitForFinished(60000)) {
    tool.kill();
    tool.waitForFinished();
    return run;
  }
  run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
  run.out = tool.readAllStandardOutput().toStdString();
  run.err = tool.readAllStandardError().toStdString();
  return run;
}

// Creates the parent folders first. On a failed open the ASSERT returns from this function only,
// so the caller goes on; the test then fails.
void Write(const std::string& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The Base64 of a PEM text, as the installer is given its key.
std::string KeyBase64(const std::string& pem) {
  // Lines that are empty or start with '-' (the BEGIN and END markers) are dropped and the rest
  // joined without line breaks: "-----BEGIN X-----\nAB\nCD\n-----END X-----" gives "ABCD".
  std::string base64;
  for (const QString& line : QString::fromStdString(pem).split('\n')) {
    if (!line.isEmpty() && !line.startsWith('-')) base64 += line.toStdString();
  }
  return base64;
}

// Relays loopback connections to a server. The reply to the first request for /Download/ is cut
// (the connections closed) once cutAt bytes of its body have passed. Records each request head.
class CuttingRelay {
 public:
  // Binding to port 0 lets the system choose a free port, read back through getsockname. On any
  // failure the socket is closed and the constructor throws, so no thread is started.
  CuttingRelay(int serverPort, std::int64_t cutAt) : serverPort_(serverPort), cutAt_(cutAt) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof(address);
    // A listener that failed to bind would still listen, on any port of every interface.
    const bool listening =
        listener_ >= 0 &&
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::listen(listener_, 8) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (!listening) {
      const std::string failure = test::LastSocketErrorText();
      if (listener_ >= 0) ::close(listener_);
      throw std::runtime_error("the relay cannot listen on 127.0.0.1: " + failure);
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }

  // The acceptor is joined before the connections, so no new connection thread is added while they
  // are joined. Each loop polls for at most 50 ms, so all threads see stopping_ soon after it is
  // set.
  ~CuttingRelay() {
    stopping_ = true;
    acceptor_.join();
    for (std::thread& connection : connections_) connection.join();
    ::close(listener_);
  }

  int Port() const { return port_; }
  // A copy is returned under the lock, because connection threads may still be appending.
  std::vector<std::string> Heads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
  }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  void Accept() {
    pollfd waiting{listener_, POLLIN, 0};
    while (!stopping_) {
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      // connections_ is changed only by the acceptor thread, and read by the destructor only after
      // that thread is joined.
      if (client >= 0) connections_.emplace_back([this, client] { Serve(client); });
    }
  }

  // Passes bytes both ways until either side closes or the relay stops.
  void Serve(int client) {
    // Each client gets its own connection to the server; if that fails the client is closed at
    // once.
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(serverPort_);
    if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(server);
      ::close(client);
      return;
    }
    std::string request;
    std::string replyStart;   // the reply's first bytes, until its head is whole
    std::int64_t limit = -1;  // reply bytes to pass before the cut; -1: no cut
    std::int64_t passed = 0;
    bool cutThis = false;
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[16384];
    while (!stopping_) {
      if (::poll(ends, 2, 50) <= 0) continue;
      if (ends[0].revents != 0) {
        const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
        // Every complete request head in the gathered bytes is cut off and recorded. Bytes after
        // the last blank line stay for the next read.
        for (size_t end = request.find("\r\n\r\n"); end != std::string::npos;
             end = request.find("\r\n\r\n")) {
          const std::string head = request.substr(0, end + 4);
          request.erase(0, end + 4);
          // exchange returns the earlier value, so across all connections only the first
          // /Download/ head marks its connection to be cut; later downloads pass whole.
          if (head.find(" /Download/") != std::string::npos && !cut_.exchange(true)) {
            cutThis = true;
          }
          std::lock_guard<std::mutex> lock(mutex_);
          heads_.push_back(head);
        }
        ::send(server, buffer, static_cast<size_t>(got), MSG_NOSIGNAL);
      }
      if (ends[1].revents != 0) {
        ssize_t got = ::recv(server, buffer, sizeof(buffer), 0);
        if (got <= 0) break;
        // On the marked connection the reply is gathered until its head is whole. The limit then
        // counts from the reply's first byte: a head of 200 bytes with cutAt_ 524288 gives 524488.
        if (cutThis && limit < 0) {
          replyStart.append(buffer, static_cast<size_t>(got));
          const size_t headEnd = replyStart.find("\r\n\r\n");
          if (headEnd != std::string::npos) limit = static_cast<std::int64_t>(headEnd) + 4 + cutAt_;
        }
        // A chunk is shortened to what the limit still allows; once that many bytes have passed,
        // the loop ends and both sockets close, so the client sees a short body.
        if (limit >= 0) got = static_cast<ssize_t>(std::min<std::int64_t>(got, limit - passed));
        ::send(client, buffer, static_cast<size_t>(got), MSG_NOSIGNAL);
        passed += got;
        if (limit >= 0 && passed >= limit) break;
      }
    }
    ::close(server);
    ::close(client);
  }

  int serverPort_;
  std::int64_t cutAt_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  // Shared by all connections, so only one reply in the relay's life is cut.
  std::atomic<bool> cut_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
  std::mutex mutex_;
  std::vector<std::string> heads_;
};

// Runs the real main window in process; the message boxes, shell opens, window and scratch folders
// it uses are reached through boxes_, shell_, form_ and scratch_.
class PublishedSiteTest : public WithGuiApplication, public WindowServices, public ::testing::Test {
 protected:
  std::string Path(const char* relative) const { return scratch_.Path(relative); }
  QString QPath(const char* relative) const { return QString::fromStdString(Path(relative)); }

  // Chooses version 1 of the list, downloads it and answers every question with yes.
  app::TfrmMain& DownloadFirstVersion(const std::string& key) {
    // Each call creates a window, which reads the catalogue from LUMORA_CATALOGUE_HOST.
    CreateWindow();
    form_->SetCatalogueKey(key);
    // Index 1 is the first version, as index 0 holds the list's placeholder entry.
    form_->cmbVer->SetItemIndex(1);
    // Clearing shown makes the boxes counted afterwards those of this download only. Three yes
    // answers are queued, enough for the boxes the two tests expect.
    boxes_.shown.clear();
    boxes_.answers = {IDYES, IDYES, IDYES};
    form_->btnDownloadClick(*form_->btnDownload);
    return *form_;
  }
};

TEST_F(PublishedSiteTest, NginxServesASignedSiteTheInstallerTakesAndATamperedFileIsRefused) {
  QByteArray setup101(300000, '\0');
  // A pattern of i*13 taken as bytes gives content that is not uniform, so the single-byte change
  // below alters the file.
  for (int i = 0; i < setup101.size(); ++i) setup101[i] = static_cast<char>(i * 13);
  Write(Path("setups/TavrelClient101.exe"), setup101);
  // readme.txt is not named like a setup program; the verify output lists only the two setup
  // programs.
  Write(Path("setups/TavrelClient1203.exe"), QByteArray(1000, 'n'));
  Write(Path("setups/readme.txt"), "not a setup program");
  // A note with CRLF and quotes, checked below for its escaping in the catalogue reply.
  Write(Path("notes/101.txt"), "版本 v1.01\r\n第二行 \"引号\"");
  Write(Path("notes/1203.txt"), "版本 v12.03");

  // keygen writes the private key with mode 0600 and prints the public key as PEM on stdout; a
  // second keygen onto the same file must fail with exit 1.
  const ToolRun keygen = Publish({"keygen", QPath("key.pem")});
  ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
  struct stat keyFile {};
  ASSERT_EQ(::stat(Path("key.pem").c_str(), &keyFile), 0);
  EXPECT_EQ(keyFile.st_mode & 0777, 0600u);
  EXPECT_EQ(keygen.out.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u) << keygen.out;
  Write(Path("public.pem"), QByteArray::fromStdString(keygen.out));
  const ToolRun again = Publish({"keygen", QPath("key.pem")});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;

  const ToolRun build = Publish({"build", "--key", QPath("key.pem"), "--setups", QPath("setups"),
                                 "--notes", QPath("notes"), "--out", QPath("site")});
  ASSERT_EQ(build.exitCode, 0) << build.err;
  const ToolRun verify = Publish({"verify", "--pubkey", QPath("public.pem"), QPath("site")});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  // Versions are listed in the order v1.01, then v12.03.
  EXPECT_EQ(verify.out,
            "v1.01 TavrelClient101.exe: ok, 300000 bytes, signed\n"
            "v12.03 TavrelClient1203.exe: ok, 1000 bytes, signed\n");

  // The signature covers the file name, size and hash (computed here by another library).
  const QString list = QString::fromLatin1(ReadFile(Path("site/Tavrel/ver/all.json")));
  // The first Ver_Sign in the list is taken as the signature of TavrelClient101.exe.
  const QRegularExpressionMatch signature =
      QRegularExpression(R"x("Ver_Sign":"([^"]+)")x").match(list);
  ASSERT_TRUE(signature.hasMatch()) << list.toStdString();
  // The signed text is the file name, the size and the hex SHA-256, each followed by a newline.
  const QByteArray signedText =
      "TavrelClient101.exe\n300000\n" +
      QCryptographicHash::hash(setup101, QCryptographicHash::Sha256).toHex() + "\n";
  // The second text has 101 replaced by 1203, so it differs from the signed one and must be
  // refused with exit 1.
  for (const QByteArray& text : {signedText, QByteArray(signedText).replace("101", "1203")}) {
    const ToolRun run = Publish(
        {"verify-text", "--pubkey", QPath("public.pem"), "--signature", signature.captured(1)},
        text);
    EXPECT_EQ(run.exitCode, text == signedText ? 0 : 1) << text.toStdString();
  }

  // nginx serves the built site with the shipped configuration; an empty Problem() means it
  // started.
  test::NginxPeer nginx(Path("site"), nullptr, {},
                        "include " LUMORA_SOURCE_DIR "/tools/nginx/lumora-site.conf;");
  ASSERT_EQ(nginx.Problem(), "");
  const std::string host = "127.0.0.1:" + std::to_string(nginx.Port());
  // Set before the windows below are created, so they read from this nginx.
  setenv("LUMORA_CATALOGUE_HOST", host.c_str(), 1);

  // The replies at the installer's URLs, and the setup programs with ranges and entity tags.
  net::TNetHTTP http;
  // The list reply must equal all.json byte for byte and carry content type text/html.
  EXPECT_EQ(http.GetText("http://" + host + "/Tavrel/ver.php?ver=all"),
            ReadFile(Path("site/Tavrel/ver/all.json")).toStdString());
  EXPECT_EQ(http.Response().ContentType, "text/html");
  // The reply is read in the code page and converted; the note's CRLF and quotes come back escaped
  // as \r\n and \".
  EXPECT_EQ(rtl::AnsiToUtf16(http.GetText("http://" + host + "/Tavrel/ver.php?ver=101")),
            u"[{\"Ver_Number\":\"101\",\"Ver_Text\":\"版本 v1.01\\r\\n第二行 \\\"引号\\\"\"}]");
  // A name that leaves the folder and a version with no note both end in an HTTP error.
  EXPECT_THROW(http.GetText("http://" + host + "/Tavrel/ver.php?ver=../key"),
               net::ENetHTTPProtocolException);
  EXPECT_THROW(http.GetText("http://" + host + "/Tavrel/ver.php?ver=999"),
               net::ENetHTTPProtocolException);
  // A range of bytes 10 to 19 gives those ten bytes with status 206 and an entity tag.
  http.Request().CustomHeaders.Add("Range: bytes=10-19");
  EXPECT_EQ(http.GetText("http://" + host + "/Download/Client/TavrelClient101.exe"),
            setup101.mid(10, 10).toStdString());
  EXPECT_EQ(http.Response().StatusCode(), 206);
  EXPECT_FALSE(http.Response().HeaderLines.ValueOf("ETag").empty());

  const std::string key = KeyBase64(keygen.out);
  const std::string installed = scratch_.Drive('d') + "/ZORA30/TavrelClient101.exe";
  DownloadFirstVersion(key);
  // The second box asks whether to install, after the download ended.
  ASSERT_EQ(boxes_.shown.size(), 2u);
  EXPECT_EQ(boxes_.shown[1].text, u"该文件已下载完毕,是否安装?");
  EXPECT_EQ(ReadFile(installed), setup101);
  EXPECT_EQ(shell_.opened, std::vector<std::string>{installed});

  // One byte of the setup program changed on the server: the tool and the installer refuse it,
  // and the file downloaded before stays.
  QByteArray tampered = setup101;
  // The lowest bit of the middle byte is flipped in the copy nginx serves.
  tampered[150000] = static_cast<char>(tampered[150000] ^ 1);
  Write(Path("site/Download/Client/TavrelClient101.exe"), tampered);
  const ToolRun refused = Publish({"verify", "--pubkey", QPath("public.pem"), QPath("site")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.out.find("v1.01 TavrelClient101.exe: refused: 下载的安装程序已损坏"),
            std::string::npos)
      << refused.out;
  shell_.opened.clear();
  // The file from the first download exists now, so one more box is shown, asking whether to
  // download again.
  app::TfrmMain& form = DownloadFirstVersion(key);
  ASSERT_EQ(boxes_.shown.size(), 3u);
  EXPECT_EQ(boxes_.shown[1].text, u"该文件已存在,是否重新下载?");
  // The third box names the damaged setup program and the log file under the state folder.
  EXPECT_EQ(rtl::Utf16ToUtf8(boxes_.shown[2].text),
            "下载的安装程序已损坏或不是发布者发布的 (SHA-256 校验值不符). 没有保存或启动任何文件."
            "\r\n\r\n详细情况记录在日志中: " +
                Path("state/lumora/install.log"));
  // The refused download leaves the earlier file unchanged, no partial file, no shell open, and
  // the window open.
  EXPECT_EQ(ReadFile(installed), setup101);
  EXPECT_FALSE(Exists(app::PartialFileName(installed)));
  EXPECT_TRUE(shell_.opened.empty());
  EXPECT_FALSE(form.IsClosed());
}

// The connection cut at half of the setup program: the window continues from nginx with Range
// and If-Range (the entity tag of the first reply), and saves the file byte for byte; the
// signed hash covers it whole.
TEST_F(PublishedSiteTest, DownloadCutAtHalfContinuesFromNginxWithRangeAndIfRange) {
  // 1 MiB with the pattern (i*7)^(i>>9), so the two halves differ.
  constexpr int kSize = 1 << 20;
  QByteArray setup(kSize, '\0');
  for (int i = 0; i < kSize; ++i) setup[i] = static_cast<char>((i * 7) ^ (i >> 9));
  Write(Path("setups/TavrelClient101.exe"), setup);
  Write(Path("notes/101.txt"), "版本 v1.01");
  const ToolRun keygen = Publish({"keygen", QPath("key.pem")});
  ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
  const ToolRun build = Publish({"build", "--key", QPath("key.pem"), "--setups", QPath("setups"),
                                 "--notes", QPath("notes"), "--out", QPath("site")});
  ASSERT_EQ(build.exitCode, 0) << build.err;
  test::NginxPeer nginx(Path("site"), nullptr, {},
                        "include " LUMORA_SOURCE_DIR "/tools/nginx/lumora-site.conf;");
  ASSERT_EQ(nginx.Problem(), "");
  // The entity tag is fetched straight from nginx, before the relay exists, so this request is not
  // among the relay's heads.
  net::TNetHTTP probe;
  probe.GetText("http://127.0.0.1:" + std::to_string(nginx.Port()) +
                "/Download/Client/TavrelClient101.exe");
  const std::string etag = probe.Response().HeaderLines.ValueOf("ETag");
  ASSERT_FALSE(etag.empty());

  // The first download reply is cut after 524288 body bytes.
  CuttingRelay relay(nginx.Port(), kSize / 2);
  // The window's traffic goes through the relay. A pause of 1 ms keeps the retry quick; it is
  // unset afterwards so later tests do not get it.
  setenv("LUMORA_CATALOGUE_HOST", ("127.0.0.1:" + std::to_string(relay.Port())).c_str(), 1);
  setenv("LUMORA_RETRY_PAUSE_MS", "1", 1);
  DownloadFirstVersion(KeyBase64(keygen.out));
  unsetenv("LUMORA_RETRY_PAUSE_MS");

  const std::string installed = scratch_.Drive('d') + "/ZORA30/TavrelClient101.exe";
  EXPECT_EQ(ReadFile(installed), setup);
  std::vector<std::string> downloads;
  for (const std::string& head : relay.Heads()) {
    if (head.find(" /Download/") != std::string::npos) downloads.push_back(head);
  }
  // Two download requests: the first without Range, the second resuming at byte 524288 with
  // If-Range holding nginx's entity tag.
  ASSERT_EQ(downloads.size(), 2u);
  EXPECT_EQ(downloads[0].find("Range:"), std::string::npos) << downloads[0];
  EXPECT_NE(downloads[1].find("\r\nRange: bytes=" + std::to_string(kSize / 2) + "-\r\n"),
            std::string::npos)
      << downloads[1];
  EXPECT_NE(downloads[1].find("\r\nIf-Range: " + etag + "\r\n"), std::string::npos) << downloads[1];
  // No partial file remains once the whole file is saved.
  EXPECT_FALSE(Exists(app::PartialFileName(installed)));
}

// The tool's errors: each says what is wrong and ends with its exit status.
TEST_F(PublishedSiteTest, ToolCommandsSayWhatIsWrong) {
  ASSERT_EQ(Publish({"keygen", QPath("key.pem")}).exitCode, 0);
  // A second key pair, made only for a public key PEM to pass where a private key is wanted.
  const ToolRun pub = Publish({"keygen", QPath("other.pem")});
  Write(Path("public.pem"), QByteArray::fromStdString(pub.out));
  // A setup program without a release note, for the build case that must fail.
  Write(Path("setups/TavrelClient5.exe"), "five");
  struct Case {
    const char* name;
    QStringList arguments;
    QByteArray input;
    int exitCode;
    std::string message;
  };
  // Exit status 2 for wrong commands or options, 1 for failures while running.
  const Case cases[] = {
      {"no command", {}, {}, 2, "no command"},
      {"unknown command", {"sign"}, {}, 2, "unknown command sign"},
      {"missing option", {"build", "--key", QPath("key.pem")}, {}, 2, "missing --setups"},
      {"unknown option",
       {"verify", "--key", QPath("key.pem"), QPath("site")},
       {},
       2,
       "unknown option --key"},
      {"no release notes",
       {"build", "--key", QPath("key.pem"), "--setups", QPath("setups"), "--notes", QPath("notes"),
        "--out", QPath("site")},
       {},
       1,
       "cannot read " + Path("notes/5.txt")},
      {"public key given as the private one",
       {"build", "--key", QPath("public.pem"), "--setups", QPath("setups"), "--notes",
        QPath("notes"), "--out", QPath("site")},
       {},
       1,
       Path("public.pem") + ": The private key is not a P-256 key."},
      {"no site",
       {"verify", "--pubkey", QPath("public.pem"), QPath("site")},
       {},
       1,
       "cannot read " + Path("site") + "/Tavrel/ver/all.json"},
      {"text without a signature",
       {"verify-text", "--pubkey", QPath("public.pem")},
       "x",
       2,
       "missing --signature"},
      {"signature not Base64",
       {"verify-text", "--pubkey", QPath("public.pem"), "--signature", "!!"},
       "x",
       1,
       ""},
  };
  for (const Case& c : cases) {
    // Names the case in any failure reported inside the loop.
    SCOPED_TRACE(c.name);
    const ToolRun run = Publish(c.arguments, c.input);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace lumora::testing
