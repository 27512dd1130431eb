// What each system's code-page file gives code_page.cpp: the ANSI code page's decoder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::rtl {

// Replaces out with the UTF-16 form of bytes in the ANSI code page. Lenient: each invalid byte
// becomes U+FFFD and nothing is returned; strict: stops at the first invalid byte and returns
// its offset.
std::optional<size_t> DecodeAnsi(std::string_view bytes, std::u16string& out, bool strict);

}  // namespace lumora::rtl
