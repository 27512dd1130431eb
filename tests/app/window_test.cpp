// The main window against a catalogue server on loopback, with message boxes, the shell and the
// drives answered by test doubles.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../platform/gui_application.h"
#include "app/automation.h"
#include "app/main_form.h"
#include "app/partial_download.h"
#include "app/setup_file.h"
#include "app_test_support.h"
#include "http/http_client.h"
#include "local_peers.h"
#include "platform/application.h"
#include "platform/qt/qt_access.h"
#include "publisher_test_key.h"
#include "rtl/code_page.h"
#include "support/script_server.h"
#include "window_test_support.h"

namespace lumora::app {
namespace {

using namespace lumora::platform;
using lumora::testing::CatalogueServer;
using lumora::testing::Exists;
using lumora::testing::ReadFile;

const char kCatalogue[] = R"([{"Ver_Number":"101"},{"Ver_Number":"1203"}])";
const char kNotes101[] = R"([{"Ver_Number":"101","Ver_Text":"版本 v1.01\r\n第二行\r\n第三行"}])";
const std::u16string kConfirm101 = u"当前选定的客户端版本: v1.01\r\n确定下载?";

std::string Narrow(const std::u16string& text) {
  return rtl::Utf16ToUtf8(text);
}

class WindowTest : public lumora::testing::WithGuiApplication,
                   public lumora::testing::WindowServices,
                   public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.WriteReply("all", kCatalogue);
    scratch_.WriteReply("101", kNotes101);
    // Retries follow at once unless a test wants to see a pause.
    setenv("LUMORA_RETRY_PAUSE_MS", "1", 1);
  }

  void TearDown() override {
    for (const char* name :
         {"LUMORA_CONNECT_TIMEOUT_MS", "LUMORA_READ_TIMEOUT_MS", "LUMORA_RETRY_PAUSE_MS"}) {
      unsetenv(name);
    }
  }

  // Limits for the windows created from here on.
  static void SetTimeLimits(int connectMs, int readMs) {
    setenv("LUMORA_CONNECT_TIMEOUT_MS", std::to_string(connectMs).c_str(), 1);
    setenv("LUMORA_READ_TIMEOUT_MS", std::to_string(readMs).c_str(), 1);
  }

  void StartServer(const QStringList& arguments = {}) {
    server_ = std::make_unique<CatalogueServer>(scratch_.Catalogue(), arguments);
    setenv("LUMORA_CATALOGUE_HOST", server_->Host().c_str(), 1);
  }

  // A server that was there and is gone: its port refuses connections.
  void PointAtStoppedServer() {
    StartServer();
    server_->Stop();
  }

  // Runs action from the message loop as soon as a waiting request processes messages. A timer,
  // not a posted call: a loop nested in the delivery of a posted call (the catalogue load runs
  // in one) takes no calls that were posted before it began.
  static void Soon(std::function<void()> action) { QTimer::singleShot(1, std::move(action)); }

  void ClickClose() {
    QTest::mouseClick(WidgetOf(*form_->Image2), Qt::LeftButton, {}, QPoint(8, 8));
  }

  // Chooses an item as the user does, raising the list's change event.
  void Choose(int index) {
    auto* combo = static_cast<QComboBox*>(WidgetOf(*form_->cmbVer));
    combo->setCurrentIndex(index);
    emit combo->activated(index);
  }

  void ClickDownload() { QTest::mouseClick(WidgetOf(*form_->btnDownload), Qt::LeftButton); }

  std::vector<std::u16string> BoxTexts() const {
    std::vector<std::u16string> texts;
    for (const auto& box : boxes_.shown) texts.push_back(box.text);
    return texts;
  }

  std::string InstallPath(char drive, const char* name = "TavrelClient101.exe") const {
    return scratch_.Drive(drive) + "/ZORA30/" + name;
  }

  std::string LogPath() const { return scratch_.Path("state/lumora/install.log"); }
  std::string LogText() const { return ReadFile(LogPath()).toStdString(); }
  // The line a failure box ends with.
  std::string LogMention() const { return "\r\n\r\n详细情况记录在日志中: " + LogPath(); }

  std::vector<std::string> DownloadRequests() {
    std::vector<std::string> downloads;
    for (const auto& request : server_->Requests()) {
      if (request.find("/Download/") != std::string::npos) downloads.push_back(request);
    }
    return downloads;
  }

  std::unique_ptr<CatalogueServer> server_;
};

// ---- layout ----

TEST_F(WindowTest, ControlsSitWhereTheyBelongAfterCreation) {
  PointAtStoppedServer();
  TfrmMain& form = CreateWindow();

  struct Case {
    Control* control;
    const char* name;
    const char* className;
    Control* parent;
    Rect bounds;
    std::u16string caption;
    bool visible;
  };
  const Case cases[] = {
      {form.meoVer.get(), "meoVer", "THxMemo", &form, Bounds(8, 136, 401, 217), u"", true},
      {form.HxGroupBox1.get(), "HxGroupBox1", "THxGroupBox", &form, Bounds(8, 32, 401, 97),
       u" 选择客户端版本 ", true},
      {form.Label1.get(), "Label1", "TLabel", form.HxGroupBox1.get(), Bounds(32, 34, 42, 12),
       u"版本号:", true},
      {form.cmbVer.get(), "cmbVer", "THxComboBox", form.HxGroupBox1.get(), Bounds(78, 29, 99, 20),
       u"", true},
      {form.btnDownload.get(), "btnDownload", "THxButton", form.HxGroupBox1.get(),
       Bounds(78, 58, 187, 25), u"选定版本 下载安装", true},
      {form.Panel1.get(), "Panel1", "TPanel", &form, Bounds(0, 0, 416, 25), u"", true},
      {form.Label3.get(), "Label3", "TLabel", form.Panel1.get(), Bounds(25, 6, 162, 12),
       u"Lumora - 客户端在线安装程序", true},
      {form.Image1.get(), "Image1", "TImage", form.Panel1.get(), Bounds(4, 4, 16, 16), u"", true},
      {form.Image2.get(), "Image2", "TImage", form.Panel1.get(), Bounds(398, 5, 16, 16), u"", true},
      {form.pnlDown.get(), "pnlDown", "THxGroupBox", &form, Bounds(16, 152, 385, 57), u" 下载当中 ",
       false},
      {form.ProgressBar1.get(), "ProgressBar1", "TProgressBar", form.pnlDown.get(),
       Bounds(16, 24, 361, 17), u"", true},
  };
  std::vector<Control*> created;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.control->Name(), c.name);
    EXPECT_EQ(c.control->ClassName(), c.className);
    EXPECT_EQ(c.control->Parent(), c.parent);
    EXPECT_EQ(c.control->BoundsRect(), c.bounds);
    const QRect geometry = WidgetOf(*c.control)->geometry();
    EXPECT_EQ(geometry, QRect(c.bounds.Left, c.bounds.Top, c.bounds.Width(), c.bounds.Height()));
    EXPECT_EQ(WidgetOf(*c.control)->parentWidget(), ClientOf(*c.parent));
    EXPECT_EQ(c.control->Caption(), c.caption);
    EXPECT_EQ(c.control->Visible(), c.visible);
    if (c.parent == &form) created.push_back(c.control);
  }
  EXPECT_EQ(form.Controls(), created) << "creation order is stacking order";
  EXPECT_TRUE(form.Image1->HasPicture());
  EXPECT_TRUE(form.Image2->HasPicture());
  EXPECT_EQ(form.Image2->Hint(), u"关闭窗口");
  EXPECT_TRUE(form.Image2->ShowHint());
  EXPECT_EQ(form.Panel1->Color(), 16039554);
  EXPECT_TRUE(form.meoVer->ReadOnly());
  EXPECT_EQ(form.cmbVer->Style(), TComboBoxStyle::csDropDownList);
  EXPECT_EQ(form.cmbVer->DropDownCount(), 12);
  EXPECT_EQ(form.Caption(), u"Lumora - 客户端在线安装程序 ");
  EXPECT_EQ(form.Font().Name, u"宋体");
  EXPECT_EQ(form.Font().Height, -12);
  const QFontInfo font(WidgetOf(*form.Label3)->font());
  EXPECT_EQ(font.pixelSize(), 12);
  EXPECT_TRUE(font.family().contains("UMing") || font.family().contains("CJK"))
      << "a Song-style face stands in: " << font.family().toStdString();
  EXPECT_FALSE(form.Busy());

  EXPECT_FALSE(form.Showing()) << "the window appears only after creation";
  form.ShowForm();
  QWidget* window = WidgetOf(form);
  EXPECT_EQ(window->size(), QSize(418, 362)) << "416 x 360 inside a one-pixel border";
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE((window->geometry().center() - centre).manhattanLength(), 2);

  form.pnlDown->Show();
  QWidget* top = ClientOf(form)->childAt(100, 200);
  EXPECT_TRUE(top == WidgetOf(*form.pnlDown) || WidgetOf(*form.pnlDown)->isAncestorOf(top))
      << "the progress frame lies over the memo";
}

