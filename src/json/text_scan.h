// Character classes of JSON text, and scanning UTF-16 text for the next of a few code units,
// eight units at a time where the processor allows.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumora::json {

// How deep JSON text may nest, for every reader of it: the levels a reader keeps, and the
// deepest level (the root is 0) that may still open a child.
constexpr int kLevels = 32;
constexpr int kDeepestParent = kLevels - 2;

// White space between tokens: backspace, tab, line feed, form feed, carriage return, blank.
inline bool IsWhiteSpace(char16_t ch) {
  return ch == 8 || ch == 9 || ch == 10 || ch == 12 || ch == 13 || ch == u' ';
}

inline bool IsDigit(char16_t ch) {
  return ch >= u'0' && ch <= u'9';
}

// The units that continue a word such as a path step.
inline bool IsPathChar(char16_t ch) {
  return ch == u'.' || ch == u'_' || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
}

// The value of a hexadecimal digit, or -1.
inline int HexDigitValue(char16_t ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
  if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
  return -1;
}

// The first position in [p, end) that holds a, b, c or d (end when there is none).
inline const char16_t* FindAnyOf(const char16_t* p, const char16_t* end, char16_t a, char16_t b,
                                 char16_t c, char16_t d) {
#if defined(__SSE2__)
  const __m128i wantA = _mm_set1_epi16(static_cast<short>(a));
  const __m128i wantB = _mm_set1_epi16(static_cast<short>(b));
  const __m128i wantC = _mm_set1_epi16(static_cast<short>(c));
  const __m128i wantD = _mm_set1_epi16(static_cast<short>(d));
  while (end - p >= 8) {
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, wantA), _mm_cmpeq_epi16(units, wantB)),
                     _mm_or_si128(_mm_cmpeq_epi16(units, wantC), _mm_cmpeq_epi16(units, wantD)));
    int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
    p += 8;
  }
#endif
  while (p < end && *p != a && *p != b && *p != c && *p != d) ++p;
  return p;
}

// Copies the size units at text to target when none of them is a quote, a backslash or NUL;
// false otherwise, with target partly written. Eight units are checked and copied at a time,
// the last eight overlapping the ones before; a shorter text goes in two halves that may overlap,
// so no text takes a loop of single units or a call.
inline bool CopyPlainText(const char16_t* text, std::size_t size, char16_t* target) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi16(u'"');
  const __m128i backslash = _mm_set1_epi16(u'\\');
  auto special = [&](__m128i units) {
    return _mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, quote), _mm_cmpeq_epi16(units, backslash)),
                     _mm_cmpeq_epi16(units, _mm_setzero_si128())));
  };
  if (size >= 8) {
    for (std::size_t i = 0;; i += 8) {
      if (i + 8 > size) i = size - 8;
      __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      if (special(units) != 0) return false;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), units);
      if (i + 8 == size) return true;
    }
  }
  if (size >= 4) {
    // Each load fills the lower half of the register and zeros the upper one, whose lanes
    // would match NUL: only the lower four lanes are looked at.
    __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text));
    __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + size - 4));
    if (((special(head) | special(tail)) & 0xFF) != 0) return false;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(target), head);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(target + size - 4), tail);
    return true;
  }
#endif
  for (std::size_t i = 0; i < size; ++i) {
    if (text[i] == u'"' || text[i] == u'\\' || text[i] == 0) return false;
    target[i] = text[i];
  }
  return true;
}

// Numbers. Long ones (coordinates, amounts with many decimals) are read by runs: the length of
// a run of digits is found eight units at a time, and the digits are then added in blocks.

// How many digits stand at p, counting up to eight.
inline int LeadingDigits(const char16_t* p, const char16_t* end) {
#if defined(__SSE2__)
  if (end - p >= 8) {
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i digits = _mm_sub_epi16(units, _mm_set1_epi16(u'0'));
    // A unit below "0" wraps to a large number, so one unsigned comparison checks both ends.
    __m128i beyondNine = _mm_subs_epu16(digits, _mm_set1_epi16(9));
    auto isDigit =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(beyondNine, _mm_setzero_si128())));
    return __builtin_ctz(~isDigit | 0x10000u) >> 1;
  }
#endif
  int count = 0;
  while (count < 8 && p + count < end && IsDigit(p[count])) ++count;
  return count;
}

// The value of the eight digits at p.
inline std::uint32_t EightDigitsValue(const char16_t* p) {
#if defined(__SSE2__)
  __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i digits = _mm_sub_epi16(units, _mm_set1_epi16(u'0'));
  __m128i pairs = _mm_madd_epi16(digits, _mm_setr_epi16(10, 1, 10, 1, 10, 1, 10, 1));
  __m128i quads =
      _mm_madd_epi16(_mm_packs_epi32(pairs, pairs), _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
  auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(quads));
  auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(quads, 4)));
  return high * 10000 + low;
#else
  std::uint32_t value = 0;
  for (int i = 0; i < 8; ++i) value = value * 10 + (p[i] - u'0');
  return value;
#endif
}

// The value of the four digits at p, in one 64-bit word.
inline std::uint32_t FourDigitsValue(const char16_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t units = 0;
    std::memcpy(&units, p, sizeof units);
    // The first digit is in the lowest unit; the products meet in the highest without carries.
    return static_cast<std::uint32_t>(((units - 0x0030003000300030) * 0x03E80064000A0001) >> 48);
  }
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value * 10 + (p[i] - u'0');
  return value;
}

// value followed by the count (at most eight) digits at p.
inline std::uint64_t AppendDigits(std::uint64_t value, const char16_t* p, int count) {
  if (count == 8) return value * 100000000 + EightDigitsValue(p);
  if (count >= 4) {
    value = value * 10000 + FourDigitsValue(p);
    p += 4;
    count -= 4;
  }
  for (int i = 0; i < count; ++i) value = value * 10 + static_cast<unsigned>(p[i] - u'0');
  return value;
}

// The first position in [p, end) that is not white space (end when there is none). Indented
// text has long runs of it, a line break and the blanks after: sixteen units a step.
inline const char16_t* SkipWhiteSpaceRun(const char16_t* p, const char16_t* end) {
#if defined(__SSE2__)
  auto whiteUnits = [](const char16_t* q) {
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    // Backspace to carriage return (8 to 13) but the vertical tab (11), and the blank.
    __m128i fromBackspace = _mm_sub_epi16(units, _mm_set1_epi16(8));
    __m128i control =
        _mm_cmpeq_epi16(_mm_subs_epu16(fromBackspace, _mm_set1_epi16(5)), _mm_setzero_si128());
    __m128i verticalTab = _mm_cmpeq_epi16(units, _mm_set1_epi16(11));
    __m128i blank = _mm_cmpeq_epi16(units, _mm_set1_epi16(u' '));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(verticalTab, control), blank)));
  };
  while (end - p >= 16) {
    unsigned white = whiteUnits(p) | whiteUnits(p + 8) << 16;
    if (white != 0xFFFFFFFFu) return p + (__builtin_ctz(~white) >> 1);
    p += 16;
  }
#endif
  while (p < end && IsWhiteSpace(*p)) ++p;
  return p;
}

}  // namespace lumora::json
