#include "rtl/code_page.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "rtl/code_page_system.h"

namespace lumora::rtl {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Decodes one multi-byte UTF-8 sequence at bytes[i]; returns the code point and advances i,
// or returns -1 and leaves i unchanged when the sequence is invalid.
int32_t DecodeUtf8Sequence(std::string_view bytes, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = byte(i);
  int length;
  int32_t code;
  int32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return -1;
  }
  if (i + length > bytes.size()) return -1;
  for (int k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if ((next & 0xC0) != 0x80) return -1;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
  i += length;
  return code;
}

// The usual non-ASCII characters (accented letters, CJK text) take two or three bytes and end up
// as one UTF-16 unit: decoded here with few branches. Returns the unit and advances i, or 0 when
// the sequence at i is of another length or invalid, leaving it to DecodeUtf8Sequence.
inline char16_t TwoOrThreeByteUnit(std::string_view bytes, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = byte(i);
  if ((lead & 0xE0) == 0xC0) {
    if (lead < 0xC2 || i + 1 >= bytes.size() || (byte(i + 1) & 0xC0) != 0x80) return 0;
    const auto unit = char16_t(((lead & 0x1F) << 6) | (byte(i + 1) & 0x3F));
    i += 2;
    return unit;
  }
  if ((lead & 0xF0) != 0xE0 || i + 2 >= bytes.size()) return 0;
  const unsigned char second = byte(i + 1);
  const unsigned char third = byte(i + 2);
  if ((second & 0xC0) != 0x80 || (third & 0xC0) != 0x80) return 0;
  const auto unit = char16_t(((lead & 0x0F) << 12) | ((second & 0x3F) << 6) | (third & 0x3F));
  // Overlong forms and encoded surrogates are invalid.
  if (unit < 0x800 || (unit >= 0xD800 && unit <= 0xDFFF)) return 0;
  i += 3;
  return unit;
}

// Two three-byte characters at i (CJK text is made of them), checked and decoded together:
// writes both units and advances, or returns false and leaves them to TwoOrThreeByteUnit.
inline bool TwoThreeByteUnits(std::string_view bytes, size_t& i, char16_t*& dest) {
  if constexpr (std::endian::native != std::endian::little) return false;
  if (i + 8 > bytes.size()) return false;
  uint64_t word;
  std::memcpy(&word, bytes.data() + i, sizeof word);
  // 1110xxxx 10xxxxxx 10xxxxxx twice, the first byte lowest.
  if ((word & 0xC0C0F0C0C0F0ULL) != 0x8080E08080E0ULL) return false;
  const auto first =
      char16_t(((word & 0x0F) << 12) | ((word >> 2) & 0x0FC0) | ((word >> 16) & 0x3F));
  const auto second =
      char16_t(((word >> 12) & 0xF000) | ((word >> 26) & 0x0FC0) | ((word >> 40) & 0x3F));
  // Overlong forms and encoded surrogates are invalid.
  const auto valid = [](char16_t unit) {
    return unit >= 0x800 && (unit < 0xD800 || unit > 0xDFFF);
  };
  if (!valid(first) || !valid(second)) return false;
  dest[0] = first;
  dest[1] = second;
  dest += 2;
  i += 6;
  return true;
}

// Widens the ASCII bytes at the start of src, sixteen at a time, into dest; returns how many
// it took. It may write up to sixteen units past that count, so dest must have room for
// count + 16 units (the decoder's output always has room for one unit per input byte).
size_t WidenAsciiRun(const char* src, size_t n, char16_t* dest) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= n) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), _mm_unpacklo_epi8(chunk, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i + 8), _mm_unpackhi_epi8(chunk, zero));
    const int highBits = _mm_movemask_epi8(chunk);
    if (highBits != 0) return i + size_t(__builtin_ctz(unsigned(highBits)));
    i += 16;
  }
#endif
  return i;
}

bool EightAsciiBytes(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return (word & 0x8080808080808080ULL) == 0;
}

