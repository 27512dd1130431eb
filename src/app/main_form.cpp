// The main window: layout, dragging by the title strip, closing and the message boxes.
#include "app/main_form.h"

#include "app/failures.h"
#include "app/flat_look.h"
#include "app/pictures.h"
#include "app/proxy_login_form.h"
#include "app/text.h"
#include "app/window_anti_freeze.h"
#include "http/http_client.h"
#include "platform/application.h"
#include "platform/message_box.h"
#include "transport/ssl_io_handler.h"

namespace lumora::app {

using namespace lumora::platform;

namespace {

// The flat frame both group boxes of the window share.
void MakeFlatFrame(flat::THxGroupBox& box) {
  box.SetBevelSpace(20);
  box.SetStyle(flat::GroupBox);
  box.SetRoundEdge(false);
  box.SetColorBorder(clGray);
}

}  // namespace

TfrmMain::TfrmMain() : Form("frmMain", "TfrmMain") {
  RegisterPictures();
  SetUpFlatWindow(*this, u"Lumora - 客户端在线安装程序 ", 416, 360);
  SetIcon("icons/program");
  OnCloseQuery = [this](Form&, bool& canClose) { canClose = AllowClose(); };
  CreateControls();
  CreateProgressText();
  CreateNetHTTP();
  antiFreeze_ = std::make_unique<TWindowAntiFreeze>([this] { AfterMessages(); });
  FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::CreateControls() {
  meoVer = Make<flat::THxMemo>(*this, "meoVer", Bounds(8, 136, 401, 217));
  meoVer->SetColorHot(kHotColor);
  meoVer->SetColorBorder(clGray);
  meoVer->SetColorInBorder(clWindow);
  meoVer->SetColorDisabledText(clWindowText);
  meoVer->SetColorDisabledBack(clWhite);
  meoVer->SetFrameHotTrack(false);
  meoVer->SetReadOnly(true);
  meoVer->SetScrollBars(TScrollStyle::ssVertical);
  meoVer->SetTabOrder(1);

  HxGroupBox1 = Make<flat::THxGroupBox>(*this, "HxGroupBox1", Bounds(8, 32, 401, 97));
  MakeFlatFrame(*HxGroupBox1);
  HxGroupBox1->SetCaption(u" 选择客户端版本 ");
  HxGroupBox1->SetTabOrder(0);

  Label1 = Make<Label>(*HxGroupBox1, "Label1", Bounds(32, 34, 42, 12));
  Label1->SetCaption(u"版本号:");

  cmbVer = Make<flat::THxComboBox>(*HxGroupBox1, "cmbVer", Bounds(78, 29, 99, 20));
  cmbVer->SetColorHot(kHotColor);
  cmbVer->SetColorBorder(clGray);
  cmbVer->SetColorInBorder(clWindow);
  cmbVer->SetColorBtnFace(clBtnFace);
  cmbVer->SetColorDisabledText(clBlack);
  cmbVer->SetColorDisabledBack(clWindow);
  cmbVer->SetFrameHotTrack(false);
  cmbVer->SetBtnShowStyle(flat::eBsAutoShow);
  cmbVer->SetStyle(TComboBoxStyle::csDropDownList);
  cmbVer->SetDropDownCount(12);
  cmbVer->SetItemHeight(12);
  cmbVer->SetTabOrder(1);
  cmbVer->OnChange = [this](Control& sender) { cmbVerChange(sender); };

  btnDownload = Make<flat::THxButton>(*HxGroupBox1, "btnDownload", Bounds(78, 58, 187, 25));
  btnDownload->SetCaption(u"选定版本 下载安装");
  StyleFlatButton(*btnDownload, false);
  btnDownload->SetTabStop(true);
  btnDownload->SetTabOrder(0);
  btnDownload->OnClick = [this](Control& sender) { btnDownloadClick(sender); };

  const auto dragHandler = [this](Control& sender, TShiftState shift, int x, int y) {
    Panel1MouseMove(sender, shift, x, y);
  };

  Panel1 = MakeTitleStrip(*this, "Panel1", 416);
  Panel1->SetTabOrder(2);
  Panel1->OnMouseMove = dragHandler;

  Label3 = Make<Label>(*Panel1, "Label3", Bounds(25, 6, 162, 12));
  Label3->SetCaption(u"Lumora - 客户端在线安装程序");
  Label3->OnMouseMove = dragHandler;

  Image1 = Make<Image>(*Panel1, "Image1", Bounds(4, 4, 16, 16));
  Image1->LoadPicture("icons/title_icon");
  Image1->SetTransparent(true);
  Image1->OnMouseMove = dragHandler;

  Image2 = Make<Image>(*Panel1, "Image2", Bounds(398, 5, 16, 16));
  Image2->LoadPicture("icons/close");
  Image2->SetTransparent(true);
  Image2->SetHint(u"关闭窗口");
  Image2->SetShowHint(true);
  Image2->OnClick = [this](Control& sender) { btnCloseClick(sender); };

  pnlDown = Make<flat::THxGroupBox>(*this, "pnlDown", Bounds(16, 152, 385, 57));
  MakeFlatFrame(*pnlDown);
  pnlDown->SetCaption(u" 下载当中 ");
  pnlDown->SetTabOrder(3);
  pnlDown->Hide();

  ProgressBar1 = Make<ProgressBar>(*pnlDown, "ProgressBar1", Bounds(16, 24, 361, 17));
  ProgressBar1->SetTabOrder(0);
}

void TfrmMain::ShowProgressOnly(const std::u16string& label) {
  HxGroupBox1->Hide();
  meoVer->Hide();
  SetClientSize(416, 132);
  Label3->SetCaption(u"Lumora - 正在下载 " + label);
  pnlDown->SetBounds(8, 32, 401, 65);
  pnlDown->SetCaption(u" " + label + u" ");
  ProgressBar1->SetBounds(16, 24, 369, 17);
  lblProgress->SetBounds(16, 46, 369, 12);
  lblProgress->SetCaption(u"正在读取版本列表...");
  pnlDown->Show();

  btnCancel = Make<flat::THxButton>(*this, "btnCancel", Bounds(329, 102, 80, 23));
  btnCancel->SetCaption(u"取消");
  StyleFlatButton(*btnCancel, false);
  btnCancel->SetCancel(true);
  btnCancel->SetTabOrder(4);
  btnCancel->OnClick = [this](Control& sender) { btnCloseClick(sender); };
  ShowForm();
}

void TfrmMain::FormCreate() {
  pnlDown->Hide();
  meoVer->Clear();
  cmbVer->Clear();
  cmbVer->AddItem(std::u16string(kVersionPlaceholder));
  // The catalogue is read from the message loop, with the window already on screen.
  std::weak_ptr<int> alive = lifetime_;
  Application::Instance().Post([this, alive] {
    if (!alive.expired()) LoadCatalogue();
  });
}

void TfrmMain::AdjustCreateParams(TCreateParams& params, TOSVersion version) {
  params.Style |= WS_BORDER;
  const bool hasDropShadow = version.Major > 5 || (version.Major == 5 && version.Minor >= 1);
  if (hasDropShadow) {
    params.WindowClassStyle |= CS_DROPSHADOW;
  } else {
    params.Style |= WS_THICKFRAME;
  }
}

void TfrmMain::CreateParams(TCreateParams& params) {
  Form::CreateParams(params);
  AdjustCreateParams(params, OSVersion());
}

void TfrmMain::Panel1MouseMove(Control&, TShiftState shift, int, int) {
  constexpr unsigned kMoveByMouse = SC_MOVE + 7;
  // A move started with no button down would leave the window following the pointer.
  if ((shift & ssLeft) == 0) return;
  ReleaseCapture();
  Perform(WM_SYSCOMMAND, kMoveByMouse, 0);
}

void TfrmMain::btnCloseClick(Control&) {
  Close();
}

bool TfrmMain::AllowClose() {
  if (Transferring(activity_)) {
    AskToCancelDownload();
    return false;
  }
  // Between the confirmation and the end of the download's handler the window stays.
  if (Busy()) return false;
  // A request still waiting gives up at its next step.
  if (activity_ == WindowActivity::kRequesting) Happen(WindowEvent::kClosedDuringRequest);
  return true;
}

bool TfrmMain::Busy() const {
  return activity_ == WindowActivity::kBusy || Transferring(activity_);
}

void TfrmMain::Happen(WindowEvent event) {
  activity_ = After(activity_, event);
}

void TfrmMain::InfoBox(const std::u16string& text) {
  Application::Instance().MessageBox(text, u"提示", MB_OK | MB_ICONINFORMATION);
}

void TfrmMain::FailureBox(const std::u16string& text) const {
  InfoBox(text + LogMention());
}

std::u16string TfrmMain::LogMention() const {
  return u"\r\n\r\n详细情况记录在日志中: " + Wide(log_.Path());
}

std::u16string TfrmMain::Reason(const std::exception& error, const std::u16string& subject) const {
  if (std::optional<std::u16string> text = proxyLogin_.FailureText(error)) return *text;
  return FailureReason(error, subject, limits_);
}

// The box is answered in memory only: the log learns that the proxy asked and how the user
// answered, never with what.
std::optional<ProxyCredentials> TfrmMain::AskProxyLogin(const std::string& proxy,
                                                        const std::string& username, bool refused) {
  log_.Write("proxy " + proxy + " asks for a login" +
             (refused ? " (the credentials given were refused)" : ""));
  TfrmProxyLogin box(proxy, username, refused);
  box.OnShown = [this, &box](Control&) {
    if (OnProxyLoginShown) OnProxyLoginShown(box);
  };
  std::optional<ProxyCredentials> answer = box.Ask();
  log_.Write(answer ? "proxy login given" : "proxy login cancelled by the user");
  return answer;
}

int TfrmMain::AskBox(const std::u16string& text) {
  return Application::Instance().MessageBox(text, u"提示",
                                            MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
}

}  // namespace lumora::app
