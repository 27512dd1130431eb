// The installer's main window: version list, release notes, download button and progress frame.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/download_meter.h"
#include "app/install_log.h"
#include "app/proxy_login.h"
#include "app/resumable_download.h"
#include "app/setup_check.h"
#include "app/time_limits.h"
#include "app/window_activity.h"
#include "controls/button.h"
#include "controls/combo_box.h"
#include "controls/group_box.h"
#include "controls/memo.h"
#include "platform/controls.h"
#include "platform/form.h"
#include "transport/component.h"

namespace lumora::net {
class TNetHTTP;
class TNetSSLIOHandlerSocket;
}  // namespace lumora::net
namespace lumora::rtl {
class TMemoryStream;
}  // namespace lumora::rtl

namespace lumora::app {

using platform::Control;

class TWindowAntiFreeze;
class TfrmProxyLogin;

// Item 0 of the version list, before any version.
inline constexpr std::u16string_view kVersionPlaceholder = u"--请选择--";

class TfrmMain : public platform::Form {
 public:
  // Builds the window's controls and prepares them (FormCreate). The catalogue is loaded once
  // the message loop runs, so that the window appears at once whatever the server does.
  TfrmMain();
  ~TfrmMain() override;

  // The window-creation rule for a given operating-system version: always the thin border;
  // a drop shadow from version 5.1 on, a sizing frame before it.
  static void AdjustCreateParams(platform::TCreateParams& params, platform::TOSVersion version);

  // True while the download button's handler runs.
  bool Busy() const;
  // True once the catalogue load has ended, either way.
  bool CatalogueLoaded() const { return catalogue_ != CatalogueState::kNotRead; }
  // Called when the catalogue load has ended, either way.
  std::function<void()> OnCatalogueLoaded;
  // Called with the reason when a download ends without the setup program saved.
  std::function<void(const std::exception&)> OnDownloadFailed;
  // Called with the proxy's login box once it is on screen, before it waits for the user.
  std::function<void(TfrmProxyLogin&)> OnProxyLoginShown;
  // Saves setup programs in folder (ending with a separator) instead of the installation folder.
  void SetInstallFolder(std::string folder) { folderOverride_ = std::move(folder); }
  // Turns the window into a small progress window for the version of label (its progress
  // frame and a cancel button, nothing to choose) and shows it.
  void ShowProgressOnly(const std::u16string& label);

  // Controls, in creation order.
  std::unique_ptr<flat::THxMemo> meoVer;
  std::unique_ptr<flat::THxGroupBox> HxGroupBox1;
  std::unique_ptr<platform::Label> Label1;
  std::unique_ptr<flat::THxComboBox> cmbVer;
  std::unique_ptr<flat::THxButton> btnDownload;
  std::unique_ptr<platform::Panel> Panel1;
  std::unique_ptr<platform::Label> Label3;
  std::unique_ptr<platform::Image> Image1;
  std::unique_ptr<platform::Image> Image2;
  std::unique_ptr<flat::THxGroupBox> pnlDown;
  std::unique_ptr<platform::ProgressBar> ProgressBar1;
  // Beside the bar: bytes received of the total, speed and time left.
  std::unique_ptr<platform::Label> lblProgress;
  // Only in the small progress window: cancels as the close button does.
  std::unique_ptr<flat::THxButton> btnCancel;
  // Serves the download only; release notes and the catalogue use a client per request.
  std::unique_ptr<net::TNetHTTP> NetHTTP;

  // Event handlers.
  void FormCreate();
  void Panel1MouseMove(Control& sender, platform::TShiftState shift, int x, int y);
  void btnCloseClick(Control& sender);
  void cmbVerChange(Control& sender);
  void btnDownloadClick(Control& sender);
  void NetHTTPWorkBegin(net::TNetComponent* sender, net::TWorkMode mode, std::int32_t workCountMax);
  void NetHTTPWork(net::TNetComponent* sender, net::TWorkMode mode, std::int32_t workCount);
  // Asks to cancel a running download (the close button, closing the window, Escape).
  void AskToCancelDownload();

  // The publisher's key that downloads are checked against (Base64 of its SubjectPublicKeyInfo):
  // the one compiled in unless set here; empty for none.
  void SetCatalogueKey(std::string keyBase64) { catalogueKey_ = std::move(keyBase64); }

  static void InfoBox(const std::u16string& text);
  // An information box for a failure, naming the log where support finds the details.
  void FailureBox(const std::u16string& text) const;
  const InstallLog& Log() const { return log_; }
  static int AskBox(const std::u16string& text);
  // The line that names the log, as failure boxes end.
  std::u16string LogMention() const;

 protected:
  void CreateParams(platform::TCreateParams& params) override;
  // Escape during a download asks whether to cancel it.
  bool DialogKey(int key, platform::TShiftState shift) override;