TEST(WindowCreationRuleTest, ShadowFromVersion51SizingFrameBefore) {
  struct Case {
    TOSVersion version;
    bool shadow;
  };
  for (const Case c : {Case{{4, 10}, false}, Case{{5, 0}, false}, Case{{5, 1}, true},
                       Case{{5, 2}, true}, Case{{6, 0}, true}, Case{{10, 0}, true}}) {
    TCreateParams params{WS_POPUP | WS_SYSMENU, 0, 0x8};
    TfrmMain::AdjustCreateParams(params, c.version);
    SCOPED_TRACE(std::to_string(c.version.Major) + "." + std::to_string(c.version.Minor));
    EXPECT_EQ(params.Style & WS_BORDER, WS_BORDER);
    EXPECT_EQ((params.WindowClassStyle & CS_DROPSHADOW) != 0, c.shadow);
    EXPECT_EQ((params.Style & WS_THICKFRAME) != 0, !c.shadow);
    EXPECT_EQ(params.Style & (WS_POPUP | WS_SYSMENU), WS_POPUP | WS_SYSMENU);
    EXPECT_EQ(params.WindowClassStyle & 0x8, 0x8u);
  }
}

// ---- dragging and closing ----

TEST_F(WindowTest, TitleStripDragsOnlyWithTheLeftButtonDown) {
  PointAtStoppedServer();
  TfrmMain& form = CreateWindow();
  int moveCommands = 0;
  form.WindowProc = [&](TMessage& message) {
    if (message.Msg == WM_SYSCOMMAND && message.WParam == 0xF017) ++moveCommands;
    form.DefaultWindowProc(message);
  };
  form.ShowForm();

  struct Case {
    Control* over;
    int commandsWithLeftButton;
  };
  // The close image goes last: releasing the button over it closes the window.
  for (const Case c : {Case{form.Panel1.get(), 1}, Case{form.Label3.get(), 1},
                       Case{form.Image1.get(), 1}, Case{form.Image2.get(), 0}}) {
    SCOPED_TRACE(c.over->Name());
    QWidget* widget = WidgetOf(*c.over);
    moveCommands = 0;
    QTest::mouseMove(widget, QPoint(3, 3));
    EXPECT_EQ(moveCommands, 0) << "hovering never starts a move";
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseMove(widget, QPoint(5, 5));
    EXPECT_EQ(moveCommands, c.commandsWithLeftButton);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(5, 5));
  }
  for (TShiftState shift : {TShiftState{0}, TShiftState{ssRight}, TShiftState{ssShift}}) {
    moveCommands = 0;
    form.Panel1MouseMove(*form.Panel1, shift, 3, 3);
    EXPECT_EQ(moveCommands, 0) << "shift state " << shift;
  }
}

// While the download runs, closing the window by any means, or Escape, asks whether to cancel
// it: No goes on with the download, Yes stops it at once and saves nothing.
TEST_F(WindowTest, ClosingDuringADownloadAsksToCancelIt) {
  const std::u16string question = u"正在下载安装程序, 确定要取消下载吗?";
  constexpr int kSize = 4 * 1024 * 1024;
  scratch_.WriteSetup("TavrelClient101.exe", QByteArray(kSize, 'x'));
  StartServer({"--throttle", "2048"});
  TfrmMain& form = CreateWindow();
  form.ShowForm();
  form.cmbVer->SetItemIndex(1);

  std::vector<bool> stillOpen;
  int32_t lastCount = 0;
  auto pumpingWork = form.NetHTTP->OnWork;
  form.NetHTTP->OnWork = [&](net::TNetComponent* sender, net::TWorkMode mode, int32_t count) {
    lastCount = count;
    pumpingWork(sender, mode, count);
  };
  Soon([&] {
    ClickClose();             // answered No
    WidgetOf(form)->close();  // as the window manager or Alt+F4 asks; answered No
    QTest::keyClick(WidgetOf(*form.meoVer), Qt::Key_Escape);  // answered No
    stillOpen.push_back(!form.IsClosed() && form.Busy());
    ClickClose();  // answered Yes
    stillOpen.push_back(!form.IsClosed());
  });
  boxes_.answers = {IDYES, IDNO, IDNO, IDNO, IDYES};
  ClickDownload();

  EXPECT_EQ(BoxTexts(),
            (std::vector<std::u16string>{kConfirm101, question, question, question, question}))
      << "no failure message after a cancel";
  EXPECT_EQ(stillOpen, (std::vector<bool>{true, true}));
  EXPECT_LT(lastCount, kSize) << "the transfer stopped at once";
  EXPECT_FALSE(Exists(InstallPath('d')));
  EXPECT_FALSE(Exists(PartialFileName(InstallPath('d'))));
  EXPECT_FALSE(form.IsClosed());
  EXPECT_FALSE(form.Busy());
  EXPECT_TRUE(form.btnDownload->Enabled());
  EXPECT_TRUE(form.cmbVer->Enabled());
  EXPECT_EQ(form.ProgressBar1->Position(), form.ProgressBar1->Min()) << "the bar is empty";
  EXPECT_EQ(form.lblProgress->Caption(), u"已取消下载");

  ClickClose();
  EXPECT_TRUE(form.IsClosed()) << "once idle, the close image closes the window";
}

// The version list cannot be changed while a download runs, so the notes and the install
// question always concern the version being downloaded.
TEST_F(WindowTest, VersionListStaysWhileADownloadRuns) {
  scratch_.WriteSetup("TavrelClient1203.exe", QByteArray(256 * 1024, 'n'));
  StartServer();
  TfrmMain& form = CreateWindow();
  form.ShowForm();
  form.cmbVer->SetItemIndex(2);

  // The user tries to pick another version from the keyboard and with the mouse.
  auto* combo = WidgetOf(*form.cmbVer);
  Soon([&] {
    QTest::keyClick(combo, Qt::Key_Up);
    QTest::mouseClick(combo, Qt::LeftButton);
    QTest::keyClick(combo, Qt::Key_Up);
  });
  boxes_.answers = {IDYES, IDNO};
  ClickDownload();

  EXPECT_EQ(form.cmbVer->ItemIndex(), 2);
  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"当前选定的客户端版本: v12.03\r\n确定下载?",
                                                     u"该文件已下载完毕,是否安装?"}));
  EXPECT_EQ(ReadFile(InstallPath('d', "TavrelClient1203.exe")), QByteArray(256 * 1024, 'n'));
  for (const auto& request : server_->Requests()) {
    EXPECT_EQ(request.find("ver=101"), std::string::npos) << request;
  }
  EXPECT_TRUE(form.cmbVer->Enabled()) << "usable again afterwards";
}

// ---- catalogue ----

TEST_F(WindowTest, CatalogueFillsTheVersionList) {
  struct Case {
    const char* name;
    std::string reply;
    QStringList serverArguments;
    std::vector<std::u16string> items;
    int itemIndex;
  };
  const std::u16string placeholder = u"--请选择--";
  const Case cases[] = {
      {"strings", kCatalogue, {}, {placeholder, u"v1.01", u"v12.03"}, 0},
      {"utf-8 with charset", kCatalogue, {"--utf8"}, {placeholder, u"v1.01", u"v12.03"}, 0},
      {"numbers",
       R"([{"Ver_Number":101},{"Ver_Number":5}])",
       {},
       {placeholder, u"v1.01", u"v5."},
       0},
      {"empty array", "[]", {}, {placeholder}, 0},
      {"not json", "<html><body>维护中</body></html>", {}, {placeholder}, -1},
      {"bad second entry",
       R"([{"Ver_Number":"101"},{"Ver_Text":"x"}])",
       {},
       {placeholder, u"v1.01"},
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_.WriteReply("all", c.reply);
    StartServer(c.serverArguments);
    TfrmMain& form = CreateWindow();
    EXPECT_EQ(form.cmbVer->Items(), c.items);
    EXPECT_EQ(form.cmbVer->ItemIndex(), c.itemIndex);
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(server_->Requests(), std::vector<std::string>{"GET /Tavrel/ver.php?ver=all"});
  }
}

// The window is there before the catalogue is; a catalogue that does not come leaves only the
// placeholder and says why in the memo, without a box in the way.
TEST_F(WindowTest, CatalogueThatDoesNotComeIsExplainedInTheMemo) {
  struct Case {
    const char* name;
    QStringList serverArguments;
    bool stopServer;
    bool dropConnects;
    const char* reason;
  };
  const Case cases[] = {
      {"refused", {}, true, false, "无法读取版本列表: 无法连接到服务器: 服务器拒绝了连接"},
      {"silent",
       {"--fault", "silent", "--fault-on", "list"},
       false,
       false,
       "无法读取版本列表: 服务器没有及时响应: 等待了 1 秒, 仍未收到数据"},
      {"connects dropped",
       {},
       false,
       true,
       "无法读取版本列表: 服务器没有及时响应: 1 秒内未能连接到服务器"},
      {"missing",
       {"--fault", "missing", "--fault-on", "list"},
       false,
       false,
       "无法读取版本列表: 服务器上没有版本列表 (HTTP/1.1 404 Not Found)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetTimeLimits(300, 300);
    StartServer(c.serverArguments);
    std::optional<lumora::test::UnansweringListener> dropping;
    if (c.stopServer) server_->Stop();
    if (c.dropConnects) {
      dropping.emplace();
      ASSERT_TRUE(dropping->Ready()) << "could not fill the accept queue";
      setenv("LUMORA_CATALOGUE_HOST", ("127.0.0.1:" + std::to_string(dropping->Port())).c_str(), 1);
    }
    boxes_.shown.clear();
    TfrmMain& form = CreateWindowLoading();
    form.ShowForm();
    EXPECT_TRUE(form.Showing()) << "the window does not wait for the catalogue";
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.CatalogueLoaded(); }, 20000));
    EXPECT_EQ(form.cmbVer->Items(), std::vector<std::u16string>{u"--请选择--"});
    EXPECT_EQ(form.cmbVer->ItemIndex(), -1);
    EXPECT_TRUE(form.cmbVer->Enabled());
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(Narrow(form.meoVer->Text()), c.reason);
    form.Close();
  }
}

