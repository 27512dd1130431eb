// One running copy per desktop session: a lock file in the user's runtime folder, named for the
// display, and a local socket beside it on which later copies ask the holder to come forward.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QtGlobal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/qt/native.h"

namespace lumora::platform {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The display the program shows on; programs on different displays are kept apart.
std::string SessionDisplay() {
  const std::string x11 = Environment("DISPLAY");
  return !x11.empty() ? x11 : Environment("WAYLAND_DISPLAY");
}

// A folder only this user can reach: $XDG_RUNTIME_DIR, else one of our own under /tmp. Empty
// when neither can be had.
std::string RuntimeFolder() {
  if (std::string runtime = Environment("XDG_RUNTIME_DIR"); !runtime.empty()) return runtime;
  const std::string folder = "/tmp/lumora-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  struct stat info {};
  // Someone else's folder, or a link planted under the name, is not ours to use.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0) {
    return "";
  }
  return folder;
}

// The display as part of a file name: ":0" gives "0", "wayland-0" stays.
std::string FileNamePart(const std::string& text) {
  std::string part;
  for (char c : text) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '-' || c == '_' || c == '.';
    if (plain) part += c;
    if (c == ':' && !part.empty()) part += '_';
  }
  return part;
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Tells the holder that a later copy started: a connection is the whole request.
void AskHolderToComeForward(const std::string& socketPath) {
  sockaddr_un address;
  if (!SocketAddress(socketPath, address)) return;
  const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0) return;
  ::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  ::close(connection);
}

// Holds the lock for the process's life and answers later copies.
class PosixInstanceClaim : public InstanceClaim {
 public:
  PosixInstanceClaim(int lock, std::string socketPath, std::function<void()> onLaterStart)
      : lock_(lock), socketPath_(std::move(socketPath)), onLaterStart_(std::move(onLaterStart)) {
    Listen();
  }
  ~PosixInstanceClaim() override {
    notifier_.reset();
    if (listener_ >= 0) {
      ::close(listener_);
      ::unlink(socketPath_.c_str());
    }
    if (lock_ >= 0) ::close(lock_);
  }

 private:
  void Listen() {
    sockaddr_un address;
    if (!SocketAddress(socketPath_, address)) {
      qWarning(
          "the runtime folder's path is too long for a socket: a later start cannot bring "
          "this window forward");
      return;
    }
    // Left by a copy that ended without cleaning up; the lock says none holds it now.
    ::unlink(socketPath_.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 4) != 0) {
      qWarning("cannot listen on %s (%s): a later start cannot bring this window forward",
               socketPath_.c_str(), std::strerror(errno));
      if (listener_ >= 0) ::close(listener_);
      listener_ = -1;
      return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Answer(); });
  }

  void Answer() {
    bool asked = false;
    for (int connection;
         (connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      ::close(connection);
      asked = true;
    }
    if (asked && onLaterStart_) onLaterStart_();
  }

  int lock_;
  std::string socketPath_;
  std::function<void()> onLaterStart_;
  int listener_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

namespace backend {

std::unique_ptr<InstanceClaim> ClaimInstance(const std::string& name,
                                             std::function<void()> onLaterStart) {
  const std::string display = SessionDisplay();
  // No display, no desktop session to keep to one window (tests on the offscreen platform).
  if (display.empty()) return std::make_unique<InstanceClaim>();
  const std::string folder = RuntimeFolder();
  if (folder.empty()) {
    qWarning("no private runtime folder: a second start of %s is not held back", name.c_str());
    return std::make_unique<InstanceClaim>();
  }
  const std::string base = folder + "/" + FileNamePart(name) + "-" + FileNamePart(display);
  const int lock =
      ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) {
    qWarning("cannot open %s.lock (%s): a second start of %s is not held back", base.c_str(),
             std::strerror(errno), name.c_str());
    return std::make_unique<InstanceClaim>();
  }
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock);
    AskHolderToComeForward(base + ".sock");
    return nullptr;
  }
  return std::make_unique<PosixInstanceClaim>(lock, base + ".sock", std::move(onLaterStart));
}

}  // namespace backend

}  // namespace lumora::platform
