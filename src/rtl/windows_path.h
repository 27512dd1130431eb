// Paths for the system's wide-character file calls: our paths are UTF-8 byte strings.
#pragma once

#include <string>

#include "rtl/code_page.h"

namespace lumora::rtl {

inline std::wstring WidePath(const std::string& path) {
  const std::u16string wide = Utf8ToUtf16(path);
  return std::wstring(wide.begin(), wide.end());
}

}  // namespace lumora::rtl
