// The installer's main window: version list, release notes, download button and progress frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/button.h"
#include "controls/combo_box.h"
#include "controls/group_box.h"
#include "controls/memo.h"
#include "platform/controls.h"
#include "platform/form.h"
#include "transport/component.h"

namespace lumora::net {
class TNetHTTP;
}  // namespace lumora::net

namespace lumora::app {

using platform::Control;

class TfrmMain : public platform::Form {
 public:
  // Builds the window's controls and prepares them (FormCreate); the window is shown later.
  TfrmMain();
  ~TfrmMain() override;

  // The window-creation rule for a given operating-system version: always the thin border;
  // a drop shadow from version 5.1 on, a sizing frame before it.
  static void AdjustCreateParams(platform::TCreateParams& params, platform::TOSVersion version);

  bool Busy() const { return busy_; }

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

  static void InfoBox(const std::u16string& text);
  static int AskBox(const std::u16string& text);

 protected:
  void CreateParams(platform::TCreateParams& params) override;

 private:
  void CreateControls();
  void CreateNetHTTP();
  void LoadCatalogue();
  // Fetches the file into memory with the progress frame shown and saves it whole at path.
  void DownloadAndSave(const std::string& path, const std::string& fileName);
  // The local installation folder: d:\ZORA30\, else c:\ZORA30\.
  std::string PrepareInstallFolder();
  void OpenAndClose(const std::string& path);

  bool busy_ = false;
};

}  // namespace lumora::app
