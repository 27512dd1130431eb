// Text conversions between UTF-8, UTF-16 and the ANSI code page (GB18030 on the systems the
// program is made for; GB2312 text is a subset of it).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::rtl {

// Result of a strict decode: the text, or the byte offset of the first invalid sequence.
struct TDecodeResult {
  std::u16string text;
  std::optional<size_t> bad_offset;
  bool Ok() const { return !bad_offset.has_value(); }
};

// UTF-8 to UTF-16. The lenient form turns each invalid sequence into U+FFFD; the strict form
// stops at the first one and reports its offset. Both take ASCII runs eight bytes at a time.
std::u16string Utf8ToUtf16(std::string_view bytes);
TDecodeResult Utf8ToUtf16Strict(std::string_view bytes);
// Appends the UTF-16 form of bytes to out (lenient); lets callers reuse one buffer.
void AppendUtf8AsUtf16(std::string_view bytes, std::u16string& out);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
void AppendUtf16AsUtf8(std::u16string_view text, std::string& out);

// The ANSI code page (GB18030). Widening: lenient turns invalid bytes into U+FFFD, strict
// reports the offset of the first invalid byte. Narrowing: characters the code page cannot
// hold become "?".
std::u16string AnsiToUtf16(std::string_view bytes);
TDecodeResult AnsiToUtf16Strict(std::string_view bytes);
std::string Utf16ToAnsi(std::u16string_view text);

// The ANSI code page is a double-byte one: text searches must not start a match on a trail byte.
constexpr bool kAnsiCodePageIsMultiByte = true;
// True when byte can start a two- or four-byte character of the ANSI code page.
constexpr bool IsLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
// Length in bytes of the ANSI character that starts at bytes[index] (1, 2 or 4; 1 at the end).
size_t AnsiCharLength(std::string_view bytes, size_t index);

}  // namespace lumora::rtl