// Closing the window while the catalogue or the notes are awaited ends the wait at once,
// without waiting for the time-out and without a message.
TEST_F(WindowTest, ClosingWhileARequestWaitsEndsIt) {
  SetTimeLimits(60000, 60000);
  for (const char* target : {"list", "notes"}) {
    SCOPED_TRACE(target);
    StartServer({"--fault", "silent", "--fault-on", target});
    TfrmMain& form = CreateWindowLoading();
    form.ShowForm();
    if (std::string(target) == "notes") {
      ASSERT_TRUE(QTest::qWaitFor([&] { return form.CatalogueLoaded(); }, 20000));
      Soon([&] { ClickClose(); });
      Choose(1);
    } else {
      Soon([&] { ClickClose(); });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.CatalogueLoaded(); }, 20000));
    EXPECT_TRUE(form.IsClosed());
    EXPECT_TRUE(boxes_.shown.empty());
  }
}

TEST_F(WindowTest, ChoosingAVersionShowsItsReleaseNotes) {
  for (const QStringList& arguments : {QStringList{}, QStringList{"--utf8"}}) {
    StartServer(arguments);
    TfrmMain& form = CreateWindow();
    Choose(1);
    EXPECT_EQ(server_->Requests(), (std::vector<std::string>{"GET /Tavrel/ver.php?ver=all",
                                                             "GET /Tavrel/ver.php?ver=101"}));
    EXPECT_EQ(form.meoVer->Text(), u"版本 v1.01\r\n第二行\r\n第三行");
    EXPECT_TRUE(boxes_.shown.empty());

    Choose(0);
    EXPECT_EQ(form.meoVer->Text(), u"") << "the placeholder clears the notes";
    EXPECT_EQ(server_->Requests().size(), 2u) << "and asks nothing";
  }
}

TEST_F(WindowTest, UnreadableReleaseNotesLeaveTheMemoEmptyWithAMessage) {
  struct Case {
    const char* name;
    std::optional<std::string> reply;  // none: the server has no such version (404)
    const char* reason;
  };
  const Case cases[] = {
      {"empty array", "[]", "服务器没有这个版本的说明"},
      {"empty object", "[{}]", "服务器回复中缺少 Ver_Text"},
      {"not json", "Database error", "服务器的回复不是版本说明"},
      {"missing", std::nullopt, "服务器上没有这个版本的说明 (HTTP/1.1 404 Not Found)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_.WriteReply("all", R"([{"Ver_Number":"102"}])");
    QFile::remove(scratch_.Catalogue() + "/ver/102.json");
    if (c.reply) scratch_.WriteReply("102", *c.reply);
    StartServer();
    TfrmMain& form = CreateWindow();
    form.meoVer->SetText(u"old notes");
    boxes_.shown.clear();
    Choose(1);
    EXPECT_EQ(form.meoVer->Text(), u"");
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].caption, u"提示");
    EXPECT_EQ(boxes_.shown[0].flags, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(Narrow(boxes_.shown[0].text),
              std::string("无法读取版本说明: ") + c.reason + LogMention());
    EXPECT_TRUE(form.cmbVer->Enabled());
    EXPECT_TRUE(form.btnDownload->Enabled());
  }
}

TEST_F(WindowTest, ReleaseNotesThatDoNotComeTimeOutWithAMessage) {
  SetTimeLimits(300, 300);
  StartServer({"--fault", "silent", "--fault-on", "notes"});
  TfrmMain& form = CreateWindow();
  std::u16string whileWaiting;
  Soon([&] { whileWaiting = form.meoVer->Text(); });
  Choose(1);
  EXPECT_EQ(whileWaiting, u"正在读取版本说明...") << "the box is not left blank meanwhile";
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(Narrow(BoxTexts()[0]),
            "无法读取版本说明: 服务器没有及时响应: 等待了 1 秒, 仍未收到数据" + LogMention());
  EXPECT_EQ(form.meoVer->Text(), u"");
  EXPECT_TRUE(form.cmbVer->Enabled());
}

// ---- download ----

TEST_F(WindowTest, DownloadNeedsAChosenVersion) {
  StartServer();
  TfrmMain& form = CreateWindow();
  form.ShowForm();
  boxes_.shown.clear();
  ClickDownload();
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, u"请先选定要下载的版本号再点此按钮.");
  EXPECT_EQ(boxes_.shown[0].flags, MB_OK | MB_ICONINFORMATION);
  EXPECT_TRUE(form.cmbVer->Focused());
  EXPECT_TRUE(form.btnDownload->Enabled());
}

// Nothing can be chosen from a list that did not load: the button offers to load it again, and
// on Yes the list is filled as at the start.
TEST_F(WindowTest, AfterAFailedCatalogueTheButtonLoadsItAgain) {
  StartServer({"--fault", "missing", "--fault-on", "list"});
  TfrmMain& form = CreateWindow();
  ASSERT_EQ(form.cmbVer->ItemIndex(), -1);
  StartServer();  // the list can be had now
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "yes" : "no");
    boxes_.shown.clear();
    boxes_.answers = {answer};
    ClickDownload();
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, u"版本列表没有读取成功, 是否重新读取?");
    EXPECT_EQ(boxes_.shown[0].flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  }
  EXPECT_EQ(server_->Requests(), std::vector<std::string>{"GET /Tavrel/ver.php?ver=all"})
      << "asked once, on Yes";
  EXPECT_EQ(form.cmbVer->Items(),
            (std::vector<std::u16string>{u"--请选择--", u"v1.01", u"v12.03"}));
  EXPECT_EQ(form.cmbVer->ItemIndex(), 0);
  EXPECT_EQ(form.meoVer->Text(), u"");
  EXPECT_TRUE(form.btnDownload->Enabled());

  boxes_.shown.clear();
  ClickDownload();
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"请先选定要下载的版本号再点此按钮."})
      << "a list that loaded asks for a choice again";
}

TEST_F(WindowTest, AnsweringNoToTheConfirmationChangesNothing) {
  StartServer();
  TfrmMain& form = CreateWindow();
  form.cmbVer->SetItemIndex(1);
  boxes_.answers = {IDNO};
  ClickDownload();
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, kConfirm101);
  EXPECT_EQ(boxes_.shown[0].caption, u"提示");
  EXPECT_EQ(boxes_.shown[0].flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  EXPECT_TRUE(form.btnDownload->Enabled());
  EXPECT_FALSE(form.Busy());
  EXPECT_FALSE(form.pnlDown->Visible());
  EXPECT_TRUE(DownloadRequests().empty());
  EXPECT_FALSE(Exists(scratch_.Drive('d') + "/ZORA30"));
}

TEST_F(WindowTest, FreshDownloadIsSavedWholeStartedAndTheWindowCloses) {
  QByteArray setup(100000, '\0');
  for (int i = 0; i < setup.size(); ++i) setup[i] = static_cast<char>(i * 7);
  scratch_.WriteSetup("TavrelClient101.exe", setup);
  StartServer();
  TfrmMain& form = CreateWindow();
  form.ShowForm();
  form.cmbVer->SetItemIndex(1);
  std::vector<int> positions;
  auto pumpingWork = form.NetHTTP->OnWork;
  form.NetHTTP->OnWork = [&](net::TNetComponent* sender, net::TWorkMode mode, int32_t count) {
    pumpingWork(sender, mode, count);
    positions.push_back(form.ProgressBar1->Position());
  };
  boxes_.answers = {IDYES, IDYES};
  ClickDownload();

  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{kConfirm101, u"该文件已下载完毕,是否安装?"}));
  EXPECT_EQ(ReadFile(InstallPath('d')), setup);
  EXPECT_FALSE(Exists(PartialFileName(InstallPath('d'))));
  EXPECT_EQ(shell_.opened, std::vector<std::string>{InstallPath('d')});
  EXPECT_TRUE(form.IsClosed());
  EXPECT_FALSE(form.Busy());
  EXPECT_EQ(DownloadRequests(),
            std::vector<std::string>{"GET /Download/Client/TavrelClient101.exe"});
  EXPECT_EQ(form.ProgressBar1->Max(), 100000) << "the announced length is the bar's range";
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.back(), 100000);
}

TEST_F(WindowTest, DecliningTheInstallKeepsTheFileAndTheWindow) {
  struct Case {
    const char* fault;
    int progressMax;
  };
  // Without an announced length the bar ends full at the size received.
  for (const Case c : {Case{"none", 5000}, Case{"chunked", 5000}, Case{"no-length", 5000}}) {
    SCOPED_TRACE(c.fault);
    scratch_.WriteSetup("TavrelClient101.exe", QByteArray(5000, 's'));
    QFile::remove(QString::fromStdString(InstallPath('d')));
    StartServer({"--fault", c.fault});
    TfrmMain& form = CreateWindow();
    form.cmbVer->SetItemIndex(1);
    boxes_.answers = {IDYES, IDNO};
    ClickDownload();
    EXPECT_EQ(ReadFile(InstallPath('d')), QByteArray(5000, 's'));
    EXPECT_TRUE(shell_.opened.empty());
    EXPECT_FALSE(form.IsClosed());
    EXPECT_TRUE(form.btnDownload->Enabled());
    EXPECT_FALSE(form.Busy());
    EXPECT_TRUE(form.pnlDown->Visible());
    EXPECT_EQ(form.ProgressBar1->Max(), c.progressMax);
    EXPECT_EQ(form.ProgressBar1->Position(), form.ProgressBar1->Max());
  }
}

