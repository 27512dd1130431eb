// Text conversions at the edges of the window: exception messages and file names are byte text
// in UTF-8, what the window shows is UTF-16.
#pragma once

#include <exception>
#include <string>

#include "rtl/code_page.h"

namespace lumora::app {

inline std::u16string MessageOf(const std::exception& error) {
  return rtl::Utf8ToUtf16(error.what());
}

inline std::u16string Wide(std::string_view utf8) {
  return rtl::Utf8ToUtf16(utf8);
}
inline std::string Narrow(std::u16string_view text) {
  return rtl::Utf16ToUtf8(text);
}

}  // namespace lumora::app
