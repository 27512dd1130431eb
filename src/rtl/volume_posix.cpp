// Volume queries over statvfs and a probe file.
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "rtl/file_system.h"
#include "rtl/volume.h"

namespace lumora::rtl {

std::optional<std::int64_t> FreeSpace(const std::string& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

std::optional<std::string> WhyFilesCannotBeCreatedIn(const std::string& folder) {
  std::string name = folder;
  if (!name.empty() && name.back() != '/') name += '/';
  name += ".write-test-XXXXXX";
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  // Permission bits do not hold back root, so only creating a file tells for sure.
  const int descriptor = ::mkstemp(path.data());
  if (descriptor < 0) return SystemErrorText(errno);
  ::close(descriptor);
  ::unlink(path.data());
  return std::nullopt;
}

}  // namespace lumora::rtl
