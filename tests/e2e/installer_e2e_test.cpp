// The Install program as a whole, against the catalogue server on loopback, driven through its
// automation variables (answered message boxes, printed shell open).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "app_test_support.h"
#include "local_peers.h"

namespace lumora::testing {
namespace {

// The result of one run of the program. exitCode stays -1 when the run timed out or the process
// did not end normally, so a test that expects 0 fails instead of reading stale output.
struct InstallRun {
  int exitCode = -1;
  QString out;
  QString err;
};

using Settings = std::vector<std::pair<QString, QString>>;

// Builds the environment from the system one and then overrides it: the offscreen platform needs
// no display, the catalogue host is the loopback server, drives C and D and the state home are
// folders in the scratch area. Only starts the process; the caller waits for it or reads from it.
void StartInstall(QProcess& install, const CatalogueServer& server, const Scratch& drives,
                  const Settings& settings) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("LUMORA_CATALOGUE_HOST", QString::fromStdString(server.Host()));
  environment.insert("LUMORA_DRIVE_C", QString::fromStdString(drives.Drive('c')));
  environment.insert("LUMORA_DRIVE_D", QString::fromStdString(drives.Drive('d')));
  environment.insert("XDG_STATE_HOME", QString::fromStdString(drives.Path("state")));
  // The test's settings are inserted last, so any of them can replace one of the values set above.
  for (const auto& [name, value] : settings) environment.insert(name, value);
  install.setProcessEnvironment(environment);
  install.start(LUMORA_INSTALL_PROGRAM, QStringList{});
}

InstallRun RunInstall(const CatalogueServer& server, const Scratch& drives,
                      const Settings& settings) {
  QProcess install;
  StartInstall(install, server, drives, settings);
  InstallRun run;
  // After 60 seconds the process is killed and reaped, so no program outlives the test; the run is
  // returned with exit code -1 and empty output.
  if (!install.waitForFinished(60000)) {
    install.kill();
    install.waitForFinished();
    return run;
  }
  // A crash is not a normal exit, so it gives -1 even if the exit code would read 0.
  run.exitCode = install.exitStatus() == QProcess::NormalExit ? install.exitCode() : -1;
  // Both streams are read only after the process has ended, from what QProcess has buffered.
  run.out = QString::fromUtf8(install.readAllStandardOutput());
  run.err = QString::fromUtf8(install.readAllStandardError());
  return run;
}

TEST(InstallerEndToEndTest, DemoCatalogueLoadsAndTheWindowIsPictured) {
  Scratch scratch;
  CatalogueServer server(LUMORA_SOURCE_DIR "/tools/demo-catalogue");
  const QString picture = QString::fromStdString(scratch.Path("window.png"));
  // The program pictures its window into the PNG and quits once it is shown; the test expects the
  // catalogue's listing to be reported on stderr.
  const InstallRun run = RunInstall(server, scratch,
                                    {{"LUMORA_SCREENSHOT", picture},
                                     {"LUMORA_QUIT_WHEN_SHOWN", "1"},
                                     {"LUMORA_REPORT_TIMES", "1"}});
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains("(3 versions listed)")) << run.err.toStdString();
  const QImage image(picture);
  // The picture is read back from disk; if none was written, the null image fails this size check.
  EXPECT_EQ(image.size(), QSize(418, 362));
}

TEST(InstallerEndToEndTest, DownloadsStartsTheSetupProgramAndEnds) {
  Scratch scratch;
  // The list names 1203 before 101, and only the setup program for 1203 is written. The test
  // expects the download to take 1203.
  scratch.WriteReply("all", R"([{"Ver_Number":"1203"},{"Ver_Number":"101"}])");
  const QByteArray setup(300000, 'e');
  scratch.WriteSetup("TavrelClient1203.exe", setup);
  CatalogueServer server(scratch.Catalogue());
  // The two queued answers say yes to both message boxes. "print" makes the program print the path
  // it would open, so stdout is compared instead of a real shell open.
  const InstallRun run = RunInstall(server, scratch,
                                    {{"LUMORA_AUTO_DOWNLOAD", "1"},
                                     {"LUMORA_AUTO_ANSWERS", "yes,yes"},
                                     {"LUMORA_SHELL_OPEN", "print"}});
  const std::string path = scratch.Drive('d') + "/ZORA30/TavrelClient1203.exe";
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(run.out.trimmed().toStdString(), "shell open: " + path);
  // Version number 1203 is expected to appear as v12.03 in the report.
  EXPECT_TRUE(run.err.contains("当前选定的客户端版本: v12.03")) << run.err.toStdString();
  EXPECT_EQ(ReadFile(path), setup);
}

