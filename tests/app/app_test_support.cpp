/*
 * Starts the catalogue-server script as a child Python process, reads its port from its standard
 * output, and reads back its standard error as a log to list request lines and download Range
 * headers. It also builds a temporary folder laid out as a catalogue and two drive folders, and
 * mounts a size-limited tmpfs inside a private mount namespace that is entered on the first
 * SmallVolume. CatalogueServer keeps all standard error read so far in log_, so each query sees
 * every earlier line; Host and Port mean something only once the constructor has read the port.
 */
#include "app_test_support.h"

#include <sched.h>
#include <sys/mount.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace lumora::testing {

namespace {
// The server's start (Python, and the setup programs it generates) can take many seconds on a
// loaded machine; the wait ends as soon as the port line arrives or the server exits.
constexpr int kServerStartLimitMs = 60000;
}  // namespace

CatalogueServer::CatalogueServer(const QString& catalogue, const QStringList& extraArguments) {
  // Port 0 has the server pick a free port, which the loop below reads back from the server's
  // "listening on" line.
  QStringList arguments{QStringLiteral(LUMORA_SOURCE_DIR "/tools/catalogue-server"),
                        "--catalogue",
                        catalogue,
                        "--port",
                        "0",
                        "--verbose"};
  arguments += extraArguments;
  process_.start("python3", arguments);
  if (!process_.waitForStarted(kServerStartLimitMs))
    throw std::runtime_error("catalogue server did not start");
  while (port_ == 0) {
    if (!process_.canReadLine() && !process_.waitForReadyRead(kServerStartLimitMs)) {
      throw std::runtime_error("catalogue server printed no port: " +
                               process_.readAllStandardError().toStdString());
    }
    const QString line = QString::fromUtf8(process_.readLine()).trimmed();
    if (line.startsWith("catalogue-server listening on ")) port_ = line.section(':', -1).toInt();
  }
}

CatalogueServer::~CatalogueServer() {
  Stop();
}

void CatalogueServer::Stop() {
  // A server that never started or has already exited needs nothing, so the destructor may call
  // Stop again after a test has stopped the server.
  if (process_.state() == QProcess::NotRunning) return;
  // Asked first, so that it removes the setup programs it generated.
  process_.terminate();
  if (process_.waitForFinished(5000)) return;
  // Reached only when the server has not exited within 5 s of being asked.
  process_.kill();
  process_.waitForFinished(5000);
}

QList<QByteArray> CatalogueServer::LogLines() {
  // The short wait lets output written just before the call arrive. The output is appended,
  // because readAllStandardError drains the buffer and earlier lines would be lost on the next
  // call; the last element of the split is empty or a partial line.
  process_.waitForReadyRead(50);
  log_ += process_.readAllStandardError();
  return log_.split('\n');
}

std::vector<std::string> CatalogueServer::DownloadRanges() {
  const QByteArray mark = "download range ";
  std::vector<std::string> ranges;
  for (const QByteArray& line : LogLines()) {
    const int start = line.indexOf(mark);
    if (start < 0) continue;
    QByteArray range = line.mid(start + mark.size());
    // Without " if-range " the index is -1 and left(-1) keeps the whole text; the quote characters
    // around the header value are then stripped, and the value None gives "".
    range = range.left(range.indexOf(" if-range "));
    ranges.push_back(range == "None" ? "" : range.mid(1, range.size() - 2).toStdString());
  }
  return ranges;
}

std::vector<std::string> CatalogueServer::Requests() {
  std::vector<std::string> requests;
  for (const QByteArray& line : LogLines()) {
    const int start = line.indexOf("\"GET ");
    if (start < 0) continue;
    const int end = line.indexOf(" HTTP/", start);
    // Keeps the text from after the opening quote up to " HTTP/", so "GET /x HTTP/1.1" inside
    // quotes gives GET /x.
    requests.push_back(line.mid(start + 1, end - start - 1).toStdString());
  }
  return requests;
}

Scratch::Scratch() {
  if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
  // mkpath also creates the missing parents, so catalogue and drives come into being with their
  // subfolders.
  for (const char* folder : {"catalogue/ver", "catalogue/Client", "drives/c", "drives/d"}) {
    QDir(dir_.path()).mkpath(folder);
  }
}

void Scratch::WriteReply(const QString& query, const std::string& utf8Json) {
  QFile file(dir_.filePath("catalogue/ver/" + query + ".json"));
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write a reply");
  file.write(utf8Json.data(), static_cast<qint64>(utf8Json.size()));
}

void Scratch::WriteSetup(const QString& fileName, const QByteArray& bytes) {
  QFile file(dir_.filePath("catalogue/Client/" + fileName));
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write a setup file");
  file.write(bytes);
}

namespace {

// Mounts made from here on stay in this thread's own namespace and vanish with the process.
std::string EnterPrivateMountNamespace() {
  // The static initializer runs once, so unshare and the recursive switch of every mount to
  // private happen only on the first call. Later calls return the same result, including a
  // failure; an empty string means success.
  static const std::string kFailure = []() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("making mounts private: ") + std::strerror(errno);
    }
    return {};
  }();
  return kFailure;
}

}  // namespace

SmallVolume::SmallVolume(const std::string& folder, long bytes) : folder_(folder), bytes_(bytes) {
  failure_ = EnterPrivateMountNamespace();
  // Without the namespace nothing is mounted: Ready is false, and the destructor unmounts nothing.
  if (!failure_.empty()) return;
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    failure_ = "mounting a tmpfs: " + std::string(std::strerror(errno));
  }
}

SmallVolume::~SmallVolume() {
  // MNT_DETACH unmounts even while files on the volume are still open.
  if (Ready()) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallVolume::MakeReadOnly() {
  // The remount passes the same size so the limit stays unchanged, while MS_RDONLY keeps what the
  // volume holds.
  const std::string options = "size=" + std::to_string(bytes_);
  return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options.c_str()) == 0;
}

QByteArray ReadFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  // A missing or unreadable file gives an empty array, just as an empty file does.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Exists(const std::string& path) {
  return QFileInfo::exists(QString::fromStdString(path));
}

}  // namespace lumora::testing