// When nothing on the system opens the setup program, the user learns where it was saved and
// gets its folder, instead of a window that closes as if it had started.
TEST_F(WindowTest, SetupProgramThatCannotBeOpenedIsShownInItsFolder) {
  for (bool alreadyThere : {false, true}) {
    SCOPED_TRACE(alreadyThere ? "existing file" : "fresh download");
    scratch_.WriteSetup("TavrelClient101.exe", "setup");
    StartServer();
    TfrmMain& form = CreateWindow();
    form.cmbVer->SetItemIndex(1);
    shell_.opens = false;
    shell_.opened.clear();
    boxes_.shown.clear();
    // Fresh: download, install. Existing: download, do not download again.
    boxes_.answers = alreadyThere ? std::deque<int>{IDYES, IDNO} : std::deque<int>{IDYES, IDYES};
    ClickDownload();
    const std::string folder = scratch_.Drive('d') + "/ZORA30/";
    EXPECT_EQ(shell_.opened, (std::vector<std::string>{InstallPath('d'), folder}));
    ASSERT_EQ(boxes_.shown.size(), 3u);
    EXPECT_EQ(Narrow(boxes_.shown[2].text), "系统无法启动安装程序. 文件已保存在:\r\n" +
                                                InstallPath('d') + "\r\n请在打开的文件夹中运行它.");
    EXPECT_TRUE(form.IsClosed());
  }
}

TEST_F(WindowTest, WithoutDriveDTheFileGoesToDriveC) {
  drives_.RemoveDrive('d');
  scratch_.WriteSetup("TavrelClient101.exe", "setup");
  StartServer();
  TfrmMain& form = CreateWindow();
  form.cmbVer->SetItemIndex(1);
  boxes_.answers = {IDYES, IDNO};
  ClickDownload();
  EXPECT_EQ(ReadFile(InstallPath('c')), QByteArray("setup"));
}

TEST_F(WindowTest, ExistingFileIsStartedWithoutARequest) {
  QDir().mkpath(QString::fromStdString(scratch_.Drive('d') + "/ZORA30"));
  QFile existing(QString::fromStdString(InstallPath('d')));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("already here");
  existing.close();
  StartServer();
  TfrmMain& form = CreateWindow();
  form.cmbVer->SetItemIndex(1);
  boxes_.answers = {IDYES, IDNO};
  ClickDownload();

  EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{kConfirm101, u"该文件已存在,是否重新下载?"}));
  EXPECT_EQ(shell_.opened, std::vector<std::string>{InstallPath('d')});
  EXPECT_TRUE(form.IsClosed());
  EXPECT_FALSE(form.Busy());
  EXPECT_FALSE(form.btnDownload->Enabled()) << "the window closes with the button disabled";
  EXPECT_TRUE(DownloadRequests().empty());
  EXPECT_EQ(ReadFile(InstallPath('d')), QByteArray("already here"));
}

