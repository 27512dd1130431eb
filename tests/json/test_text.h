// Helpers shared by the JSON tests: UTF-8 literals in, UTF-8 text out.
#pragma once

#include <string>
#include <string_view>

#include "json/parser.h"
#include "json/value.h"
#include "rtl/code_page.h"

namespace lumora::json::testing {

inline std::u16string U16(std::string_view utf8) {
  return rtl::Utf8ToUtf16(utf8);
}
inline std::string U8(std::u16string_view text) {
  return rtl::Utf16ToUtf8(text);
}

// The compact JSON text of a value, or "<nothing>".
inline std::string Show(const IJsonValue& value) {
  return value ? U8(value->JsonText(false, false)) : "<nothing>";
}

inline IJsonValue Parse(std::string_view utf8) {
  return ParseText(U16(utf8));
}

}  // namespace lumora::json::testing
