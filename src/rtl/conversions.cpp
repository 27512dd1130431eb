/*
 * ASCII-only text helpers. They trim blanks (any unit up to and including space), map case and
 * compare without case, and parse integers into optionals, with Def forms that fall back to a
 * given value. They also escape or detect control bytes and format hex and printf-style text.
 * Bytes of 128 and above pass through case mapping and trimming unchanged.
 */
#include "rtl/conversions.h"

#include <cstdarg>
#include <cstdio>
#include <limits>
#include <type_traits>

namespace lumora::rtl {

namespace {

// Compared as unsigned units, so that bytes of 128 and above are never taken for blanks.
template <typename Char>
bool IsBlank(Char c) {
  return static_cast<std::make_unsigned_t<Char>>(c) <= ' ';
}

template <typename Char>
size_t FirstNonBlank(std::basic_string_view<Char> text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i;
}

template <typename Char>
size_t EndOfNonBlank(std::basic_string_view<Char> text) {
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return end;
}

// Only ASCII letters change, so bytes of multi-byte characters are left as they are.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is above any base used here, so callers reject a non-digit with the same digit >= base test
  // that rejects a digit too large for the base.
  return 99;
}

}  // namespace

std::string Trim(std::string_view text) {
  const size_t begin = FirstNonBlank(text);
  // All-blank text must return here: otherwise EndOfNonBlank gives 0, which is below begin, and
  // the substring length would wrap.
  if (begin == text.size()) return {};
  return std::string(text.substr(begin, EndOfNonBlank(text) - begin));
}

std::u16string Trim(std::u16string_view text) {
  const size_t begin = FirstNonBlank(text);
  if (begin == text.size()) return {};
  return std::u16string(text.substr(begin, EndOfNonBlank(text) - begin));
}

std::string TrimLeft(std::string_view text) { return std::string(text.substr(FirstNonBlank(text))); }

std::string TrimRight(std::string_view text) {
  return std::string(text.substr(0, EndOfNonBlank(text)));
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperAscii(c);
  return result;
}

std::string LowerCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = LowerAscii(c);
  return result;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool StartsText(std::string_view prefix, std::string_view text) {
  return text.size() >= prefix.size() && SameText(prefix, text.substr(0, prefix.size()));
}

// No blanks are skipped, so " 5" fails. An optional sign is followed by a '$' or '0x' hex prefix
// or by decimal digits. Example: "-$1F" sets negative and base 16, then value goes 0 to -1 to -31,
// which is returned as it is.
std::optional<int64_t> TryStrToInt64(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16, ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16, i += 2;
  }
  // Rejects empty text and a bare sign or prefix such as "-" or "0x".
  if (i >= text.size()) return std::nullopt;
  // Accumulate as a negative number so the most negative value still fits.
  const int64_t lowest = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i]);
    if (digit >= base) return std::nullopt;
    // Checked before multiplying so that value * base - digit cannot fall below the int64_t
    // minimum.
    if (value < (lowest + digit) / base) return std::nullopt;
    value = value * base - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart, so "9223372036854775808" fails here while
    // "-9223372036854775808" is returned.
    if (value == lowest) return std::nullopt;
    value = -value;
  }
  return value;
}

std::optional<int32_t> TryStrToInt(std::string_view text) {
  const auto value = TryStrToInt64(text);
  if (!value || *value < std::numeric_limits<int32_t>::min() ||
      *value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return int32_t(*value);
}

namespace {

// Digits only, with no sign or prefix, and empty text fails. The check keeps value * base + digit
// within the int64_t maximum.
std::optional<int64_t> TryDigits(std::string_view text, int base) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    const int digit = DigitValue(c);
    if (digit >= base) return std::nullopt;
    if (value > (std::numeric_limits<int64_t>::max() - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

}  // namespace

std::optional<int64_t> TryDecimalDigits(std::string_view text) {
  return TryDigits(text, 10);
}

std::optional<int64_t> TryHexDigits(std::string_view text) {
  return TryDigits(text, 16);
}

int64_t StrToInt64Def(std::string_view text, int64_t fallback) {
  return TryStrToInt64(text).value_or(fallback);
}

int32_t StrToIntDef(std::string_view text, int32_t fallback) {
  return TryStrToInt(text).value_or(fallback);
}

namespace {

// Bytes below 0x20 and DEL count as control. Bytes of 128 and above never do, because of the
// unsigned comparison.
bool IsControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

}  // namespace

std::string EscapeControlCharacters(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (!IsControl(c)) {
      escaped += c;
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\t') {
      escaped += "\\t";
    } else {
      // Other control bytes become two hex digits, for example ESC becomes "\x1B".
      escaped += "\\x" + IntToHex(static_cast<unsigned char>(c), 2);
    }
  }
  return escaped;
}

// allowTab lets tab pass while every other control byte still counts.
bool HoldsControlCharacter(std::string_view text, bool allowTab) {
  for (const char c : text) {
    if (IsControl(c) && !(allowTab && c == '\t')) return true;
  }
  return false;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

// Pads with zeros up to digits but never cuts: IntToHex(10, 4) gives "000A" and IntToHex(255, 1)
// gives "FF". Zero gives "0", since the loop runs once.
std::string IntToHex(uint64_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  do {
    result.insert(result.begin(), kHex[value & 15]);
    value >>= 4;
  } while (value != 0);
  if (int(result.size()) < digits) result.insert(0, size_t(digits) - result.size(), '0');
  return result;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first call measures on a copy, because a va_list cannot be read twice.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string result(size_t(length > 0 ? length : 0), '\0');
  // The size of result.size() + 1 covers the terminating nul, which lands on the one std::string
  // already holds past size(). A format error gives a negative length and so an empty string.
  if (length > 0) std::vsnprintf(result.data(), result.size() + 1, format, args);
  va_end(args);
  return result;
}

}  // namespace lumora::rtl