 private:
  // The body of the setup program as it arrives, over every read of it.
  struct BodyProgress {
    bool started = false;         // a body has begun; the bar is set for it
    bool counting = false;        // the body of the current request is arriving
    std::int64_t announced = -1;  // -1: unknown
    std::int64_t earlierReads = 0;
    std::int64_t currentRead = 0;
    int barShift = 0;  // the bar counts in units of 2^barShift bytes
    std::int64_t Received() const { return earlierReads + currentRead; }
  };

  void CreateControls();
  void CreateProgressText();
  void CreateNetHTTP();
  void LoadCatalogue();
  // Loads the catalogue again into a list that holds only the placeholder.
  void ReloadCatalogue();
  // A catalogue request of the window, with the version list and the button disabled while it
  // waits.
  std::u16string FetchCatalogueText(const std::string& query);
  bool AllowClose();
  // Called between the window's messages while a request waits, and after each block of the
  // download: refreshes the progress text and raises when the request is to stop.
  void AfterMessages();
  void StopIfAsked() const;
  // Disables the version list and the button while a request of the window runs.
  void SetChoiceEnabled(bool enabled);
  // What the catalogue says about the setup program of the chosen version.
  SetupIntegrity ChosenIntegrity() const;
  // Why the setup program already at path may not be started for the chosen version, checked
  // against the catalogue as a download would be; none when it holds, or when there is nothing
  // to check it against (no size, no hash, no key).
  std::optional<std::u16string> WhyExistingSetupFails(const std::string& path,
                                                      const std::string& fileName);
  // Fetches the file into memory with the progress frame shown and saves it whole at path.
  void DownloadAndSave(const std::string& path, const std::string& fileName);
  // Fetches url into buffer, continuing what an earlier run kept for path, and keeps what
  // arrived when the transfer fails.
  void Transfer(const std::string& url, const std::string& path, rtl::TMemoryStream& buffer);
  void ContinuePartial(const std::string& path, const std::string& url, rtl::TMemoryStream& buffer,
                       ResumableDownload& download);
  void KeepForNextRun(const std::string& path, const std::string& url, rtl::TMemoryStream& buffer,
                      const ResumableDownload& download);
  // A body begins at offset bytes into a file of total bytes (-1: not known).
  void StartBody(std::int64_t offset, std::int64_t total);
  // The connection dropped with `held` bytes of the file received: the bar shows them and the
  // text beside it says which retry follows.
  void ShowRetry(std::int64_t held, int retry, int retries);
  // Passes what has arrived of the body to the download's check.
  void CheckArrived();
  void RestartCheckIfReplaced(std::int64_t offset);
  // Rethrows the failure being handled; a body that ended early after `received` bytes is told
  // as an incomplete download.
  [[noreturn]] void ExplainShortBody(std::int64_t received) const;
  void ShowReceived(bool refreshText);
  void ShowProgressEnd(bool complete, const std::u16string& text);
  // The local installation folder: d:\ZORA30\, else c:\ZORA30\, the first that takes files.
  std::string PrepareInstallFolder();
  void OpenAndClose(const std::string& path);
  void ShowDownloadFailure(const std::exception& error);
  // Why a request failed, in the user's words (a proxy login that failed included).
  std::u16string Reason(const std::exception& error, const std::u16string& subject) const;
  std::optional<ProxyCredentials> AskProxyLogin(const std::string& proxy,
                                                const std::string& username, bool refused);

  // How the last load of the version list ended.
  enum class CatalogueState { kNotRead, kRead, kUnreadable };

  // Moves the window's activity on by event; an event the activity does not allow throws.
  void Happen(WindowEvent event);

  WindowActivity activity_ = WindowActivity::kIdle;
  CatalogueState catalogue_ = CatalogueState::kNotRead;
  BodyProgress body_;
  std::string installFolder_;
  // The running download's check and the buffer the body arrives in.
  SetupCheck* check_ = nullptr;
  // Starts the download's check afresh, for a body that replaces the bytes held.
  std::function<void()> restartCheck_;
  rtl::TMemoryStream* arriving_ = nullptr;
  // What the catalogue says about each version's setup program, by version digits.
  std::map<std::u16string, SetupIntegrity> integrity_;
  std::string catalogueKey_ = CompiledCatalogueKey();
  std::string folderOverride_;
  DownloadMeter meter_;
  TimeLimits limits_ = TimeLimits::FromEnvironment();
  RetrySchedule retrySchedule_ = RetrySchedule::FromEnvironment();
  InstallLog log_ = InstallLog::ForCurrentUser();
  ProxyLogin proxyLogin_{[this](const std::string& proxy, const std::string& username,
                                bool refused) { return AskProxyLogin(proxy, username, refused); }};
  int retriesMade_ = 0;
  std::int64_t partialKept_ = 0;  // bytes kept for the next run by the last download
  std::unique_ptr<TWindowAntiFreeze> antiFreeze_;
  // NetHTTP's handler, which encrypts the https the catalogue host may redirect to.
  std::unique_ptr<net::TNetSSLIOHandlerSocket> netSSL_;
  // Expires with the window, so that a load posted for it never runs after it.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace lumora::app
