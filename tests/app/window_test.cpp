// The main window against a catalogue server on loopback, with message boxes, the shell and the
// drives answered by test doubles.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../platform/gui_application.h"
#include "app/main_form.h"
#include "app/setup_file.h"
#include "app_test_support.h"
#include "http/http_client.h"
#include "platform/application.h"
#include "platform/qt/qt_access.h"
#include "rtl/code_page.h"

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

class WindowTest : public lumora::testing::WithGuiApplication, public ::testing::Test {
 protected:
  void SetUp() override {
    Application& application = Application::Instance();
    application.SetMessageBoxes(&boxes_);
    application.SetShell(&shell_);
    drives_.SetDrive('c', scratch_.Drive('c'));
    drives_.SetDrive('d', scratch_.Drive('d'));
    application.SetDriveMap(&drives_);
    scratch_.WriteReply("all", kCatalogue);
    scratch_.WriteReply("101", kNotes101);
  }

  void TearDown() override {
    form_.reset();
    Application& application = Application::Instance();
    application.SetMessageBoxes(nullptr);
    application.SetShell(nullptr);
    application.SetDriveMap(nullptr);
    application.SetMainForm(nullptr);
    unsetenv("LUMORA_CATALOGUE_HOST");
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

  TfrmMain& CreateWindow() {
    form_ = std::make_unique<TfrmMain>();
    Application::Instance().SetMainForm(form_.get());
    return *form_;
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

  std::vector<std::string> DownloadRequests() {
    std::vector<std::string> downloads;
    for (const auto& request : server_->Requests()) {
      if (request.find("/Download/") != std::string::npos) downloads.push_back(request);
    }
    return downloads;
  }

  lumora::testing::Scratch scratch_;
  lumora::testing::RecordingMessageBoxes boxes_;
  lumora::testing::RecordingShell shell_;
  DriveMap drives_;
  std::unique_ptr<CatalogueServer> server_;
  std::unique_ptr<TfrmMain> form_;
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

TEST_F(WindowTest, TitleStripDragsButTheCloseImageDoesNot) {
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
    int commands;
  };
  for (const Case c : {Case{form.Panel1.get(), 1}, Case{form.Label3.get(), 1},
                       Case{form.Image1.get(), 1}, Case{form.Image2.get(), 0}}) {
    moveCommands = 0;
    QTest::mouseMove(WidgetOf(*c.over), QPoint(3, 3));
    EXPECT_EQ(moveCommands, c.commands) << c.over->Name();
  }
}

TEST_F(WindowTest, BusyFlagHoldsOffBothWaysOfClosing) {
  scratch_.WriteSetup("TavrelClient101.exe", QByteArray(256 * 1024, 'x'));
  StartServer();
  TfrmMain& form = CreateWindow();
  form.ShowForm();
  form.cmbVer->SetItemIndex(1);

  // While the download runs, the work handler pumps messages: the attempts posted here run
  // inside the download.
  std::vector<bool> busyAtAttempt;
  bool attemptsPosted = false;
  auto pumpingWork = form.NetHTTP->OnWork;
  form.NetHTTP->OnWork = [&](net::TNetComponent* sender, net::TWorkMode mode, int32_t count) {
    if (!attemptsPosted) {
      attemptsPosted = true;
      QTimer::singleShot(0, [&] {
        busyAtAttempt.push_back(form.Busy());
        QTest::mouseClick(WidgetOf(*form.Image2), Qt::LeftButton, {}, QPoint(8, 8));
        busyAtAttempt.push_back(form.Busy());
        WidgetOf(form)->close();  // as the window manager or Alt+F4 asks
      });
    }
    pumpingWork(sender, mode, count);
  };
  boxes_.answers = {IDYES, IDNO};  // download, then do not install
  ClickDownload();

  EXPECT_EQ(busyAtAttempt, (std::vector<bool>{true, true}));
  EXPECT_FALSE(form.IsClosed());
  EXPECT_TRUE(WidgetOf(form)->isVisible());
  EXPECT_EQ(ReadFile(InstallPath('d')).size(), 256 * 1024) << "the download went on";

  QTest::mouseClick(WidgetOf(*form.Image2), Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_TRUE(form.IsClosed()) << "once idle, the close image closes the window";
}

TEST_F(WindowTest, ReleaseNotesCanBeFetchedInTheMiddleOfADownload) {
  scratch_.WriteSetup("TavrelClient1203.exe", QByteArray(256 * 1024, 'n'));
  StartServer();
  TfrmMain& form = CreateWindow();
  form.cmbVer->SetItemIndex(2);

  // The choice is posted from the first work event and handled by the work handler's message
  // processing, with the notes' own client, while the download waits.
  bool posted = false;
  std::u16string notesDuringDownload;
  auto pumpingWork = form.NetHTTP->OnWork;
  form.NetHTTP->OnWork = [&](net::TNetComponent* sender, net::TWorkMode mode, int32_t count) {
    if (!posted) {
      posted = true;
      QTimer::singleShot(0, [&] {
        Choose(1);
        notesDuringDownload = form.meoVer->Text();
      });
    }
    pumpingWork(sender, mode, count);
  };
  boxes_.answers = {IDYES, IDNO};
  ClickDownload();

  EXPECT_EQ(notesDuringDownload, u"版本 v1.01\r\n第二行\r\n第三行");
  EXPECT_EQ(ReadFile(InstallPath('d', "TavrelClient1203.exe")), QByteArray(256 * 1024, 'n'))
      << "the download resumed and completed whole";
  EXPECT_EQ(BoxTexts().size(), 2u) << "confirmation and install question only";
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

TEST_F(WindowTest, UnreachableCatalogueLeavesOnlyThePlaceholderAndSaysNothing) {
  PointAtStoppedServer();
  TfrmMain& form = CreateWindow();
  EXPECT_EQ(form.cmbVer->Items(), std::vector<std::u16string>{u"--请选择--"});
  EXPECT_EQ(form.cmbVer->ItemIndex(), -1);
  EXPECT_TRUE(boxes_.shown.empty());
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
  };
  for (const Case& c : {Case{"empty array", "[]"}, Case{"empty object", "[{}]"},
                        Case{"not json", "Database error"}, Case{"missing", std::nullopt}}) {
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
    EXPECT_EQ(Narrow(boxes_.shown[0].text).rfind("无法读取版本说明: ", 0), 0u)
        << Narrow(boxes_.shown[0].text);
  }
}

// ---- download ----

TEST_F(WindowTest, DownloadNeedsAChosenVersion) {
  for (bool reachable : {true, false}) {
    SCOPED_TRACE(reachable ? "placeholder selected" : "nothing selected");
    if (reachable) {
      StartServer();
    } else {
      PointAtStoppedServer();
    }
    TfrmMain& form = CreateWindow();
    form.ShowForm();
    boxes_.shown.clear();
    ClickDownload();
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, u"请先选定要下载的版本号再点此按钮.");
    EXPECT_EQ(boxes_.shown[0].flags, MB_OK | MB_ICONINFORMATION);
    EXPECT_TRUE(form.cmbVer->Focused());
    EXPECT_TRUE(form.btnDownload->Enabled());
    form.Close();
  }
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
  // Without an announced length the bar keeps its fixed range.
  for (const Case c :
       {Case{"none", 5000}, Case{"chunked", 50000000}, Case{"no-length", 50000000}}) {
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

TEST_F(WindowTest, FailedDownloadsShowTheErrorAndWriteNothing) {
  struct Case {
    const char* name;
    QStringList serverArguments;
    bool stopServer;
    bool blockFolders;
    const char* messageStart;
  };
  const Case cases[] = {
      {"missing on the server", {"--fault", "missing"}, false, false, "HTTP/1.1 404 Not Found"},
      {"server gone", {}, true, false, ""},
      // The client or the window's own length check may be the one to notice.
      {"short body", {"--fault", "close-early"}, false, false, ""},
      // A file where the installation folder should be, on both drives: root ignores permissions.
      {"unwritable folder", {}, false, true, "Cannot create file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_.WriteSetup("TavrelClient101.exe", QByteArray(120000, 'z'));
    StartServer(c.serverArguments);
    for (char drive : {'c', 'd'}) {
      const QString folder = QString::fromStdString(scratch_.Drive(drive) + "/ZORA30");
      QDir(folder).removeRecursively();
      QFile::remove(folder);
      if (c.blockFolders) {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
      }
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
    EXPECT_FALSE(error.text.empty());
    EXPECT_EQ(Narrow(error.text).rfind(c.messageStart, 0), 0u) << Narrow(error.text);
    for (char drive : {'c', 'd'}) {
      EXPECT_FALSE(Exists(InstallPath(drive)));
      EXPECT_FALSE(Exists(PartialFileName(InstallPath(drive))));
    }
    EXPECT_TRUE(shell_.opened.empty());
    EXPECT_TRUE(form.btnDownload->Enabled());
    EXPECT_FALSE(form.Busy());
    EXPECT_FALSE(form.IsClosed());
    EXPECT_TRUE(form.pnlDown->Visible()) << "the progress frame stays";
  }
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

}  // namespace
}  // namespace lumora::app