TEST_F(WindowTest, FailedDownloadsSayWhyAndWriteNothing) {
  struct Case {
    const char* name;
    QStringList serverArguments;
    bool stopServer;
    std::string message;
  };
  const std::string timedOut = "下载失败: 服务器没有及时响应: 等待了 1 秒, 仍未收到数据";
  const std::string retried = " 已自动重试 5 次.";
  const Case cases[] = {
      {"missing on the server",
       {"--fault", "missing"},
       false,
       "下载失败: 服务器上没有这个版本的安装程序 (HTTP/1.1 404 Not Found)"},
      {"server gone", {}, true, "下载失败: 无法连接到服务器: 服务器拒绝了连接"},
      {"short body",
       {"--fault", "close-early"},
       false,
       "下载未完成: 服务器在传送途中断开了连接, 只收到 58.6 KB (共 117.2 KB). 没有保存任何文件." +
           retried},
      {"cut on every attempt",
       {"--fault", "cut-every-time", "--cut-after", "1000"},
       false,
       "下载未完成: 服务器在传送途中断开了连接, 只收到 5.9 KB (共 117.2 KB). 没有保存任何文件." +
           retried + " 已收到的 5.9 KB 已保留, 下次下载这个版本时将接着下载."},
      // The chunks arrive whole; only the announced length shows that the body is short.
      {"chunked, announcing twice the length",
       {"--fault", "chunked-long-length"},
       false,
       "下载未完成: 服务器在传送途中断开了连接, 只收到 117.2 KB (共 234.4 KB). 没有保存任何文件."},
      {"silent", {"--fault", "silent"}, false, timedOut + retried},
      {"stalls mid-body", {"--fault", "stall"}, false, timedOut + retried},
      {"empty reply",
       {"--fault", "empty"},
       false,
       "下载失败: 服务器发来的安装程序是空的 (0 字节), 没有保存."},
      {"huge announced length",
       {"--fault", "huge-length"},
       false,
       "下载失败: 服务器声明的文件大小 1024.00 GB 超出了安装程序的上限 2.00 GB."},
  };
  SetTimeLimits(300, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_.WriteSetup("TavrelClient101.exe", QByteArray(120000, 'z'));
    StartServer(c.serverArguments);
    for (char drive : {'c', 'd'}) {
      const QString folder = QString::fromStdString(scratch_.Drive(drive) + "/ZORA30");
      QDir(folder).removeRecursively();
      QFile::remove(folder);
    }
    TfrmMain& form = CreateWindow();
    form.cmbVer->SetItemIndex(1);
    if (c.stopServer) server_->Stop();
    boxes_.shown.clear();
    boxes_.answers = {IDYES, IDYES};
    ClickDownload();

    ASSERT_EQ(boxes_.shown.size(), 2u);
    const lumora::testing::ShownBox& error = boxes_.shown[1];
    EXPECT_EQ(error.caption, u"提示");
    EXPECT_EQ(error.flags, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(Narrow(error.text), c.message + LogMention());
    EXPECT_NE(LogText().find("download failed: " + c.message + " ("), std::string::npos)
        << LogText();
    for (char drive : {'c', 'd'}) {
      EXPECT_FALSE(Exists(InstallPath(drive)));
      EXPECT_FALSE(Exists(PartialFileName(InstallPath(drive))));
    }
    EXPECT_TRUE(shell_.opened.empty());
    EXPECT_TRUE(form.btnDownload->Enabled());
    EXPECT_TRUE(form.cmbVer->Enabled());
    EXPECT_FALSE(form.Busy());
    EXPECT_FALSE(form.IsClosed());
    EXPECT_TRUE(form.pnlDown->Visible()) << "the progress frame stays";
    EXPECT_EQ(form.ProgressBar1->Position(), form.ProgressBar1->Min()) << "never a full bar";
    EXPECT_EQ(form.ProgressBar1->Style(), TProgressBarStyle::pbstNormal) << "nor a busy one";
    EXPECT_EQ(form.lblProgress->Caption(), u"下载未完成");
  }
}

// A download whose connection drops is asked for again at once; the rest is continued where the
// server can send it for the same file, else the file comes again whole. Either way the saved
// file is the server's file byte for byte.
TEST_F(WindowTest, DroppedDownloadIsRetriedAndSavedWhole) {
  struct Case {
    const char* fault;
    std::vector<std::string> ranges;  // the Range of each request the server saw
    bool changed;                     // the server's file changed after the first request
    std::vector<int> heldInPauses;    // the bar's position in each pause
  };
  constexpr int kSize = 120000;
  QByteArray file(kSize, 0);
  for (int i = 0; i < kSize; ++i) file[i] = static_cast<char>(i * 7 % 251);
  QByteArray changedFile = file;
  std::reverse(changedFile.begin(), changedFile.end());
  scratch_.WriteSetup("TavrelClient101.exe", file);
  const Case cases[] = {
      {"cut-every-time",
       {"", "bytes=30000-", "bytes=60000-", "bytes=90000-"},
       false,
       {30000, 60000, 90000}},
      {"ignore-range", {"", "bytes=30000-"}, false, {30000}},
      {"change-between", {"", "bytes=30000-"}, true, {30000}},
      {"range-416", {"", "bytes=30000-", ""}, false, {30000, 0}},
  };
  // Pauses long enough for a timer of the test to see each of them.
  setenv("LUMORA_RETRY_PAUSE_MS", "40", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    QFile::remove(QString::fromStdString(InstallPath('d')));
    StartServer({"--fault", c.fault, "--cut-after", "30000"});
    TfrmMain& form = CreateWindow();
    form.cmbVer->SetItemIndex(1);
    std::vector<std::u16string> retryTexts;
    std::vector<int> heldInPauses;
    QTimer inPauses;
    QObject::connect(&inPauses, &QTimer::timeout, [&] {
      const std::u16string text = form.lblProgress->Caption();
      if (text.rfind(u"连接中断", 0) != 0 || (!retryTexts.empty() && retryTexts.back() == text)) {
        return;
      }
      retryTexts.push_back(text);
      heldInPauses.push_back(form.ProgressBar1->Position());
    });
    inPauses.start(1);
    boxes_.shown.clear();
    boxes_.answers = {IDYES, IDNO};
    ClickDownload();

    EXPECT_EQ(ReadFile(InstallPath('d')), c.changed ? changedFile : file);
    EXPECT_EQ(server_->DownloadRanges(), c.ranges);
    ASSERT_FALSE(retryTexts.empty());
    EXPECT_EQ(retryTexts.front(), u"连接中断, 正在重试 (1/5)…");
    EXPECT_EQ(retryTexts.size(), c.ranges.size() - 1);
    EXPECT_EQ(heldInPauses, c.heldInPauses) << "the bar keeps the bytes held";
    EXPECT_EQ(BoxTexts().back(), u"该文件已下载完毕,是否安装?");
    EXPECT_EQ(form.lblProgress->Caption(), u"下载完成, 共 117.2 KB");

    // The log tells each request, each retry and why, the check and the file saved.
    const std::string log = LogText();
    const std::string get =
        "GET http://" + server_->Host() + "/Download/Client/TavrelClient101.exe";
    EXPECT_NE(log.find(get + ": HTTP/1.1 200 OK, 30000 bytes in "), std::string::npos) << log;
    EXPECT_NE(log.find("retry 1 of 5 after 40 ms: connection dropped (Connection Closed"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(get + " from byte 30000: HTTP/1.1 "), std::string::npos) << log;
    EXPECT_NE(log.find("check: 120000 bytes received of 120000 announced\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("saved " + InstallPath('d') + "\n"), std::string::npos) << log;
    QFile::remove(QString::fromStdString(LogPath()));
  }
}

// Credentials in the server's address reach neither the log nor a box.
TEST_F(WindowTest, LogHoldsNoSecret) {
  scratch_.WriteSetup("TavrelClient101.exe", QByteArray(120000, 's'));
  StartServer({"--fault", "cut-every-time", "--cut-after", "1000"});
  setenv("LUMORA_CATALOGUE_HOST", ("user:s3cret@" + server_->Host()).c_str(), 1);
  TfrmMain& form = CreateWindow();
  form.cmbVer->SetItemIndex(1);
  boxes_.answers = {IDYES, IDOK};
  ClickDownload();

  const std::string log = LogText();
  EXPECT_NE(log.find("GET http://" + server_->Host() + "/Tavrel/ver.php?ver=all: "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("retry 5 of 5"), std::string::npos) << log;
  EXPECT_NE(log.find("download failed: "), std::string::npos) << log;
  for (const char* secret : {"s3cret", "user:", "Authorization", "Cookie"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
    for (const std::u16string& text : BoxTexts()) {
      EXPECT_EQ(Narrow(text).find(secret), std::string::npos) << secret;
    }
  }
}

// A real proxy named by http_proxy ("<-loopback>" sends the loopback catalogue server through
// it) that lets one user in. Its login box is answered by the automation hooks: the first
// request of the run asks, a right answer is sent with every later request without asking
// again, and three refused answers or a cancel leave a message that names the log. no_proxy
// that names the server keeps the proxy out of it. Nothing secret reaches the log.
TEST_F(WindowTest, ProxyLoginBoxIsAnsweredThroughTheAutomationHooks) {
  struct Case {
    const char* name;
    std::string noProxy;
    std::string answers;  // LUMORA_AUTO_PROXY_LOGIN
    int boxes;
    std::string memo;  // after the catalogue load; empty when it loaded
  };
  const std::string refused =
      "无法读取版本列表: 代理服务器没有接受所给的用户名和密码 (已试 3 次), 无法连接到服务器.";
  const std::string cancelled = "无法读取版本列表: 没有登录代理服务器 (已取消), 无法连接到服务器.";
  const Case cases[] = {
      {"right answer", "<-loopback>", "pat:s3cret", 1, ""},
      {"refused, then right", "<-loopback>", "pat:wrong,pat:s3cret", 2, ""},
      {"refused three times", "<-loopback>", "pat:a,pat:b,pat:c", 3, refused + LogMention()},
      {"cancel", "<-loopback>", "cancel", 1, cancelled + LogMention()},
      // A box here would be cancelled, and the list would not load.
      {"no_proxy names the server", "<-loopback>,127.0.0.1", "cancel", 0, ""},
  };
  scratch_.WriteSetup("TavrelClient101.exe", QByteArray(200000, 'x'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lumora::test::TinyproxyPeer proxy("pat", "s3cret");
    ASSERT_EQ(proxy.Problem(), "");
    StartServer();
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.Port())).c_str(), 1);
    setenv("no_proxy", c.noProxy.c_str(), 1);
    setenv("LUMORA_AUTO_PROXY_LOGIN", c.answers.c_str(), 1);
    Automation automation(Application::Instance());
    TfrmMain& form = CreateWindowLoading();
    automation.Attach(form);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.CatalogueLoaded(); }, 30000));
    const auto asked = [&] {
      const std::string log = LogText();
      size_t count = 0;
      for (size_t at = log.find("asks for a login"); at != std::string::npos;
           at = log.find("asks for a login", at + 1)) {
        ++count;
      }
      return static_cast<int>(count);
    };
    EXPECT_EQ(asked(), c.boxes);
    EXPECT_EQ(Narrow(form.meoVer->Text()), c.memo);
    if (c.memo.empty()) {
      form.cmbVer->SetItemIndex(1);
      boxes_.answers = {IDYES, IDNO};
      ClickDownload();
      EXPECT_EQ(ReadFile(InstallPath('d')), QByteArray(200000, 'x'));
      EXPECT_EQ(asked(), c.boxes) << "the answer is kept for the run";
      EXPECT_NE(LogText().find("GET http://" + server_->Host() +
                               "/Download/Client/TavrelClient101.exe: HTTP/1.1 200 OK"),
                std::string::npos)
          << LogText();
    }
    const std::string log = LogText();
    EXPECT_NE(log.find("GET http://" + server_->Host() + "/Tavrel/ver.php?ver=all"),
              std::string::npos)
        << log;
    // "cGF0" begins the Base64 of "pat:".
    for (const char* secret : {"s3cret", "wrong", "Authorization", "cGF0"}) {
      EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
    }
    // The posted steps of the automation run before it goes.
    QCoreApplication::processEvents();
    form_.reset();
    boxes_.shown.clear();
    QFile::remove(QString::fromStdString(LogPath()));
    QFile::remove(QString::fromStdString(InstallPath('d')));
    server_.reset();
  }
  for (const char* name : {"http_proxy", "no_proxy", "LUMORA_AUTO_PROXY_LOGIN"}) unsetenv(name);
}

// The user's cancel ends the pause before a retry at once: no further request goes out.
TEST_F(WindowTest, CancelDuringARetryPauseEndsTheDownload) {
  scratch_.WriteSetup("TavrelClient101.exe", QByteArray(120000, 'p'));
  StartServer({"--fault", "cut-every-time", "--cut-after", "30000"});
  setenv("LUMORA_RETRY_PAUSE_MS", "3600000", 1);
  TfrmMain& form = CreateWindow();
  form.cmbVer->SetItemIndex(1);
  QTimer whenPausing;
  QObject::connect(&whenPausing, &QTimer::timeout, [&] {
    if (form.lblProgress->Caption().rfind(u"连接中断", 0) != 0) return;
    whenPausing.stop();
    ClickClose();
  });
  whenPausing.start(5);
  boxes_.answers = {IDYES, IDYES};
  ClickDownload();

  EXPECT_EQ(BoxTexts(),
            (std::vector<std::u16string>{kConfirm101, u"正在下载安装程序, 确定要取消下载吗?"}));
  EXPECT_EQ(DownloadRequests().size(), 1u);
  EXPECT_EQ(form.lblProgress->Caption(), u"已取消下载");
  EXPECT_FALSE(Exists(InstallPath('d')));
  EXPECT_FALSE(form.Busy());
}

// A cancelled download keeps what it received beside the setup program's place; the next run
// asks only for the rest and saves the file whole.
TEST_F(WindowTest, CancelledDownloadContinuesInTheNextRun) {
  constexpr int kSize = 4 * 1024 * 1024;
  QByteArray file(kSize, 0);
  for (int i = 0; i < kSize; ++i) file[i] = static_cast<char>(i % 253);
  scratch_.WriteSetup("TavrelClient101.exe", file);
  StartServer({"--throttle", "2048"});
  const std::string partial = PartialDownloadName(InstallPath('d'));
  {
    TfrmMain& form = CreateWindow();
    form.cmbVer->SetItemIndex(1);
    auto pumpingWork = form.NetHTTP->OnWork;
    form.NetHTTP->OnWork = [&](net::TNetComponent* sender, net::TWorkMode mode, int32_t count) {
      pumpingWork(sender, mode, count);
      if (form.ProgressBar1->Position() >= form.ProgressBar1->Max() / 2) ClickClose();
    };
    boxes_.answers = {IDYES, IDYES};
    ClickDownload();
    EXPECT_EQ(form.lblProgress->Caption(), u"已取消下载");
  }
  const QByteArray kept = ReadFile(partial);
  ASSERT_GE(kept.size(), kSize / 2);
  ASSERT_LT(kept.size(), kSize);
  EXPECT_EQ(kept, file.left(kept.size()));
  EXPECT_FALSE(Exists(InstallPath('d'))) << "never under the setup program's own name";

  boxes_.shown.clear();
  TfrmMain& again = CreateWindow();
  again.cmbVer->SetItemIndex(1);
  boxes_.answers = {IDYES, IDNO};
  ClickDownload();

  EXPECT_EQ(server_->DownloadRanges(),
            (std::vector<std::string>{"", "bytes=" + std::to_string(kept.size()) + "-"}));
  EXPECT_EQ(ReadFile(InstallPath('d')), file);
  EXPECT_FALSE(Exists(partial));
  EXPECT_FALSE(Exists(partial + ".info"));
  EXPECT_NE(LogText().find("continuing " + partial + ": " + std::to_string(kept.size()) +
                           " of 4194304 bytes kept"),
            std::string::npos)
      << LogText();
}

// What an earlier run kept is continued only for the same URL and file; anything else is
// dropped and the file comes whole.
TEST_F(WindowTest, PartialThatDoesNotMatchIsDiscarded) {
  struct Case {
    const char* name;
    std::string note;  // with $URL for the download's URL
    int keptBytes;
    std::vector<std::string> ranges;
  };
  constexpr int kSize = 100000;
  const QByteArray file(kSize, 'w');
  scratch_.WriteSetup("TavrelClient101.exe", file);
  StartServer();
  const std::string url = "http://" + server_->Host() + "/Download/Client/TavrelClient101.exe";
  const Case cases[] = {
      {"another URL", "url=http://elsewhere/a.exe\nvalidator=\"x\"\ntotal=100000\n", 50000, {""}},
      {"unreadable note", "garbage", 50000, {""}},
      {"no shorter than the file",
       "url=" + url + "\nvalidator=\"x\"\ntotal=100000\n",
       100000,
       {""}},
      // The server sees that its file is another one and sends it whole.
      {"changed on the server",
       "url=" + url + "\nvalidator=\"x\"\ntotal=100000\n",
       50000,
       {"bytes=50000-"}},
  };
  const std::string partial = PartialDownloadName(InstallPath('d'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir().mkpath(QString::fromStdString(scratch_.Drive('d') + "/ZORA30"));
    QFile::remove(QString::fromStdString(InstallPath('d')));
    QFile data(QString::fromStdString(partial));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    data.write(QByteArray(c.keptBytes, 'o'));
    data.close();
    QFile note(QString::fromStdString(partial + ".info"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write(c.note.c_str());
    note.close();
    const size_t earlier = server_->DownloadRanges().size();
    TfrmMain& form = CreateWindow();
    form.cmbVer->SetItemIndex(1);
    boxes_.answers = {IDYES, IDNO};
    ClickDownload();

    const std::vector<std::string> ranges = server_->DownloadRanges();
    EXPECT_EQ(std::vector<std::string>(ranges.begin() + earlier, ranges.end()), c.ranges);
    EXPECT_EQ(ReadFile(InstallPath('d')), file);
    EXPECT_FALSE(Exists(partial));
    EXPECT_FALSE(Exists(partial + ".info"));
  }
}

// ---- installation folder and room, found before anything is fetched ----

// Each folder is tried in turn before the request: one that cannot be created, or takes no new
// files, gives way to the next; with none left the message names each folder's cause and
// nothing is fetched.
TEST_F(WindowTest, InstallFolderIsCheckedBeforeTheRequest) {
  enum Drive { kUsable, kBlockedByFile, kReadOnly, kMissing };
  struct Case {
    const char* name;
    Drive d;
    Drive c;
    char savedOn;  // 0: nothing is saved, the message is shown
    std::string message;
  };
  const std::string d = scratch_.Drive('d') + "/ZORA30/";
  const std::string c = scratch_.Drive('c') + "/ZORA30/";
  const std::string fileInTheWay = ": 无法创建这个文件夹 (File exists)";
  const Case cases[] = {
      {"d usable", kUsable, kBlockedByFile, 'd', ""},
      {"d blocked by a file", kBlockedByFile, kUsable, 'c', ""},
      {"d read-only", kReadOnly, kUsable, 'c', ""},
      {"both blocked", kBlockedByFile, kBlockedByFile, 0,
       "无法使用安装目录:\r\n" + d + fileInTheWay + "\r\n" + c + fileInTheWay +
           "\r\n没有下载任何文件."},
      {"d read-only, c blocked", kReadOnly, kBlockedByFile, 0,
       "无法使用安装目录:\r\n" + d + ": 不能在这个文件夹中创建文件 (Read-only file system)\r\n" +
           c + fileInTheWay + "\r\n没有下载任何文件."},
      {"no drive d, c blocked", kMissing, kBlockedByFile, 0,
       "无法使用安装目录:\r\nd:\\ZORA30\\: 没有这个驱动器\r\n" + c + fileInTheWay +
           "\r\n没有下载任何文件."},
  };
  scratch_.WriteSetup("TavrelClient101.exe", "setup");
  StartServer();
  std::string notMounted;
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    std::optional<lumora::testing::SmallVolume> readOnly;
    for (auto [letter, state] : {std::pair{'d', t.d}, std::pair{'c', t.c}}) {
      const QString folder = QString::fromStdString(scratch_.Drive(letter) + "/ZORA30");
      QDir(folder).removeRecursively();
      QFile::remove(folder);
      drives_.SetDrive(letter, scratch_.Drive(letter));
      if (state == kMissing) drives_.RemoveDrive(letter);
      if (state == kBlockedByFile) {
        ASSERT_TRUE(QFile(folder).open(QIODevice::WriteOnly));
      }
      if (state == kReadOnly) {
        readOnly.emplace(scratch_.Drive(letter), 1 << 20);
        if (!readOnly->Ready()) break;
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(readOnly->MakeReadOnly());
      }
    }
    if (readOnly && !readOnly->Ready()) {
      notMounted = readOnly->Failure();
      continue;
    }
    TfrmMain& form = CreateWindow();
    form.cmbVer->SetItemIndex(1);
    const std::size_t requestsBefore = DownloadRequests().size();
    boxes_.shown.clear();
    boxes_.answers = {IDYES, IDNO};
    ClickDownload();
    if (t.savedOn != 0) {
      EXPECT_EQ(BoxTexts(),
                (std::vector<std::u16string>{kConfirm101, u"该文件已下载完毕,是否安装?"}));
      EXPECT_EQ(ReadFile(InstallPath(t.savedOn)), QByteArray("setup"));
      QFile::remove(QString::fromStdString(InstallPath(t.savedOn)));
    } else {
      ASSERT_EQ(boxes_.shown.size(), 2u);
      EXPECT_EQ(Narrow(boxes_.shown[1].text), t.message + LogMention());
      EXPECT_EQ(DownloadRequests().size(), requestsBefore) << "nothing is fetched";
      EXPECT_FALSE(form.pnlDown->Visible());
      EXPECT_TRUE(form.btnDownload->Enabled());
      EXPECT_FALSE(form.Busy());
    }
  }
  if (!notMounted.empty()) GTEST_SKIP() << "read-only cases not run: " << notMounted;
}

// A volume without room is found as soon as the setup program's size is known: from the
// catalogue, before the request; from the reply's length, before the body is fetched; else when
// the write fails. Each time the message gives the room needed and the room free, and nothing
// is left on the volume.
TEST_F(WindowTest, VolumeWithoutRoomSaysSoWithTheRoomNeededAndFree) {
  lumora::testing::SmallVolume volume(scratch_.Drive('d'), 64 * 1024);
  if (!volume.Ready()) GTEST_SKIP() << volume.Failure();
  enum SizeKnown { kFromCatalogue, kFromReply, kAfterBody };
  struct Case {
    const char* name;
    SizeKnown known;
    const char* catalogue;
    const char* fault;
  };
  const Case cases[] = {
      {"catalogue", kFromCatalogue, R"([{"Ver_Number":"101","Ver_Size":"300000"}])", "none"},
      {"reply length", kFromReply, kCatalogue, "none"},
      {"chunked", kAfterBody, kCatalogue, "chunked"},
  };
  constexpr int kSize = 300000;
  scratch_.WriteSetup("TavrelClient101.exe", QByteArray(kSize, 'f'));
  const std::string folder = scratch_.Drive('d') + "/ZORA30/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_.WriteReply("all", c.catalogue);
    StartServer({"--fault", c.fault});
    TfrmMain& form = CreateWindow();
    form.cmbVer->SetItemIndex(1);
    std::int32_t largestCount = 0;
    auto pumpingWork = form.NetHTTP->OnWork;
    form.NetHTTP->OnWork = [&](net::TNetComponent* sender, net::TWorkMode mode, int32_t count) {
      if (mode == net::wmRead) largestCount = std::max(largestCount, count);
      pumpingWork(sender, mode, count);
    };
    boxes_.shown.clear();
    boxes_.answers = {IDYES};
    ClickDownload();
    ASSERT_EQ(boxes_.shown.size(), 2u);
    EXPECT_EQ(Narrow(boxes_.shown[1].text),
              "磁盘空间不足: 安装程序需要 293.0 KB, 文件夹 \"" + folder +
                  "\" 所在的磁盘只有 64.0 KB 可用. 没有保存任何文件." + LogMention());
    if (c.known == kFromCatalogue) {
      EXPECT_TRUE(DownloadRequests().empty()) << "nothing is asked for";
    }
    if (c.known == kFromReply) {
      EXPECT_LT(largestCount, kSize) << "the body is not fetched for nothing";
    }
    EXPECT_TRUE(QDir(QString::fromStdString(folder))
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_TRUE(form.btnDownload->Enabled());
    form.Close();
  }
}

// Yes to "download again?" keeps the file there until a whole new one replaces it.
TEST_F(WindowTest, DownloadingAgainKeepsTheOldFileUntilTheNewOneIsWhole) {
  struct Case {
    const char* fault;
    QByteArray expected;
  };
  const QByteArray oldFile("the working setup program");
  const QByteArray newFile(70000, 'n');
  scratch_.WriteSetup("TavrelClient101.exe", newFile);
  for (const Case& c :
       {Case{"close-early", oldFile}, Case{"empty", oldFile}, Case{"none", newFile}}) {
    SCOPED_TRACE(c.fault);
    QDir().mkpath(QString::fromStdString(scratch_.Drive('d') + "/ZORA30"));
    QFile existing(QString::fromStdString(InstallPath('d')));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write(oldFile);
    existing.close();
    StartServer({"--fault", c.fault});
    TfrmMain& form = CreateWindow();
    form.cmbVer->SetItemIndex(1);
    boxes_.shown.clear();
    boxes_.answers = {IDYES, IDYES, IDNO};  // download, download again, (install: no)
    ClickDownload();
    EXPECT_EQ(boxes_.shown.at(1).text, u"该文件已存在,是否重新下载?");
    EXPECT_EQ(ReadFile(InstallPath('d')), c.expected);
    EXPECT_FALSE(Exists(PartialFileName(InstallPath('d'))));
  }
}

// The bar counts the body of a successful reply only, across all its chunks; without a length
// it is busy until the end.
TEST_F(WindowTest, ProgressBarCountsTheWholeBodyAndNothingElse) {
  struct Case {
    const char* fault;
    bool lengthKnown;
  };
  constexpr int kSize = 300000;
  scratch_.WriteSetup("TavrelClient101.exe", QByteArray(kSize, 'c'));
  for (const Case c : {Case{"none", true}, Case{"chunked", false}, Case{"no-length", false}}) {
    SCOPED_TRACE(c.fault);
    QFile::remove(QString::fromStdString(InstallPath('d')));
    StartServer({"--fault", c.fault});
    TfrmMain& form = CreateWindow();
    form.cmbVer->SetItemIndex(1);
    std::vector<int> positions;
    std::vector<bool> listEnabled;
    bool alwaysBusyBar = true;
    auto pumpingWork = form.NetHTTP->OnWork;
    form.NetHTTP->OnWork = [&](net::TNetComponent* sender, net::TWorkMode mode, int32_t count) {
      pumpingWork(sender, mode, count);
      positions.push_back(form.ProgressBar1->Position());
      listEnabled.push_back(form.cmbVer->Enabled() || form.btnDownload->Enabled());
      alwaysBusyBar = alwaysBusyBar && form.ProgressBar1->Style() == TProgressBarStyle::pbstMarquee;
    };
    boxes_.answers = {IDYES, IDNO};
    ClickDownload();
    ASSERT_EQ(ReadFile(InstallPath('d')).size(), kSize);
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(listEnabled, std::vector<bool>(listEnabled.size(), false))
        << "neither the list nor the button can be used during the download";
    if (c.lengthKnown) {
      EXPECT_EQ(form.ProgressBar1->Max(), kSize);
      EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
      EXPECT_EQ(positions.back(), kSize);
    } else {
      EXPECT_TRUE(alwaysBusyBar);
    }
    EXPECT_EQ(form.ProgressBar1->Style(), TProgressBarStyle::pbstNormal);
    EXPECT_EQ(form.ProgressBar1->Position(), form.ProgressBar1->Max());
    EXPECT_EQ(form.ProgressBar1->Max(), kSize) << "full at the size received";
    EXPECT_EQ(form.lblProgress->Caption(), u"下载完成, 共 293.0 KB");
  }
}

// The last download's status stays in the frame until another version is picked; then the
// frame goes and the notes are whole again.
TEST_F(WindowTest, ProgressFrameGoesWhenAVersionIsPicked) {
  scratch_.WriteSetup("TavrelClient101.exe", "setup");
  for (const char* fault : {"missing", "none"}) {  // a failure; an install declined
    SCOPED_TRACE(fault);
    QFile::remove(QString::fromStdString(InstallPath('d')));
    StartServer({"--fault", fault});
    TfrmMain& form = CreateWindow();
    form.cmbVer->SetItemIndex(1);
    boxes_.answers = {IDYES, IDNO};
    ClickDownload();
    EXPECT_TRUE(form.pnlDown->Visible()) << "the status stays for the user to read";
    Choose(1);
    EXPECT_FALSE(form.pnlDown->Visible());
    EXPECT_EQ(form.meoVer->Text(), u"版本 v1.01\r\n第二行\r\n第三行");
  }
}

// While the reply is awaited after connecting, the text says the server is awaited; a stall in
// the middle of the body is told after a few seconds without data.
TEST_F(WindowTest, ProgressTextSaysWhatTheDownloadWaitsFor) {
  struct Case {
    const char* fault;
    const char* ending;  // what the bytes received so far are followed by
  };
  const Case cases[] = {
      {"silent", "正在等待服务器回复..."},
      {"stall", " / 117.2 KB, 速度 0 B/s, 已有 5 秒没有收到数据"},
  };
  SetTimeLimits(5000, 30000);
  scratch_.WriteSetup("TavrelClient101.exe", QByteArray(120000, 's'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    StartServer({"--fault", c.fault});
    TfrmMain& form = CreateWindow();
    form.cmbVer->SetItemIndex(1);
    bool seen = false;
    // Cancels the download once the text ends as expected.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      const std::string text = Narrow(form.lblProgress->Caption());
      if (seen || !text.ends_with(c.ending)) return;
      seen = true;
      form.AskToCancelDownload();
    });
    watch.start(20);
    boxes_.answers = {IDYES, IDYES};  // download; cancel
    ClickDownload();
    EXPECT_TRUE(seen) << "last text: " << Narrow(form.lblProgress->Caption());
    EXPECT_EQ(form.lblProgress->Caption(), u"已取消下载");
  }
}

// Beside the bar: bytes received of the total, the speed and the time left.
TEST_F(WindowTest, ProgressTextShowsSpeedAndTimeLeft) {
  constexpr int kSize = 3 * 1024 * 1024;
  scratch_.WriteSetup("TavrelClient101.exe", QByteArray(kSize, 't'));
  StartServer({"--throttle", "2048"});
  TfrmMain& form = CreateWindow();
  form.cmbVer->SetItemIndex(1);
  std::u16string withSpeed;
  auto pumpingWork = form.NetHTTP->OnWork;
  form.NetHTTP->OnWork = [&](net::TNetComponent* sender, net::TWorkMode mode, int32_t count) {
    pumpingWork(sender, mode, count);
    const std::u16string text = form.lblProgress->Caption();
    if (withSpeed.empty() && text.find(u"剩余") != std::u16string::npos) withSpeed = text;
  };
  boxes_.answers = {IDYES, IDNO};
  ClickDownload();
  const std::string text = Narrow(withSpeed);
  EXPECT_EQ(text.rfind("已下载 ", 0), 0u) << text;
  EXPECT_NE(text.find(" / 3.0 MB, 速度 "), std::string::npos) << text;
  EXPECT_NE(text.find("/s, 剩余 "), std::string::npos) << text;
  EXPECT_EQ(ReadFile(InstallPath('d')).size(), kSize);
}

TEST_F(WindowTest, VersionThatIsNoPlainNameIsRefusedBeforeAnythingHappens) {
  scratch_.WriteReply("all", R"([{"Ver_Number":"1/../../evil"},{"Ver_Number":"12:3"}])");
  StartServer();
  TfrmMain& form = CreateWindow();
  for (int item : {1, 2}) {
    form.cmbVer->SetItemIndex(item);
    boxes_.shown.clear();
    boxes_.answers = {IDYES, IDYES, IDYES};
    ClickDownload();
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_NE(Narrow(boxes_.shown[0].text).find("含有不能用于文件名的字符"), std::string::npos);
    EXPECT_TRUE(form.btnDownload->Enabled());
    EXPECT_FALSE(form.pnlDown->Visible());
  }
  EXPECT_TRUE(DownloadRequests().empty());
  EXPECT_FALSE(Exists(scratch_.Drive('d') + "/ZORA30"));
}

// ---- signed catalogue entries ----

// Every entry against the download: a refused one leaves the folder as it was, with the good
// older file in it; nothing is fetched when the entry itself is refused.
TEST_F(WindowTest, SignedEntriesDecideWhatIsSavedAndStarted) {
  const QByteArray good(120000, 'z');
  QByteArray lastByteChanged = good;
  lastByteChanged[lastByteChanged.size() - 1] = 'y';
  const std::string sized = R"("Ver_Size":"120000","Ver_Sha256":")" + kSetupHash + "\"";
  const std::string signedEntry = sized + R"(,"Ver_Sign":")" + kSign101 + "\"";
  std::string changedSignature = kSign101;
  changedSignature[0] = 'E';
  struct Case {
    const char* name;
    std::string members;
    bool withKey;
    QByteArray served;
    std::string refusal;  // empty: saved
    bool fetched;
    QStringList serverArguments = {};
  };
  const std::string damaged = "下载的安装程序已损坏或不是发布者发布的 (";
  const std::string badSignature = "无法下载: 这个版本的发布者签名不正确";
  const Case cases[] = {
      {"signed and whole", signedEntry, true, good, "", true},
      {"body longer", signedEntry, true, good + "z", damaged + "大小不符", true},
      {"body shorter", signedEntry, true, good.left(119999), damaged + "大小不符", true},
      {"body longer without a length",
       signedEntry,
       true,
       good + "z",
       damaged + "服务器发来的数据多于",
       true,
       {"--fault", "no-length"}},
      {"body shorter without a length",
       signedEntry,
       true,
       good.left(119999),
       damaged + "大小不符: 版本目录中为 120000 字节, 收到 119999 字节",
       true,
       {"--fault", "no-length"}},
      {"last byte changed", signedEntry, true, lastByteChanged, damaged + "SHA-256 校验值不符",
       true},
      {"signature changed", sized + R"(,"Ver_Sign":")" + changedSignature + "\"", true, good,
       badSignature, false},
      {"signature of another version", sized + R"(,"Ver_Sign":")" + kSign1203 + "\"", true, good,
       badSignature, false},
      {"unsigned with a key", sized, true, good, "无法下载: 版本目录中这个版本没有发布者的签名",
       false},
      {"unsigned without a key", sized, false, good, "", true},
      {"unsigned without a key, changed", sized, false, lastByteChanged,
       damaged + "SHA-256 校验值不符", true},
      {"neither members nor key", "", false, lastByteChanged, "", true},
      {"malformed size",
       R"("Ver_Size":"12e4","Ver_Sha256":")" + kSetupHash + R"(","Ver_Sign":")" + kSign101 + "\"",
       true, good, "无法下载: 版本目录中这个版本的 \"Ver_Size\" 无效", false},
      {"malformed signature", sized + R"(,"Ver_Sign":")" + kSign101.substr(1) + "\"", true, good,
       "无法下载: 版本目录中这个版本的 \"Ver_Sign\" 无效", false},
  };
  const QByteArray oldFile("the working setup program");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_.WriteReply("all", R"([{"Ver_Number":"101")" +
                                   (c.members.empty() ? "" : "," + c.members) +
                                   R"(},{"Ver_Number":"1203"}])");
    scratch_.WriteSetup("TavrelClient101.exe", c.served);
    QDir().mkpath(QString::fromStdString(scratch_.Drive('d') + "/ZORA30"));
    QFile existing(QString::fromStdString(InstallPath('d')));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write(oldFile);
    existing.close();
    StartServer(c.serverArguments);
    TfrmMain& form = CreateWindow();
    form.SetCatalogueKey(c.withKey ? kPublisherKey : "");
    form.cmbVer->SetItemIndex(1);
    boxes_.shown.clear();
    shell_.opened.clear();
    boxes_.answers = {IDYES, IDYES, IDYES};  // download, download again, install
    ClickDownload();

    ASSERT_EQ(boxes_.shown.size(), 3u);
    const std::string last = Narrow(boxes_.shown[2].text);
    if (c.refusal.empty()) {
      EXPECT_EQ(last, "该文件已下载完毕,是否安装?");
      EXPECT_EQ(ReadFile(InstallPath('d')), c.served);
      EXPECT_EQ(shell_.opened, std::vector<std::string>{InstallPath('d')});
    } else {
      EXPECT_EQ(last.rfind(c.refusal, 0), 0u) << last;
      EXPECT_EQ(ReadFile(InstallPath('d')), oldFile);
      EXPECT_TRUE(shell_.opened.empty());
      EXPECT_FALSE(form.IsClosed());
      EXPECT_TRUE(form.btnDownload->Enabled());
    }
    EXPECT_FALSE(Exists(PartialFileName(InstallPath('d'))));
    EXPECT_EQ(DownloadRequests().size(), c.fetched ? 1u : 0u);
  }
}