// Decodes the characters that start in bytes[i, end) into dest and advances both; the last
// one may run past end. Writes at most one unit per byte taken, plus up to sixteen units of
// scratch past its output. False at the first invalid sequence when strict, with i at it.
bool DecodePiece(std::string_view bytes, size_t& i, size_t end, char16_t*& dest, bool strict) {
  while (i < end) {
    const size_t run = WidenAsciiRun(bytes.data() + i, end - i, dest);
    dest += run;
    i += run;
    while (i + 8 <= end && EightAsciiBytes(bytes.data() + i)) {
      for (int k = 0; k < 8; ++k) dest[k] = char16_t(static_cast<unsigned char>(bytes[i + k]));
      dest += 8;
      i += 8;
    }
    if (i >= end) break;
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      *dest++ = lead;
      ++i;
      continue;
    }
    if (char16_t unit = TwoOrThreeByteUnit(bytes, i)) {
      // Text in such a script mostly goes on in the same way.
      do {
        *dest++ = unit;
        while (i + 6 <= end && TwoThreeByteUnits(bytes, i, dest)) {
        }
      } while (i < end && (unit = TwoOrThreeByteUnit(bytes, i)) != 0);
      continue;
    }
    const int32_t code = DecodeUtf8Sequence(bytes, i);
    if (code < 0) {
      if (strict) return false;
      *dest++ = kReplacement;
      ++i;
    } else if (code < 0x10000) {
      *dest++ = char16_t(code);
    } else {
      const int32_t v = code - 0x10000;
      *dest++ = char16_t(0xD800 + (v >> 10));
      *dest++ = char16_t(0xDC00 + (v & 0x3FF));
    }
  }
  return true;
}

// Shared decoder; stops at the first invalid sequence when strict, returning its offset. The
// text is decoded a piece at a time into a small buffer and appended from there, so that the
// output is written once rather than zero-filled first.
std::optional<size_t> DecodeUtf8(std::string_view bytes, std::u16string& out, bool strict) {
  constexpr size_t kPiece = 4096;
  char16_t piece[kPiece + 3 + 16];  // a last character may take 3 bytes more; 16 of scratch
  out.reserve(out.size() + bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    char16_t* dest = piece;
    const bool good = DecodePiece(bytes, i, std::min(bytes.size(), i + kPiece), dest, strict);
    out.append(piece, size_t(dest - piece));
    if (!good) return i;
  }
  return std::nullopt;
}

}  // namespace

void AppendUtf8AsUtf16(std::string_view bytes, std::u16string& out) {
  DecodeUtf8(bytes, out, false);
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
  std::u16string out;
  DecodeUtf8(bytes, out, false);
  return out;
}

TDecodeResult Utf8ToUtf16Strict(std::string_view bytes) {
  TDecodeResult result;
  result.bad_offset = DecodeUtf8(bytes, result.text, true);
  return result;
}

void AppendUtf16AsUtf8(std::u16string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    if (code < 0x80) {
      out.push_back(char(code));
      continue;
    }
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = kReplacement;
    }
    if (code < 0x800) {
      out.push_back(char(0xC0 | (code >> 6)));
    } else if (code < 0x10000) {
      out.push_back(char(0xE0 | (code >> 12)));
      out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (code >> 18)));
      out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
    }
    out.push_back(char(0x80 | (code & 0x3F)));
  }
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf16AsUtf8(text, out);
  return out;
}

std::u16string AnsiToUtf16(std::string_view bytes) {
  std::u16string out;
  DecodeAnsi(bytes, out, false);
  return out;
}

TDecodeResult AnsiToUtf16Strict(std::string_view bytes) {
  TDecodeResult result;
  result.bad_offset = DecodeAnsi(bytes, result.text, true);
  return result;
}

size_t AnsiCharLength(std::string_view bytes, size_t index) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  if (index + 1 >= bytes.size() || !IsLeadByte(at(index))) return 1;
  const unsigned char second = at(index + 1);
  if (second >= 0x30 && second <= 0x39 && index + 3 < bytes.size()) return 4;
  return 2;
}

}  // namespace lumora::rtl
