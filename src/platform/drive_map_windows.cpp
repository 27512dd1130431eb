// Drive letters on Windows are the system's own.
#include <windows.h>

#include "platform/drive_map.h"

namespace lumora::platform {

std::optional<std::string> SystemDriveFolder(char letter) {
  const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
  if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return std::nullopt;
  return std::string{letter, ':', '\\'};
}

}  // namespace lumora::platform
