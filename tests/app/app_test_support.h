// Test doubles for the platform services and a catalogue server on loopback, for the window's
// tests.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/shell.h"

namespace lumora::testing {

struct ShownBox {
  std::u16string text;
  std::u16string caption;
  unsigned flags;
};

// Answers message boxes from a script (IDOK once the script is used up) and records them.
class RecordingMessageBoxes : public platform::MessageBoxes {
 public:
  int Show(const std::u16string& text, const std::u16string& caption, unsigned flags) override {
    shown.push_back({text, caption, flags});
    if (answers.empty()) return platform::IDOK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::deque<int> answers;
  std::vector<ShownBox> shown;
};

class RecordingShell : public platform::Shell {
 public:
  bool Open(const std::string& path) override {
    opened.push_back(path);
    return opens;
  }
  std::vector<std::string> opened;
  // What Open answers: false plays a system with nothing to open the file.
  bool opens = true;
};

// tools/catalogue-server on 127.0.0.1 with a free port, serving a catalogue folder.
class CatalogueServer {
 public:
  explicit CatalogueServer(const QString& catalogue, const QStringList& extraArguments = {});
  ~CatalogueServer();

  // host:port, for LUMORA_CATALOGUE_HOST.
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }
  // Request lines the server has logged so far, such as "GET /Tavrel/ver.php?ver=101".
  std::vector<std::string> Requests();
  // The Range header of each download request so far, in order ("" where there was none).
  std::vector<std::string> DownloadRanges();
  void Stop();

 private:
  QList<QByteArray> LogLines();
  QProcess process_;
  int port_ = 0;
  QByteArray log_;
};

// A scratch folder with a catalogue (ver/, Client/) and two drive folders (drives/c, drives/d).
class Scratch {
 public:
  Scratch();
  QString Catalogue() const { return dir_.filePath("catalogue"); }
  std::string Drive(char letter) const {
    return dir_.filePath(QString("drives/%1").arg(letter)).toStdString();
  }
  void WriteReply(const QString& query, const std::string& utf8Json);
  void WriteSetup(const QString& fileName, const QByteArray& bytes);
  std::string Path(const QString& relative) const { return dir_.filePath(relative).toStdString(); }

 private:
  QTemporaryDir dir_;
};

// A small tmpfs mounted on a folder while it lives, in a mount namespace of the test thread's
// own, so that a test that dies leaves nothing mounted. Mounting needs root; Failure() says why
// the volume is not there when it is not.
class SmallVolume {
 public:
  SmallVolume(const std::string& folder, long bytes);
  ~SmallVolume();
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  bool Ready() const { return failure_.empty(); }
  const std::string& Failure() const { return failure_; }
  // Makes the volume read-only, with what it holds now.
  bool MakeReadOnly();

 private:
  std::string folder_;
  long bytes_;
  std::string failure_;
};

QByteArray ReadFile(const std::string& path);
bool Exists(const std::string& path);

}  // namespace lumora::testing