// A setup program already in the folder is started instead of a download only when it holds
// against the entry as a download would; otherwise the user may fetch it again.
TEST_F(WindowTest, ExistingFileIsStartedOnlyWhenItHoldsAgainstTheEntry) {
  const QByteArray good(120000, 'z');
  QByteArray lastByteChanged = good;
  lastByteChanged[lastByteChanged.size() - 1] = 'y';
  const std::string sized = R"("Ver_Size":"120000","Ver_Sha256":")" + kSetupHash + "\"";
  const std::string signedEntry = sized + R"(,"Ver_Sign":")" + kSign101 + "\"";
  struct Case {
    const char* name;
    std::string members;
    bool withKey;
    QByteArray existing;
    std::string refusal;  // empty: the existing file is started
    bool downloadAgain = false;
  };
  const std::string notStarted = "文件夹中已有的安装程序没有通过校验, 没有启动它:\r\n";
  const Case cases[] = {
      {"signed and whole", signedEntry, true, good, ""},
      {"nothing published", "", false, lastByteChanged, ""},
      {"last byte changed", sized, false, lastByteChanged,
       notStarted + "下载的安装程序已损坏或不是发布者发布的 (SHA-256 校验值不符)"},
      {"one byte longer", signedEntry, true, good + "z",
       notStarted + "文件已损坏或不是发布者发布的 (大小不符: 版本目录中为 120000 字节, 文件为 "
                    "120001 字节)"},
      {"unsigned with a key", sized, true, good,
       notStarted + "无法下载: 版本目录中这个版本没有发布者的签名"},
      {"changed, then downloaded again", signedEntry, true, lastByteChanged,
       notStarted + "下载的安装程序已损坏或不是发布者发布的 (SHA-256 校验值不符)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_.WriteReply("all", R"([{"Ver_Number":"101")" +
                                   (c.members.empty() ? "" : "," + c.members) +
                                   R"(},{"Ver_Number":"1203"}])");
    scratch_.WriteSetup("TavrelClient101.exe", good);
    QDir().mkpath(QString::fromStdString(scratch_.Drive('d') + "/ZORA30"));
    QFile existing(QString::fromStdString(InstallPath('d')));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write(c.existing);
    existing.close();
    StartServer();
    TfrmMain& form = CreateWindow();
    form.SetCatalogueKey(c.withKey ? kPublisherKey : "");
    form.cmbVer->SetItemIndex(1);
    boxes_.shown.clear();
    shell_.opened.clear();
    // download, not again, then (when refused) again or not, install
    boxes_.answers = {IDYES, IDNO, c.downloadAgain ? IDYES : IDNO, IDYES};
    ClickDownload();

    if (c.refusal.empty()) {
      EXPECT_EQ(boxes_.shown.size(), 2u);
      EXPECT_EQ(shell_.opened, std::vector<std::string>{InstallPath('d')});
      EXPECT_TRUE(form.IsClosed());
      EXPECT_TRUE(DownloadRequests().empty());
      continue;
    }
    ASSERT_GE(boxes_.shown.size(), 3u);
    const std::string refusal = Narrow(boxes_.shown[2].text);
    EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
    EXPECT_NE(refusal.find("是否重新下载?"), std::string::npos) << refusal;
    if (c.downloadAgain) {
      EXPECT_EQ(ReadFile(InstallPath('d')), good);
      EXPECT_EQ(shell_.opened, std::vector<std::string>{InstallPath('d')});
      EXPECT_EQ(DownloadRequests().size(), 1u);
      continue;
    }
    EXPECT_EQ(boxes_.shown.size(), 3u);
    EXPECT_TRUE(shell_.opened.empty());
    EXPECT_EQ(ReadFile(InstallPath('d')), c.existing);
    EXPECT_FALSE(form.IsClosed());
    EXPECT_TRUE(form.btnDownload->Enabled());
    EXPECT_TRUE(DownloadRequests().empty());
  }
}

// The size and hash of an entry cover the whole file however it arrives: continued after drops,
// sent again whole, or continued from what an earlier run kept.
TEST_F(WindowTest, ChecksCoverAResumedFileWhole) {
  struct Case {
    const char* fault;
    int keptBefore;  // bytes an earlier run kept
    std::vector<std::string> ranges;
  };
  // Cuts after more than the check hashes at once, so that a body sent again replaces bytes the
  // check has taken in.
  constexpr int kSize = 3 * 1024 * 1024;
  constexpr int kCut = kSize / 2;
  const std::string tag = "\"300000-old\"";  // the fault modes' tag of a file of kSize bytes
  const std::string at = "bytes=" + std::to_string(kCut) + "-";
  const Case cases[] = {
      {"cut-every-time", 0, {"", at}},
      {"ignore-range", 0, {"", at}},
      {"range-416", 0, {"", at, ""}},
      {"cut-every-time", 1048576, {"bytes=1048576-", "bytes=2621440-"}},
  };
  QByteArray file(kSize, 0);
  for (int i = 0; i < kSize; ++i) file[i] = static_cast<char>(i % 251);
  const std::string hash =
      QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex().toStdString();
  scratch_.WriteReply("all", R"([{"Ver_Number":"101","Ver_Size":")" + std::to_string(kSize) +
                                 R"(","Ver_Sha256":")" + hash + R"("},{"Ver_Number":"1203"}])");
  scratch_.WriteSetup("TavrelClient101.exe", file);
  const std::string partial = PartialDownloadName(InstallPath('d'));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + (c.keptBefore > 0 ? ", kept before" : ""));
    QFile::remove(QString::fromStdString(InstallPath('d')));
    StartServer({"--fault", c.fault, "--cut-after", std::to_string(kCut).c_str()});
    if (c.keptBefore > 0) {
      QDir().mkpath(QString::fromStdString(scratch_.Drive('d') + "/ZORA30"));
      QFile data(QString::fromStdString(partial));
      ASSERT_TRUE(data.open(QIODevice::WriteOnly));
      data.write(file.left(c.keptBefore));
      data.close();
      QFile note(QString::fromStdString(partial + ".info"));
      ASSERT_TRUE(note.open(QIODevice::WriteOnly));
      note.write(("url=http://" + server_->Host() + "/Download/Client/TavrelClient101.exe\n" +
                  "validator=" + tag + "\ntotal=" + std::to_string(kSize) + "\n")
                     .c_str());
      note.close();
    }
    TfrmMain& form = CreateWindow();
    form.SetCatalogueKey("");
    form.cmbVer->SetItemIndex(1);
    boxes_.shown.clear();
    boxes_.answers = {IDYES, IDNO};
    ClickDownload();

    EXPECT_EQ(BoxTexts().back(), u"该文件已下载完毕,是否安装?");
    EXPECT_EQ(ReadFile(InstallPath('d')), file);
    EXPECT_EQ(server_->DownloadRanges(), c.ranges);
    EXPECT_FALSE(Exists(partial));
  }
}

}  // namespace
}  // namespace lumora::app
