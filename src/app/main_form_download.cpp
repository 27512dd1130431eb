// The main window's download: confirm the version, fetch its setup program into memory with a
// moving progress bar, save it into the installation folder, start it and close.
#include <memory>

#include "app/catalogue.h"
#include "app/main_form.h"
#include "app/setup_file.h"
#include "app/text.h"
#include "http/http_client.h"
#include "platform/application.h"
#include "rtl/file_system.h"
#include "rtl/stream.h"

namespace lumora::app {

using namespace lumora::platform;

namespace {

constexpr int kDefaultProgressMax = 50000000;
constexpr const char* kPreferredFolder = "d:\\ZORA30\\";
constexpr const char* kFallbackFolder = "c:\\ZORA30\\";

// Raised when the server closed the connection before the announced length had arrived.
class EIncompleteDownload : public std::runtime_error {
 public:
  EIncompleteDownload(std::int64_t received, std::int64_t announced)
      : std::runtime_error("下载的文件不完整: 收到 " + std::to_string(received) +
                           " 字节, 服务器声明的大小为 " + std::to_string(announced) + " 字节") {}
};

}  // namespace

void TfrmMain::CreateNetHTTP() {
  NetHTTP = std::make_unique<net::TNetHTTP>();
  NetHTTP->MaxLineAction = net::maException;
  NetHTTP->ReadTimeout = 0;
  NetHTTP->AllowCookies = true;
  NetHTTP->ProxyParams.BasicAuthentication = false;
  NetHTTP->ProxyParams.ProxyPort = 0;
  net::TNetHTTPRequest& request = NetHTTP->Request();
  request.SetContentLength(-1);
  request.ContentRangeStart = 0;
  request.ContentRangeEnd = 0;
  request.ContentType = "text/html";
  request.Accept = "text/html, */*";
  request.BasicAuthentication = false;
  request.UserAgent = "Mozilla/3.0 (compatible; Lumora Net Library)";
  NetHTTP->HTTPOptions = {net::hoForceEncodeParams};
  NetHTTP->OnWorkBegin = [this](net::TNetComponent* sender, net::TWorkMode mode,
                                std::int32_t maximum) { NetHTTPWorkBegin(sender, mode, maximum); };
  NetHTTP->OnWork = [this](net::TNetComponent* sender, net::TWorkMode mode, std::int32_t count) {
    NetHTTPWork(sender, mode, count);
  };
}

void TfrmMain::NetHTTPWorkBegin(net::TNetComponent*, net::TWorkMode mode, std::int32_t maximum) {
  // A body of announced length gets the bar's whole range; chunks and bodies read up to the
  // close keep the fixed range.
  if (mode == net::wmRead && maximum > 0 && NetHTTP->Response().ContentLengthKnown()) {
    ProgressBar1->SetMax(maximum);
  }
}

void TfrmMain::NetHTTPWork(net::TNetComponent*, net::TWorkMode, std::int32_t count) {
  ProgressBar1->SetPosition(count);
  Application::Instance().ProcessMessages();
}

void TfrmMain::btnDownloadClick(Control&) {
  const int selected = cmbVer->ItemIndex();
  if (selected == 0 || selected == -1) {
    InfoBox(u"请先选定要下载的版本号再点此按钮.");
    cmbVer->SetFocus();
    return;
  }
  const std::u16string label = cmbVer->Text();
  const std::u16string digits = VersionDigits(label);
  if (!IsSafeFileNamePart(digits)) {
    InfoBox(u"版本号 \"" + digits + u"\" 含有不能用于文件名的字符, 无法下载.");
    return;
  }
  if (AskBox(u"当前选定的客户端版本: " + label + u"\r\n确定下载?") != IDYES) return;

  btnDownload->SetEnabled(false);
  busy_ = true;
  try {
    const std::string fileName = SetupFileName(digits);
    const std::string path = PrepareInstallFolder() + fileName;
    if (rtl::FileExists(path)) {
      if (AskBox(u"该文件已存在,是否重新下载?") == IDYES) {
        rtl::DeleteFile(path);
      } else {
        // The window closes; the button stays disabled.
        busy_ = false;
        OpenAndClose(path);
        return;
      }
    }
    DownloadAndSave(path, fileName);
    if (AskBox(u"该文件已下载完毕,是否安装?") == IDYES) {
      btnDownload->SetEnabled(true);
      busy_ = false;
      OpenAndClose(path);
      return;
    }
  } catch (const std::exception& error) {
    InfoBox(MessageOf(error));
  }
  btnDownload->SetEnabled(true);
  busy_ = false;
}

void TfrmMain::DownloadAndSave(const std::string& path, const std::string& fileName) {
  auto buffer = std::make_unique<rtl::TMemoryStream>();
  ProgressBar1->SetMax(kDefaultProgressMax);
  ProgressBar1->SetPosition(0);
  pnlDown->Show();
  NetHTTP->GetToStream(DownloadUrl(fileName), *buffer);
  const net::TNetHTTPResponse& response = NetHTTP->Response();
  if (response.ContentLengthKnown() && response.ContentLength() > 0 &&
      buffer->Size() != response.ContentLength()) {
    throw EIncompleteDownload(buffer->Size(), response.ContentLength());
  }
  ProgressBar1->SetPosition(ProgressBar1->Max());
  SaveWholeFile(*buffer, path);
}

std::string TfrmMain::PrepareInstallFolder() {
  DriveMap& drives = Application::Instance().driveMap();
  if (auto preferred = drives.ToLocal(kPreferredFolder)) {
    if (rtl::DirectoryExists(*preferred) || rtl::ForceDirectories(*preferred)) return *preferred;
  }
  auto fallback = drives.ToLocal(kFallbackFolder);
  if (!fallback) {
    throw std::runtime_error(std::string("无法使用安装目录 ") + kPreferredFolder + " 或 " +
                             kFallbackFolder);
  }
  // A folder that cannot be created shows up when the file is written.
  if (!rtl::DirectoryExists(*fallback)) rtl::ForceDirectories(*fallback);
  return *fallback;
}

void TfrmMain::OpenAndClose(const std::string& path) {
  Application::Instance().shell().Open(path);
  Close();
}

}  // namespace lumora::app
