#include "app/install_log.h"

#include <exception>

#include "rtl/conversions.h"
#include "rtl/date_time.h"
#include "rtl/file_system.h"
#include "rtl/stream.h"

namespace lumora::app {

namespace {

std::string FolderOf(const std::string& path) {
  return path.substr(0, path.find_last_of("/\\") + 1);
}

std::string TimeStamp() {
  const rtl::TDateParts now = rtl::DecodeDateTime(rtl::Now());
  return rtl::Format("%04d-%02d-%02d %02d:%02d:%02d.%03d", now.year, now.month, now.day, now.hour,
                     now.minute, now.second, now.millisecond);
}

// Where a URL's authority ends: at the first "/", "?", "#" or blank after "://".
bool EndsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '"' || c == '\'';
}

}  // namespace

InstallLog::InstallLog(std::string path, std::int64_t cap) : path_(std::move(path)), cap_(cap) {}

InstallLog InstallLog::ForCurrentUser() {
  return InstallLog(UserStateFolder() + "install.log");
}

void InstallLog::Write(std::string_view text) const {
  const std::string line = TimeStamp() + " " + LogSafe(text) + "\n";
  try {
    const std::string folder = FolderOf(path_);
    if (!folder.empty() && !rtl::DirectoryExists(folder)) rtl::ForceDirectories(folder);
    MakeRoomFor(static_cast<std::int64_t>(line.size()));
    const bool exists = rtl::FileExists(path_);
    rtl::TFileStream file(path_, exists ? rtl::fmOpenWrite : rtl::fmCreate);
    file.Seek(0, rtl::TSeekOrigin::soEnd);
    file.WriteBuffer(line.data(), static_cast<std::int64_t>(line.size()));
  } catch (const std::exception&) {
    // Support loses a line; the user's download goes on.
  }
}

void InstallLog::MakeRoomFor(std::int64_t bytes) const {
  if (!rtl::FileExists(path_)) return;
  const std::int64_t size = [&] {
    rtl::TFileStream file(path_, rtl::fmOpenRead);
    return file.Size();
  }();
  if (size + bytes <= cap_) return;
  rtl::RenameFile(path_, path_ + ".1");
}

std::string LogSafe(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const size_t scheme = text.find("://", at);
    if (scheme == std::string_view::npos) break;
    const size_t start = scheme + 3;
    size_t end = start;
    while (end < text.size() && !EndsAuthority(text[end])) ++end;
    const size_t userEnd = text.substr(start, end - start).rfind('@');
    safe.append(text.substr(at, start - at));
    at = userEnd == std::string_view::npos ? start : start + userEnd + 1;
  }
  safe.append(text.substr(at));
  return rtl::EscapeControlCharacters(safe);
}

}  // namespace lumora::app
