#include <windows.h>

#include <climits>
#include <stdexcept>

#include "rtl/code_page.h"
#include "rtl/code_page_system.h"

// The ANSI code page through the system's converters, as code page 936 (which holds GB2312).
namespace lumora::rtl {

namespace {

constexpr UINT kAnsiCodePage = 936;
constexpr char16_t kReplacement = 0xFFFD;

// The system's converters count in int.
void CheckConvertibleLength(size_t length) {
  if (length > size_t(INT_MAX)) throw std::length_error("Text too long for code page conversion");
}

// Widens bytes in one call; false when a byte sequence is not valid in the code page.
bool TryWiden(std::string_view bytes, std::u16string& out) {
  CheckConvertibleLength(bytes.size());
  const int size = ::MultiByteToWideChar(kAnsiCodePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                         int(bytes.size()), nullptr, 0);
  if (size <= 0) return false;
  const size_t start = out.size();
  out.resize(start + size_t(size));
  ::MultiByteToWideChar(kAnsiCodePage, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()),
                        reinterpret_cast<wchar_t*>(out.data() + start), size);
  return true;
}

// Widens character by character to find the invalid ones: lenient turns each invalid byte into
// U+FFFD, strict returns the offset of the first.
std::optional<size_t> WidenEachCharacter(std::string_view bytes, std::u16string& out, bool strict) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const size_t length = ::IsDBCSLeadByteEx(kAnsiCodePage, lead) && i + 1 < bytes.size() ? 2 : 1;
    if (TryWiden(bytes.substr(i, length), out)) {
      i += length;
      continue;
    }
    if (strict) return i;
    out.push_back(kReplacement);
    ++i;
  }
  return std::nullopt;
}

}  // namespace

std::optional<size_t> DecodeAnsi(std::string_view bytes, std::u16string& out, bool strict) {
  out.clear();
  if (bytes.empty() || TryWiden(bytes, out)) return std::nullopt;
  out.clear();
  return WidenEachCharacter(bytes, out, strict);
}

std::string Utf16ToAnsi(std::u16string_view text) {
  if (text.empty()) return {};
  CheckConvertibleLength(text.size());
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int size =
      ::WideCharToMultiByte(kAnsiCodePage, 0, wide, int(text.size()), nullptr, 0, "?", nullptr);
  std::string out(size_t(size > 0 ? size : 0), '\0');
  ::WideCharToMultiByte(kAnsiCodePage, 0, wide, int(text.size()), out.data(), size, "?", nullptr);
  return out;
}

}  // namespace lumora::rtl