// Through a real proxy that asks for a login: the box is answered through the automation
// variables (a refused answer, then the right one) and pictured as answered, and the setup
// program comes through the proxy. The password is printed nowhere.
TEST(InstallerEndToEndTest, ProxyLoginBoxIsAnsweredAndPictured) {
  Scratch scratch;
  scratch.WriteReply("all", R"([{"Ver_Number":"1203"}])");
  const QByteArray setup(300000, 'p');
  scratch.WriteSetup("TavrelClient1203.exe", setup);
  CatalogueServer server(scratch.Catalogue());
  // A proxy that accepts only user pat with password s3cret; an empty Problem() means it started.
  lumora::test::TinyproxyPeer proxy("pat", "s3cret");
  ASSERT_EQ(proxy.Problem(), "");
  const QString picture = QString::fromStdString(scratch.Path("login.png"));
  // The same address is used as the proxy URL and is expected inside the login box's prompt.
  const QString address = QString("127.0.0.1:%1").arg(proxy.Port());
  // The login answers are used in order: pat:wrong is refused and the box is asked again, with
  // "refused" in its prompt, before pat:s3cret is taken.
  const InstallRun run = RunInstall(server, scratch,
                                    {{"http_proxy", "http://" + address},
                                     {"no_proxy", "<-loopback>"},
                                     {"LUMORA_AUTO_PROXY_LOGIN", "pat:wrong,pat:s3cret"},
                                     {"LUMORA_PROXY_LOGIN_SCREENSHOT", picture},
                                     {"LUMORA_AUTO_DOWNLOAD", "1"},
                                     {"LUMORA_AUTO_ANSWERS", "yes,yes"},
                                     {"LUMORA_SHELL_OPEN", "print"}});
  const std::string path = scratch.Drive('d') + "/ZORA30/TavrelClient1203.exe";
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(run.out.trimmed().toStdString(), "shell open: " + path);
  const QString prompt = "proxy login box \"代理服务器 " + address + " 要求登录:";
  EXPECT_TRUE(run.err.contains(prompt + "\": user pat")) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(prompt + " refused\": user pat")) << run.err.toStdString();
  // Neither stream may carry the password, though the user name is printed.
  EXPECT_FALSE(run.err.contains("s3cret"));
  EXPECT_EQ(ReadFile(path), setup);
  EXPECT_EQ(QImage(picture).size(), QSize(302, 158));
}

// A second start on the same display hands over to the first window and ends at once; a start
// on another display is a program of its own.
TEST(InstallerEndToEndTest, OneWindowPerDisplay) {
  Scratch scratch;
  CatalogueServer server(LUMORA_SOURCE_DIR "/tools/demo-catalogue");
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  // The display name holds the test's process id, so concurrent runs of this test do not meet. All
  // three starts share one fresh runtime folder.
  const QString display = QString(":lumora-e2e-%1").arg(::getpid());
  const Settings session{{"DISPLAY", display}, {"XDG_RUNTIME_DIR", runtime.path()}};
  const QString handedOver = "Install is already running here";

  QProcess first;
  // waitForReadyRead below waits on the current read channel, which must be stderr for the first
  // window's reports.
  first.setReadChannel(QProcess::StandardError);
  StartInstall(first, server, scratch, {session[0], session[1], {"LUMORA_REPORT_TIMES", "1"}});
  QByteArray firstErrors;
  // Chunks are gathered until "catalogue loaded" appears, because the line may come split across
  // reads; the loop also ends after 20 seconds with no output.
  while (!firstErrors.contains("catalogue loaded") && first.waitForReadyRead(20000)) {
    firstErrors += first.readAllStandardError();
  }
  ASSERT_TRUE(firstErrors.contains("catalogue loaded")) << firstErrors.toStdString();

  // The second start is made only after the first has loaded, and on the same display and runtime
  // folder.
  const InstallRun second =
      RunInstall(server, scratch, {session[0], session[1], {"LUMORA_QUIT_WHEN_SHOWN", "1"}});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_TRUE(second.err.contains(handedOver)) << second.err.toStdString();
  EXPECT_EQ(first.state(), QProcess::Running) << "the first window stays";

  // This start differs from the first only in DISPLAY, so it must not hand over.
  const InstallRun elsewhere =
      RunInstall(server, scratch,
                 {{"DISPLAY", display + "-other"}, session[1], {"LUMORA_QUIT_WHEN_SHOWN", "1"}});
  EXPECT_EQ(elsewhere.exitCode, 0);
  EXPECT_FALSE(elsewhere.err.contains(handedOver)) << elsewhere.err.toStdString();

  // The first window has no quit setting, so it runs until it is killed here.
  first.kill();
  first.waitForFinished(10000);
}

}  // namespace
}  // namespace lumora::testing
