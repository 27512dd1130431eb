// The support log: secrets never reach it, it stays below its cap, and it finds its folder.
#include "app/install_log.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

namespace lumora::app {
namespace {

std::string ReadText(const std::string& path) {
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

TEST(InstallLogTest, LinesCarryNoCredentialsAndStayOneLine) {
  struct Case {
    const char* text;
    const char* logged;
  };
  const Case cases[] = {
      {"GET http://user:s3cret@127.0.0.1:8080/Download/a.exe: HTTP/1.1 200 OK",
       "GET http://127.0.0.1:8080/Download/a.exe: HTTP/1.1 200 OK"},
      {"proxy http://me@proxy:3128 then https://a:b@c/d?e=f@g",
       "proxy http://proxy:3128 then https://c/d?e=f@g"},
      {"http://host/path@not-a-user", "http://host/path@not-a-user"},
      {"http://:only-password@host/", "http://host/"},
      {"mail user@example.com", "mail user@example.com"},
      {"failed: Socket Error # 10054\r\nConnection reset by peer.",
       "failed: Socket Error # 10054\\r\\nConnection reset by peer."},
  };
  for (const Case& c : cases) EXPECT_EQ(LogSafe(c.text), c.logged) << c.text;
}

TEST(InstallLogTest, AFullLogMovesAsideOnceAndANewOneBegins) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("nested/folder/install.log").toStdString();
  const InstallLog log(path, 100);
  log.Write("first line, into a folder made for it");
  EXPECT_NE(ReadText(path).find(" first line, into a folder made for it\n"), std::string::npos);
  for (int line = 0; line < 10; ++line) log.Write("line " + std::to_string(line));

  const std::string current = ReadText(path);
  const std::string older = ReadText(path + ".1");
  EXPECT_LE(current.size(), 100u);
  EXPECT_LE(older.size(), 100u);
  EXPECT_NE(current.find("line 9\n"), std::string::npos);
  EXPECT_FALSE(older.empty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path + ".2")));
  EXPECT_EQ(QDir(dir.filePath("nested/folder")).entryList(QDir::Files).size(), 2);
}

TEST(InstallLogTest, AnUnwritableLogDropsTheLine) {
  QTemporaryDir dir;
  // A file where the log's folder should be.
  QFile blocker(dir.filePath("blocked"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  const InstallLog log(dir.filePath("blocked/install.log").toStdString());
  EXPECT_NO_THROW(log.Write("nowhere to go"));
}

#ifndef _WIN32
TEST(InstallLogTest, FolderFollowsTheStateHomeRules) {
  struct Case {
    const char* stateHome;  // null: not set
    std::string folder;
  };
  const std::string home = std::getenv("HOME");
  const Case cases[] = {
      {"/var/tmp/state", "/var/tmp/state/lumora/"},
      {nullptr, home + "/.local/state/lumora/"},
      {"relative/state", home + "/.local/state/lumora/"},  // a relative path is ignored
  };
  const char* saved = std::getenv("XDG_STATE_HOME");
  const std::string savedValue = saved != nullptr ? saved : "";
  for (const Case& c : cases) {
    if (c.stateHome != nullptr) {
      setenv("XDG_STATE_HOME", c.stateHome, 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
    EXPECT_EQ(UserStateFolder(), c.folder);
    EXPECT_EQ(InstallLog::ForCurrentUser().Path(), c.folder + "install.log");
  }
  if (saved != nullptr) {
    setenv("XDG_STATE_HOME", savedValue.c_str(), 1);
  } else {
    unsetenv("XDG_STATE_HOME");
  }
}
#endif

}  // namespace
}  // namespace lumora::app
