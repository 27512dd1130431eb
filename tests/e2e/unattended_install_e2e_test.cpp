// The Install program run from a script: its options against the catalogue server on loopback,
// with the exit code, what it prints and the file it saves.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include "app_test_support.h"

namespace lumora::testing {
namespace {

struct InstallRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs Install with arguments against server; settings are added to its environment (an empty
// value removes the variable).
InstallRun RunInstall(const CatalogueServer& server, const Scratch& scratch,
                      const QStringList& arguments,
                      const std::vector<std::pair<QString, QString>>& settings = {}) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("LUMORA_CATALOGUE_HOST", QString::fromStdString(server.Host()));
  environment.insert("LUMORA_DRIVE_C", QString::fromStdString(scratch.Drive('c')));
  environment.insert("LUMORA_DRIVE_D", QString::fromStdString(scratch.Drive('d')));
  environment.insert("XDG_STATE_HOME", QString::fromStdString(scratch.Path("state")));
  environment.insert("LUMORA_SHELL_OPEN", "print");
  environment.insert("LUMORA_READ_TIMEOUT_MS", "5000");
  environment.insert("LUMORA_RETRY_PAUSE_MS", "10");
  for (const auto& [name, value] : settings) {
    if (value.isEmpty()) {
      environment.remove(name);
    } else {
      environment.insert(name, value);
    }
  }
  QProcess install;
  install.setProcessEnvironment(environment);
  install.start(LUMORA_INSTALL_PROGRAM, arguments);
  InstallRun run;
  if (!install.waitForFinished(60000)) {
    install.kill();
    install.waitForFinished();
    return run;
  }
  run.exitCode = install.exitStatus() == QProcess::NormalExit ? install.exitCode() : -1;
  run.out = install.readAllStandardOutput().toStdString();
  run.err = install.readAllStandardError().toStdString();
  return run;
}

const QByteArray kSetup(200000, 's');

std::string Sha256Hex(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// A catalogue of two versions; 1203 states the size and hash of kSetup.
void WriteCatalogue(Scratch& scratch, const QByteArray& served1203) {
  scratch.WriteReply("all", R"([{"Ver_Number":"101"},{"Ver_Number":"1203","Ver_Size":")" +
                                std::to_string(kSetup.size()) + R"(","Ver_Sha256":")" +
                                Sha256Hex(kSetup) + R"("},{"Ver_Number":"98"}])");
  scratch.WriteSetup("TavrelClient1203.exe", served1203);
  scratch.WriteSetup("TavrelClient101.exe", kSetup);
}

struct OptionCase {
  const char* name;
  QStringList arguments;  // "@" stands for the scratch's folder "out"
  int exitCode;
  const char* savedAs;  // the file expected in "out", or nullptr for none
  const char* output;   // a line expected on standard output or error
  QStringList serverArguments = {};
  bool tampered = false;
};

void PrintTo(const OptionCase& c, std::ostream* out) {
  *out << c.name;
}

class UnattendedInstallTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(UnattendedInstallTest, EndsWithItsCodeAndFile) {
  const OptionCase& c = GetParam();
  Scratch scratch;
  QByteArray served = kSetup;
  if (c.tampered) served[1000] = 't';
  WriteCatalogue(scratch, served);
  CatalogueServer server(scratch.Catalogue(), c.serverArguments);
  const QString folder = QString::fromStdString(scratch.Path("out"));
  QStringList arguments = c.arguments;
  arguments.replaceInStrings("@", folder);
  const InstallRun run = RunInstall(server, scratch, arguments);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  const std::string all = run.out + run.err;
  EXPECT_NE(all.find(c.output), std::string::npos) << all;
  for (const char* name : {"TavrelClient1203.exe", "TavrelClient101.exe"}) {
    const std::string path = scratch.Path("out/" + QString(name));
    if (c.savedAs != nullptr && std::string(name) == c.savedAs) {
      EXPECT_EQ(ReadFile(path), kSetup) << name;
    } else {
      EXPECT_FALSE(Exists(path)) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, UnattendedInstallTest,
    ::testing::Values(OptionCase{"latest_quiet_no_run",
                                 {"--version", "latest", "--quiet", "--no-run", "--folder", "@"},
                                 0,
                                 "TavrelClient1203.exe",
                                 "/out/TavrelClient1203.exe\n"},
                      OptionCase{"windows_spelling",
                                 {"/VERSION=101", "/S", "/NORUN", "/FOLDER=@"},
                                 0,
                                 "TavrelClient101.exe",
                                 "/out/TavrelClient101.exe\n"},
                      OptionCase{"no_such_version",
                                 {"--version", "1204", "--quiet", "--folder", "@"},
                                 3,
                                 nullptr,
                                 "Install: the catalogue has no version 1204 (see --list)"},
                      OptionCase{"catalogue_missing",
                                 {"--version", "latest", "--quiet", "--folder", "@"},
                                 4,
                                 nullptr,
                                 "Install: 无法读取版本列表: 服务器上没有版本列表",
                                 {"--fault", "missing", "--fault-on", "list"}},
                      OptionCase{"connection_dropped",
                                 {"--version", "101", "--quiet", "--folder", "@"},
                                 5,
                                 nullptr,
                                 "Install: 下载未完成",
                                 {"--fault", "close-early"}},
                      OptionCase{"tampered_file",
                                 {"--version", "1203", "--quiet", "--folder", "@"},
                                 6,
                                 nullptr,
                                 "Install: 下载的安装程序已损坏或不是发布者发布的",
                                 {},
                                 true},
                      OptionCase{"bad_command_line",
                                 {"--version", "latest", "--silent"},
                                 2,
                                 nullptr,
                                 "Install: unknown option \"--silent\" (see --help)\n"},
                      OptionCase{"latest_passive_no_run",
                                 {"--version", "latest", "--passive", "--no-run", "--folder", "@"},
                                 0,
                                 "TavrelClient1203.exe",
                                 "/out/TavrelClient1203.exe\n"},
                      OptionCase{"passive_tampered_file",
                                 {"/VERSION=1203", "/PASSIVE", "/FOLDER=@"},
                                 6,
                                 nullptr,
                                 "Install: 下载的安装程序已损坏或不是发布者发布的",
                                 {},
                                 true},
                      OptionCase{"help", {"/?"}, 0, nullptr, "Exit codes:\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnattendedInstallTest, ListsEveryVersionWithWhatTheCatalogueStates) {
  Scratch scratch;
  WriteCatalogue(scratch, kSetup);
  CatalogueServer server(scratch.Catalogue());
  const InstallRun run = RunInstall(server, scratch, {"--list"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "v1.01 101\nv12.03 1203 " + std::to_string(kSetup.size()) + " " +
                         Sha256Hex(kSetup) + "\nv98. 98\n");

  CatalogueServer failing(scratch.Catalogue(), {"--fault", "missing", "--fault-on", "list"});
  const InstallRun failed = RunInstall(failing, scratch, {"/LIST"});
  EXPECT_EQ(failed.exitCode, 4) << failed.err;
  EXPECT_EQ(failed.out, "");
}

// The small window's cancel button, pressed through the automation hooks once a quarter of the
// bar is full: the server sends half of the file and then waits.
TEST(UnattendedInstallTest, PassiveWindowIsPicturedAndItsCancelEndsTheRun) {
  Scratch scratch;
  WriteCatalogue(scratch, kSetup);
  CatalogueServer server(scratch.Catalogue(), {"--fault", "stall"});
  const std::string picture = scratch.Path("passive.png");
  const InstallRun run = RunInstall(
      server, scratch, {"--version", "1203", "--passive", "--folder", scratch.Path("out").c_str()},
      {{"LUMORA_SCREENSHOT", QString::fromStdString(picture)}, {"LUMORA_QUIT_WHEN_SHOWN", "1"}});
  EXPECT_EQ(run.exitCode, 9) << run.err;
  EXPECT_EQ(run.out, "screenshot saved to " + picture + "\n");
  EXPECT_FALSE(Exists(scratch.Path("out/TavrelClient1203.exe")));
  // The client area of the small window and its one-pixel border.
  QImage shot(QString::fromStdString(picture));
  EXPECT_EQ(shot.size(), QSize(418, 134));
}

// The run's story goes to the window's log: the command line without the setup program's
// arguments, the requests, the checks and the exit code.
TEST(UnattendedInstallTest, RunIsLoggedWithoutTheSetupArguments) {
  Scratch scratch;
  QByteArray tampered = kSetup;
  tampered[1000] = 't';
  WriteCatalogue(scratch, tampered);
  CatalogueServer server(scratch.Catalogue());
  const InstallRun run = RunInstall(server, scratch,
                                    {"--version", "1203", "--quiet", "--folder",
                                     scratch.Path("out").c_str(), "--args", "/S /KEY=hunter2"});
  EXPECT_EQ(run.exitCode, 6) << run.err;
  const std::string log = ReadFile(scratch.Path("state/lumora/install.log")).toStdString();
  for (const char* expected :
       {"command line: --version 1203 --quiet --folder ", "--args (not logged)\n",
        "/Tavrel/ver.php?ver=all: ", "/Download/Client/TavrelClient1203.exe: HTTP/1.1 200 OK",
        "download failed: 下载的安装程序已损坏", "command line: ended with exit code 6\n"}) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
  }
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
}

// An X display of the test's own (Xvfb) with a watcher (xev) of the windows mapped on it.
class WatchedDisplay {
 public:
  WatchedDisplay() {
    if (!StartServer()) return;
    watcher_.start("xev",
                   {"-display", name_, "-root", "-event", "substructure", "-event", "property"});
    if (!watcher_.waitForStarted(10000)) {
      failure_ = "xev did not start: " + watcher_.errorString().toStdString();
    }
  }
  ~WatchedDisplay() {
    for (QProcess* process : {&watcher_, &server_}) {
      process->kill();
      process->waitForFinished(5000);
    }
  }

  const std::string& Failure() const { return failure_; }
  const QString& Name() const { return name_; }
  // Waits until the watcher has reported all that happened on the display before the call: a
  // mark set on the root window then comes back through it. The mark is set again while none
  // comes back, since the watcher may not be watching yet.
  bool Settle() {
    if (!failure_.empty()) return false;
    const qsizetype reported = seen_.count(kMark);
    QDeadlineTimer deadline(10000);
    while (seen_.count(kMark) == reported) {
      if (deadline.hasExpired()) {
        failure_ = "the watcher did not report the mark";
        return false;
      }
      QProcess::execute("xprop", {"-display", name_, "-root", "-f", "_LUMORA_TEST_MARK", "32c",
                                  "-set", "_LUMORA_TEST_MARK", QString::number(reported)});
      if (watcher_.waitForReadyRead(500)) seen_ += watcher_.readAllStandardOutput();
    }
    return true;
  }
  // Top-level windows mapped so far.
  qsizetype Mapped() const { return seen_.count("MapNotify event"); }

 private:
  // The server's own choice of a free number sees only this file system's lock files, while the
  // abstract socket names it listens on are shared by every file system root in the network
  // namespace (a chroot beside the host): a number taken there is not free. So the number is
  // picked here, away from the low ones, and the next is tried while the server cannot listen
  // or cannot be reached once it says it listens (seen twice while another suite ran beside).
  bool StartServer() {
    const int first = 1000 + static_cast<int>(QCoreApplication::applicationPid() % 5000);
    std::string tried;
    for (int number = first; number < first + 20; ++number) {
      if (DisplayNumberTaken(number)) continue;
      name_ = ":" + QString::number(number);
      // No reset when the last client leaves: the clients of the test come and go.
      server_.start("Xvfb", {name_, "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen",
                             "0", "800x600x24"});
      // The number comes back once the server listens; a server that cannot listen ends.
      if (server_.waitForReadyRead(10000) && Reachable()) return true;
      server_.kill();
      server_.waitForFinished(5000);
      tried += "display " + name_.toStdString() + ": " +
               server_.readAllStandardError().toStdString() + "\n";
    }
    failure_ = "Xvfb did not start on any of 20 display numbers from " + std::to_string(first) +
               ":\n" + tried;
    return false;
  }
  // Whether a client can open the display, within a few seconds.
  bool Reachable() const {
    QDeadlineTimer deadline(5000);
    while (QProcess::execute("xprop", {"-display", name_, "-root", "_LUMORA_TEST_MARK"}) != 0) {
      if (deadline.hasExpired()) return false;
      QThread::msleep(100);
    }
    return true;
  }
  static bool DisplayNumberTaken(int number) {
    const QString socket = "/tmp/.X11-unix/X" + QString::number(number);
    if (QFile::exists("/tmp/.X" + QString::number(number) + "-lock") || QFile::exists(socket)) {
      return true;
    }
    QFile sockets("/proc/net/unix");
    return sockets.open(QIODevice::ReadOnly) &&
           sockets.readAll().contains(("@" + socket + "\n").toUtf8());
  }

  QProcess server_;
  QProcess watcher_;
  QString name_;
  static constexpr const char* kMark = "(_LUMORA_TEST_MARK)";
  QByteArray seen_;
  std::string failure_;
};

// On a display of its own, a quiet run maps no window; a passive run, the same otherwise, maps
// one, which shows that the watch sees windows.
TEST(UnattendedInstallTest, QuietRunMapsNoWindowOnTheDisplay) {
  WatchedDisplay display;
  ASSERT_TRUE(display.Settle()) << display.Failure();
  Scratch scratch;
  WriteCatalogue(scratch, kSetup);
  CatalogueServer server(scratch.Catalogue());
  // On a real display the X keyboard library copies counted, unterminated names with strndup,
  // which the sanitizer's strict string check reads as an overflow; its other checks stay on.
  QString sanitizerOptions = qEnvironmentVariable("ASAN_OPTIONS");
  if (!sanitizerOptions.isEmpty()) sanitizerOptions += ":strict_string_checks=0";
  for (const auto& [option, mapsWindows] : {std::pair{"--passive", true}, {"--quiet", false}}) {
    SCOPED_TRACE(option);
    const qsizetype before = display.Mapped();
    const InstallRun run = RunInstall(
        server, scratch,
        {"--version", "101", option, "--no-run", "--folder", scratch.Path(option).c_str()},
        {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", display.Name()}, {"ASAN_OPTIONS", sanitizerOptions}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(display.Settle()) << display.Failure();
    EXPECT_EQ(display.Mapped() > before, mapsWindows);
  }
}

TEST(UnattendedInstallTest, FolderThatIsAFileIsNotWritable) {
  Scratch scratch;
  WriteCatalogue(scratch, kSetup);
  QFile blocker(QString::fromStdString(scratch.Path("out")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  CatalogueServer server(scratch.Catalogue());
  const InstallRun run = RunInstall(
      server, scratch, {"--version", "101", "--quiet", "--folder", scratch.Path("out").c_str()});
  EXPECT_EQ(run.exitCode, 7) << run.err;
  EXPECT_NE(run.err.find("Install: 无法使用安装目录:"), std::string::npos) << run.err;
}

// Without --folder the window's installation folder is used, and the setup program is handed to
// the shell as a click in the window hands it.
TEST(UnattendedInstallTest, QuietInstallSavesInTheInstallationFolderAndStarts) {
  Scratch scratch;
  WriteCatalogue(scratch, kSetup);
  CatalogueServer server(scratch.Catalogue());
  const InstallRun run = RunInstall(server, scratch, {"--version", "latest", "--quiet"});
  const std::string path = scratch.Drive('d') + "/ZORA30/TavrelClient1203.exe";
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "shell open: " + path + "\n");
  EXPECT_EQ(ReadFile(path), kSetup);
}

TEST(UnattendedInstallTest, ArgumentsReachTheSetupProgram) {
  Scratch scratch;
  const std::string record = scratch.Path("arguments.txt");
  const QByteArray script = QByteArray("#!/bin/sh\nprintf '%s|' \"$@\" > ") + record.c_str() +
                            ".part && mv " + record.c_str() + ".part " + record.c_str() + "\n";
  scratch.WriteReply("all", R"([{"Ver_Number":"101"}])");
  scratch.WriteSetup("TavrelClient101.exe", script);
  CatalogueServer server(scratch.Catalogue());
  const InstallRun run =
      RunInstall(server, scratch,
                 {"--version", "101", "--quiet", "--folder", scratch.Path("out").c_str(), "--args",
                  "/S \"/D=C:\\Program Files\\Lumora\""});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The setup program runs on after Install has ended.
  QDeadlineTimer deadline(10000);
  while (!Exists(record) && !deadline.hasExpired()) QThread::msleep(20);
  EXPECT_EQ(ReadFile(record).toStdString(), "/S|/D=C:\\Program Files\\Lumora|");
}

}  // namespace
}  // namespace lumora::testing
