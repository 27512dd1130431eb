// Text conversions with the exact semantics the network and JSON code rely on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::rtl {

// Removes the bytes of value 32 or less (blanks and control characters) from the ends.
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::u16string Trim(std::u16string_view text);

// ASCII-only case mapping and comparison; other bytes are left as they are.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view text);

// Integer parsing: an optional sign, then decimal digits, or "$", "0x" or "0X" and hexadecimal
// digits. No blanks, no other characters, and the value must fit the type; otherwise nothing.
std::optional<int64_t> TryStrToInt64(std::string_view text);
std::optional<int32_t> TryStrToInt(std::string_view text);
int64_t StrToInt64Def(std::string_view text, int64_t fallback);
int32_t StrToIntDef(std::string_view text, int32_t fallback);

// Numbers as they stand on the wire and in URLs: one or more digits of the base and nothing
// else (no sign, no prefix, no blanks), fitting 63 bits; otherwise nothing.
std::optional<int64_t> TryDecimalDigits(std::string_view text);
std::optional<int64_t> TryHexDigits(std::string_view text);

// The text with every ASCII control character (and DEL) written as an escape: \r, \n, \t or
// \xHH; a backslash stays as it is. For showing bytes from a peer on a terminal.
std::string EscapeControlCharacters(std::string_view text);
// Whether the text holds an ASCII control character or DEL (TAB only when !allowTab).
bool HoldsControlCharacter(std::string_view text, bool allowTab = false);

std::string IntToStr(int64_t value);
std::string IntToHex(uint64_t value, int digits);  // upper case, at least digits wide

// printf-style formatting into a std::string. MinGW's C++ library uses its own C99 printf
// family, so the C99 conversions (%zu, %lld) are checked as such there too.
#if defined(__MINGW32__)
#define LUMORA_PRINTF_FORMAT gnu_printf
#else
#define LUMORA_PRINTF_FORMAT printf
#endif
std::string Format(const char* format, ...) __attribute__((format(LUMORA_PRINTF_FORMAT, 1, 2)));

}  // namespace lumora::rtl
