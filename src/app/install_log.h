// The installer's log for support: each request (its URL without credentials, the answer, the
// bytes and the time taken), each retry and its reason, each check of a download and each
// error, one line each after a local time stamp, appended to install.log in the user's folder
// for program state:
//   Windows: %LOCALAPPDATA%\Lumora\install.log
//   Linux:   $XDG_STATE_HOME/lumora/install.log (without it, ~/.local/state/lumora/)
// The file stays below its cap: the line that would pass it goes to a new file, and the full
// one is kept as install.log.1 (replacing the one kept before). Nothing secret goes in: a URL's
// user name and password are cut from every line, and callers never pass header values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumora::app {

class InstallLog {
 public:
  static constexpr std::int64_t kDefaultCap = 1024 * 1024;

  // A log at path; its folder is created when the first line is written.
  explicit InstallLog(std::string path, std::int64_t cap = kDefaultCap);
  // The log at its place for the current user.
  static InstallLog ForCurrentUser();

  const std::string& Path() const { return path_; }
  // Appends one line. A log that cannot be written never stops the installer: the line is
  // dropped.
  void Write(std::string_view text) const;

 private:
  void MakeRoomFor(std::int64_t bytes) const;

  std::string path_;
  std::int64_t cap_;
};

// The folder for the user's program state, ending in a path separator.
std::string UserStateFolder();

// The text with the user name and password taken out of every URL in it
// ("http://user:secret@host/" becomes "http://host/"), and control characters escaped, so
// that it is one line.
std::string LogSafe(std::string_view text);

}  // namespace lumora::app
