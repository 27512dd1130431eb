// Volume queries over the system's free-space call and a probe file.
#include <windows.h>

#include <random>

#include "rtl/conversions.h"
#include "rtl/file_system.h"
#include "rtl/volume.h"
#include "rtl/windows_path.h"

namespace lumora::rtl {

std::optional<std::int64_t> FreeSpace(const std::string& folder) {
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(WidePath(folder).c_str(), &available, nullptr, nullptr)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(available.QuadPart);
}

std::optional<std::string> WhyFilesCannotBeCreatedIn(const std::string& folder) {
  std::string name = folder;
  if (!name.empty() && name.back() != '\\' && name.back() != '/') name += '\\';
  std::random_device random;
  name += ".write-test-" + IntToHex(random(), 8);
  // Permissions, a read-only medium and policies all play a part: only creating a file tells.
  const HANDLE probe = ::CreateFileW(WidePath(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return LastSystemErrorText();
  ::CloseHandle(probe);
  return std::nullopt;
}

}  // namespace lumora::rtl
