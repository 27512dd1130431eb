// The user's folder for program state: the local (not roaming) application data folder.
#include <windows.h>

#include <string>

#include "app/install_log.h"
#include "rtl/code_page.h"

namespace lumora::app {

std::string UserStateFolder() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return "Lumora\\";
  const std::u16string wide(reinterpret_cast<const char16_t*>(folder), length);
  return rtl::Utf16ToUtf8(wide) + "\\Lumora\\";
}

}  // namespace lumora::app
