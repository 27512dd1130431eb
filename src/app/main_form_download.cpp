// The main window's download: confirm the version, fetch its setup program into memory with a
// moving progress bar, save it into the installation folder, start it and close.
#include <chrono>
#include <limits>
#include <memory>
#include <optional>

#include "app/catalogue.h"
#include "app/failures.h"
#include "app/main_form.h"
#include "app/partial_download.h"
#include "app/resumable_download.h"
#include "app/setup_file.h"
#include "app/text.h"
#include "http/http_client.h"
#include "http/system_proxy.h"
#include "platform/application.h"
#include "rtl/conversions.h"
#include "rtl/file_system.h"
#include "rtl/scope_exit.h"
#include "rtl/stream.h"
#include "transport/ssl_io_handler.h"

namespace lumora::app {

using namespace lumora::platform;

namespace {

constexpr int kDefaultProgressMax = 50000000;
constexpr const char* kPreferredFolder = "d:\\ZORA30\\";
constexpr const char* kFallbackFolder = "c:\\ZORA30\\";

// The smallest shift that brings a byte count into the bar's integer range.
int ShiftToFit(std::int64_t bytes) {
  int shift = 0;
  while ((bytes >> shift) > std::numeric_limits<int>::max()) ++shift;
  return shift;
}

std::string FolderOf(const std::string& path) {
  return path.substr(0, path.find_last_of("/\\") + 1);
}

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
  // Without limits a silent server would hold the download for ever.
  ApplyTimeLimits(*NetHTTP, limits_);
  netSSL_ = FollowRedirects(*NetHTTP, limits_);
  NetHTTP->OnWorkBegin = [this](net::TNetComponent* sender, net::TWorkMode mode,
                                std::int32_t maximum) { NetHTTPWorkBegin(sender, mode, maximum); };
  NetHTTP->OnWork = [this](net::TNetComponent* sender, net::TWorkMode mode, std::int32_t count) {
    NetHTTPWork(sender, mode, count);
  };
  NetHTTP->OnStatus = [this](net::TNetComponent*, net::TNetStatus status, const std::string&) {
    // Connected, the wait is for the server's reply (each connection of a redirect included).
    if (status == net::hsConnected && Transferring(activity_) && !body_.counting) {
      lblProgress->SetCaption(u"正在等待服务器回复...");
    }
  };
}

void TfrmMain::CreateProgressText() {
  lblProgress = std::make_unique<Label>(*pnlDown, "lblProgress");
  lblProgress->SetBounds(16, 43, 361, 12);
}

void TfrmMain::NetHTTPWorkBegin(net::TNetComponent*, net::TWorkMode mode, std::int32_t) {
  // Only the body of a successful reply is the setup program; an error page moves nothing.
  if (mode != net::wmRead || !Transferring(activity_) || !body_.counting) return;
  // Each read of the body (one per chunk) counts from 0 again.
  body_.earlierReads += body_.currentRead;
  body_.currentRead = 0;
}

void TfrmMain::NetHTTPWork(net::TNetComponent*, net::TWorkMode mode, std::int32_t count) {
  if (mode == net::wmRead && body_.counting) {
    body_.currentRead = count;
    CheckArrived();
    ShowReceived(false);
  }
  Application::Instance().ProcessMessages();
  StopIfAsked();
}

void TfrmMain::StartBody(std::int64_t offset, std::int64_t total) {
  body_.counting = true;
  body_.earlierReads = offset;
  body_.currentRead = 0;
  RestartCheckIfReplaced(offset);
  // A body that continues the bytes held leaves the bar where it is.
  if (body_.started && offset > 0) return;
  body_.started = true;
  body_.announced = total;
  if (check_ != nullptr) check_->CheckAnnouncedLength(body_.announced);
  // A volume that cannot hold the file is found before its body is fetched for nothing; a
  // length that no setup program may have is refused as such first.
  StopIfAsked();
  if (body_.announced > 0) EnsureRoomFor(installFolder_, body_.announced);
  if (body_.announced > 0) {
    body_.barShift = ShiftToFit(body_.announced);
    ProgressBar1->SetMax(static_cast<int>(body_.announced >> body_.barShift));
  } else {
    // A length that is not known: the bar shows that something is happening, not how much.
    ProgressBar1->SetStyle(TProgressBarStyle::pbstMarquee);
  }
  ProgressBar1->SetPosition(body_.announced > 0 ? static_cast<int>(offset >> body_.barShift) : 0);
  meter_.Start(DownloadMeter::Clock::now());
}

void TfrmMain::ShowRetry(std::int64_t held, int retry, int retries) {
  // The bar shows what is held, up to the last byte before the drop.
  body_.earlierReads = held;
  body_.currentRead = 0;
  if (body_.started) ShowReceived(false);
  body_.counting = false;
  lblProgress->SetCaption(u"连接中断, 正在重试 (" + Wide(std::to_string(retry)) + u"/" +
                          Wide(std::to_string(retries)) + u")…");
}

// The body is handed to the check while its latest blocks are still in the processor's cache,
// straight from the buffer (the connection receives into the buffer's memory in place); the
// check hashes its copy on another thread while the next blocks arrive.
void TfrmMain::CheckArrived() {
  if (check_ != nullptr && arriving_ != nullptr) {
    check_->AbsorbArrived(*arriving_, arriving_->Position(), false);
  }
}

// A body that starts before the bytes the check has taken in replaces them: the check starts
// over with it.
void TfrmMain::RestartCheckIfReplaced(std::int64_t offset) {
  if (check_ != nullptr && offset < check_->Absorbed() && restartCheck_) restartCheck_();
}

void TfrmMain::ShowReceived(bool refreshText) {
  const std::int64_t received = body_.Received();
  if (body_.announced > 0) {
    ProgressBar1->SetPosition(
        static_cast<int>(std::min(received, body_.announced) >> body_.barShift));
  }
  const DownloadMeter::Clock::time_point now = DownloadMeter::Clock::now();
  if (meter_.Record(received, now) || refreshText) {
    lblProgress->SetCaption(ProgressText(received, body_.announced, meter_.BytesPerSecond(),
                                         meter_.SecondsWithoutData(now)));
  }
}

void TfrmMain::ShowProgressEnd(bool complete, const std::u16string& text) {
  ProgressBar1->SetStyle(TProgressBarStyle::pbstNormal);
  ProgressBar1->SetPosition(complete ? ProgressBar1->Max() : ProgressBar1->Min());
  lblProgress->SetCaption(text);
}

void TfrmMain::AfterMessages() {
  // During a stall no block arrives; the speed still has to fall.
  if (Transferring(activity_) && body_.counting) ShowReceived(false);
  StopIfAsked();
}

void TfrmMain::StopIfAsked() const {
  if (activity_ == WindowActivity::kCancelling) throw EDownloadCancelled();
  // Nothing more of a body that could never be held is taken in.
  const std::int64_t size = std::max(body_.announced, body_.Received());
  if (Transferring(activity_) && size > kLargestSetupProgram) throw TooLargeDownload(size);
  if (activity_ == WindowActivity::kClosed) throw ERequestAbandoned();
}

bool TfrmMain::DialogKey(int key, TShiftState) {
  if (key != VK_ESCAPE || !Transferring(activity_)) return false;
  AskToCancelDownload();
  return true;
}

void TfrmMain::AskToCancelDownload() {
  if (activity_ != WindowActivity::kTransferring) return;
  const bool cancel = AskBox(u"正在下载安装程序, 确定要取消下载吗?") == IDYES;
  // The transfer may have ended, or been cancelled, while the question waited.
  if (cancel && activity_ == WindowActivity::kTransferring) Happen(WindowEvent::kCancelAsked);
}

void TfrmMain::btnDownloadClick(Control&) {
  const int selected = cmbVer->ItemIndex();
  if ((selected == 0 || selected == -1) && catalogue_ == CatalogueState::kUnreadable) {
    // Nothing can be chosen from a list that did not load: offer it again instead.
    if (AskBox(u"版本列表没有读取成功, 是否重新读取?") == IDYES) ReloadCatalogue();
    return;
  }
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

  // The list too: the notes and the install question must concern the version downloaded.
  SetChoiceEnabled(false);
  Happen(WindowEvent::kDownloadBegins);
  try {
    const std::string fileName = SetupFileName(digits);
    const std::string path = PrepareInstallFolder() + fileName;
    // On Yes the file stays until a whole new one replaces it.
    bool download = true;
    if (rtl::FileExists(path) && AskBox(u"该文件已存在,是否重新下载?") != IDYES) {
      const std::optional<std::u16string> why = WhyExistingSetupFails(path, fileName);
      if (!why) {
        // The window closes; the button stays disabled.
        Happen(WindowEvent::kDownloadEnds);
        OpenAndClose(path);
        return;
      }
      log_.Write("not started " + path + ": " + Narrow(*why));
      download = AskBox(u"文件夹中已有的安装程序没有通过校验, 没有启动它:\r\n" + *why +
                        u"\r\n是否重新下载?") == IDYES;
    }
    if (download) DownloadAndSave(path, fileName);
    if (download && AskBox(u"该文件已下载完毕,是否安装?") == IDYES) {
      SetChoiceEnabled(true);
      Happen(WindowEvent::kDownloadEnds);
      OpenAndClose(path);
      return;
    }
  } catch (const std::exception& error) {
    ShowDownloadFailure(error);
  }
  SetChoiceEnabled(true);
  Happen(WindowEvent::kDownloadEnds);
}

void TfrmMain::ShowDownloadFailure(const std::exception& error) {
  if (OnDownloadFailed) OnDownloadFailed(error);
  const FailureKind kind = Classify(error).kind;
  if (kind == FailureKind::kCancelled) {
    log_.Write("download cancelled by the user");
    ShowProgressEnd(false, u"已取消下载");
    return;
  }
  if (kind == FailureKind::kAbandoned) {
    log_.Write("download abandoned: the window was closed");
    return;
  }
  if (pnlDown->Visible()) ShowProgressEnd(false, u"下载未完成");
  // The download's own failures are already told in the user's words.
  const bool toldAlready = kind == FailureKind::kDownloadFailed || kind == FailureKind::kRefused ||
                           kind == FailureKind::kFolderUnwritable;
  std::u16string text =
      toldAlready ? MessageOf(error) : u"下载失败: " + Reason(error, u"这个版本的安装程序");
  if (retriesMade_ > 0) text += u" 已自动重试 " + Wide(std::to_string(retriesMade_)) + u" 次.";
  if (partialKept_ > 0) {
    text += u" 已收到的 " + SizeText(partialKept_) + u" 已保留, 下次下载这个版本时将接着下载.";
  }
  log_.Write("download failed: " + Narrow(text) + " (" + error.what() + ")");
  FailureBox(text);
}

SetupIntegrity TfrmMain::ChosenIntegrity() const {
  const auto entry = integrity_.find(VersionDigits(cmbVer->Text()));
  return entry != integrity_.end() ? entry->second : SetupIntegrity{};
}

std::optional<std::u16string> TfrmMain::WhyExistingSetupFails(const std::string& path,
                                                              const std::string& fileName) {
  const SetupIntegrity integrity = ChosenIntegrity();
  if (integrity.size < 0 && integrity.sha256.empty() && integrity.problem.empty() &&
      catalogueKey_.empty()) {
    return std::nullopt;
  }
  try {
    SetupCheck check(integrity, fileName, catalogueKey_);
    rtl::TFileStream file(path, rtl::fmOpenRead | rtl::fmShareDenyWrite);
    // Told apart from a server that sends too much, which is what the check would say.
    const std::int64_t size = file.Size();
    if (integrity.size >= 0 && size != integrity.size) {
      return u"文件已损坏或不是发布者发布的 (大小不符: 版本目录中为 " +
             Wide(std::to_string(integrity.size)) + u" 字节, 文件为 " + Wide(std::to_string(size)) +
             u" 字节).";
    }
    check.AbsorbStream(file);
    check.Finish();
    log_.Write("check: " + path + " already in the folder holds");
    return std::nullopt;
  } catch (const EDownloadFailed& error) {
    return MessageOf(error);
  } catch (const rtl::EStreamError& error) {
    return u"无法读取这个文件 (" + Wide(error.what()) + u").";
  }
}

void TfrmMain::DownloadAndSave(const std::string& path, const std::string& fileName) {
  // What the catalogue says is checked before anything is fetched, the bytes as they arrive.
  const SetupIntegrity integrity = ChosenIntegrity();
  std::optional<SetupCheck> check(std::in_place, integrity, fileName, catalogueKey_);
  // A size the catalogue gives tells before the request whether the volume has room for it.
  if (integrity.size > 0) EnsureRoomFor(installFolder_, integrity.size);
  auto buffer = std::make_unique<rtl::TMemoryStream>();
  check_ = &*check;
  arriving_ = buffer.get();
  rtl::ScopeExit checked([this] {
    check_ = nullptr;
    arriving_ = nullptr;
    restartCheck_ = nullptr;
  });
  restartCheck_ = [&] { check.emplace(integrity, fileName, catalogueKey_); };
  Transfer(DownloadUrl(fileName), path, *buffer);
  // The buffer holds the whole body now, whatever the checks below find.
  RemovePartial(path);
  const std::int64_t size = buffer->Size();
  log_.Write(rtl::Format("check: %lld bytes received of %lld announced", (long long)size,
                         (long long)body_.announced));
  if (size == 0) throw EmptyDownload();
  if (body_.announced >= 0 && size != body_.announced) {
    throw IncompleteDownload(size, body_.announced);
  }
  check->AbsorbArrived(*buffer, size, true);
  check->Finish();
  SaveSetupProgram(*buffer, path);
  log_.Write("saved " + path);
  if (body_.announced < 0) {
    // The busy bar ends as a full one.
    body_.barShift = ShiftToFit(size);
    ProgressBar1->SetMax(static_cast<int>(size >> body_.barShift));
  }
  ShowProgressEnd(true, u"下载完成, 共 " + SizeText(size));
}

void TfrmMain::ContinuePartial(const std::string& path, const std::string& url,
                               rtl::TMemoryStream& buffer, ResumableDownload& download) {
  std::string why;
  if (const std::optional<ResumePoint> point = TakeUpPartial(path, url, buffer, why)) {
    download.ContinueFrom(*point);
    log_.Write(rtl::Format("continuing %s: %lld of %lld bytes kept",
                           PartialDownloadName(path).c_str(), (long long)buffer.Size(),
                           (long long)point->Total));
  } else if (!why.empty()) {
    log_.Write("discarded " + PartialDownloadName(path) + ": " + why);
  }
}

void TfrmMain::KeepForNextRun(const std::string& path, const std::string& url,
                              rtl::TMemoryStream& buffer, const ResumableDownload& download) {
  partialKept_ = KeepPartial(path, url, download.Point(), buffer) ? buffer.Size() : 0;
  if (partialKept_ > 0) {
    log_.Write(rtl::Format("kept %lld bytes in %s", (long long)partialKept_,
                           PartialDownloadName(path).c_str()));
  }
}

void TfrmMain::Transfer(const std::string& url, const std::string& path,
                        rtl::TMemoryStream& buffer) {
  ProgressBar1->SetMax(kDefaultProgressMax);
  ProgressBar1->SetPosition(0);
  lblProgress->SetCaption(u"正在连接服务器...");
  pnlDown->Show();
  body_ = BodyProgress{};
  Happen(WindowEvent::kTransferBegins);
  // Set up before anything that may throw, so that every way out ends the transfer.
  rtl::ScopeExit done([this] { Happen(WindowEvent::kTransferEnds); });
  retriesMade_ = 0;
  partialKept_ = 0;
  ResumableDownload download(*NetHTTP, buffer, retrySchedule_);
  ContinuePartial(path, url, buffer, download);
  download.OnBody = [this](std::int64_t offset, std::int64_t total) { StartBody(offset, total); };
  download.OnRequestEnd = [this, &url](const ResumableDownload::RequestReport& report) {
    log_.Write(RequestLogLine(url, report));
  };
  download.OnRetry = [this, &download](int retry, int retries, int pauseMs,
                                       const std::exception& reason) {
    retriesMade_ = retry;
    log_.Write(RetryLogLine(retry, retries, pauseMs, reason));
    ShowRetry(download.Received(), retry, retries);
  };
  download.WhilePausing = [this] {
    Application::Instance().ProcessMessages();
    StopIfAsked();
  };
  try {
    net::UseSystemProxy(*NetHTTP, url);
    proxyLogin_.Serve(*NetHTTP);
    download.Run(url);
  } catch (const EDownloadFailed&) {
    // A check refused what arrived: none of it is worth continuing.
    RemovePartial(path);
    throw;
  } catch (...) {
    KeepForNextRun(path, url, buffer, download);
    ExplainShortBody(download.Received());
  }
}

// Rethrows the failure being handled; a body that ended early is told as such.
void TfrmMain::ExplainShortBody(std::int64_t received) const {
  try {
    throw;
  } catch (const net::ENetConnClosedGracefully&) {
    if (!body_.started) throw;
    throw IncompleteDownload(received, body_.announced);
  } catch (const net::ENetNoDataToRead&) {
    if (!body_.started) throw;
    throw IncompleteDownload(received, body_.announced);
  }
}

std::string TfrmMain::PrepareInstallFolder() {
  installFolder_ = folderOverride_.empty()
                       ? ChooseInstallFolder(Application::Instance().CurrentDriveMap(),
                                             {kPreferredFolder, kFallbackFolder})
                       : UseInstallFolder(folderOverride_);
  return installFolder_;
}

void TfrmMain::OpenAndClose(const std::string& path) {
  Shell& shell = Application::Instance().CurrentShell();
  if (!shell.Open(path)) {
    // Rather than close as if the setup program had started, say where it is and show it.
    InfoBox(u"系统无法启动安装程序. 文件已保存在:\r\n" + Wide(path) +
            u"\r\n请在打开的文件夹中运行它.");
    shell.Open(FolderOf(path));
  }
  Close();
}

}  // namespace lumora::app
