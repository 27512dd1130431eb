#include "json/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumora::json {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

int Widen(const char* text, int length, char16_t* out) {
  for (int i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(text[i]);
  return length;
}

bool IsDigit(char16_t unit) {
  return unit >= u'0' && unit <= u'9';
}

bool IsRealChar(char16_t unit) {
  return IsDigit(unit) || unit == u'+' || unit == u'-' || unit == u'.' || unit == u'e' ||
         unit == u'E';
}

// A number text that from_chars found out of range: an exponent with a minus sign means it
// underflowed to zero, anything else overflowed to infinity.
double OutOfRange(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  std::size_t exponent = text.find_first_of("eE");
  bool underflow =
      exponent != std::string_view::npos && exponent + 1 < text.size() && text[exponent + 1] == '-';
  double magnitude = underflow ? 0.0 : std::numeric_limits<double>::infinity();
  return negative ? -magnitude : magnitude;
}

// Reads a real number from ASCII text; returns how many characters it used (0: none).
std::size_t ReadReal(std::string_view text, double& value) {
  std::size_t skip = !text.empty() && text[0] == '+' ? 1 : 0;
  if (skip && text.size() > 1 && text[1] == '-') return 0;  // "+-" is no number
  const char* first = text.data() + skip;
  auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  if (end == first) return 0;
  if (error == std::errc::result_out_of_range) {
    value = OutOfRange(std::string_view(first, static_cast<std::size_t>(end - first)));
  }
  return static_cast<std::size_t>(end - text.data());
}

// The leading run of characters that can belong to a real number, in ASCII; short runs (the
// usual case) stay on the stack.
class TRealRun {
 public:
  explicit TRealRun(std::u16string_view text) {
    std::size_t length = 0;
    while (length < text.size() && length < sizeof stack_ && IsRealChar(text[length])) {
      stack_[length] = static_cast<char>(text[length]);
      ++length;
    }
    if (length == sizeof stack_) {
      while (length < text.size() && IsRealChar(text[length])) ++length;
      heap_.reserve(length);
      for (std::size_t i = 0; i < length; ++i) heap_.push_back(static_cast<char>(text[i]));
      view_ = heap_;
    } else {
      view_ = std::string_view(stack_, length);
    }
    complete_ = length == text.size();
  }
  TRealRun(const TRealRun&) = delete;
  TRealRun& operator=(const TRealRun&) = delete;

  std::string_view View() const { return view_; }
  // Whether the run is the whole text.
  bool Complete() const { return complete_; }

 private:
  char stack_[64];
  std::string heap_;
  std::string_view view_;
  bool complete_ = false;
};

// "00" to "99" as pairs of code units, each pair stored in one move.
constexpr std::array<std::array<char16_t, 2>, 100> kDigitPairs = [] {
  std::array<std::array<char16_t, 2>, 100> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[i] = {static_cast<char16_t>(u'0' + i / 10), static_cast<char16_t>(u'0' + i % 10)};
  }
  return pairs;
}();

constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
  std::array<std::uint64_t, 20> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

int DecimalLength(std::uint64_t value) {
  // A number of that many bits has bits * log10(2) digits rounded down, or one more (1233 / 4096
  // stands for log10(2)); one comparison tells which. Zero counts as one: it has a digit too.
  const std::uint64_t nonZero = value | 1;
  const int bits = 64 - __builtin_clzll(nonZero);
  const auto guess = static_cast<std::size_t>((bits * 1233) >> 12);
  return static_cast<int>(guess) + (nonZero >= kPowersOfTen[guess] ? 1 : 0);
}

void PutDigitPair(std::uint32_t pair, char16_t* out) {
  std::memcpy(out, kDigitPairs[pair].data(), sizeof kDigitPairs[pair]);
}

// Long numbers are cut into blocks of eight digits, whose arithmetic fits 32 bits.
constexpr std::uint32_t kBlock = 100000000;

// The eight digits of block (below 10^8), leading zeros included. The four pairs are worked
// out independently of one another.
void PutEightDigits(std::uint32_t block, char16_t* out) {
  const std::uint32_t high = block / 10000;
  const std::uint32_t low = block % 10000;
  PutDigitPair(high / 100, out);
  PutDigitPair(high % 100, out + 2);
  PutDigitPair(low / 100, out + 4);
  PutDigitPair(low % 100, out + 6);
}

// The digits of value (below 10^8) without leading zeros; returns how many.
int PutLeadingDigits(std::uint32_t value, char16_t* out) {
  const int length = DecimalLength(value);
  char16_t* end = out + length;
  for (; value >= 100; value /= 100) {
    end -= 2;
    PutDigitPair(value % 100, end);
  }
  if (value >= 10) {
    PutDigitPair(value, end - 2);
  } else {
    end[-1] = static_cast<char16_t>(u'0' + value);
  }
  return length;
}

}  // namespace

int FormatInteger(std::int64_t value, char16_t* out) {
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char16_t* p = out;
  if (value < 0) *p++ = u'-';
  if (magnitude < kBlock) return static_cast<int>(p - out) + PutLeadingDigits(magnitude, p);
  const auto last = static_cast<std::uint32_t>(magnitude % kBlock);
  std::uint64_t upper = magnitude / kBlock;
  if (upper >= kBlock) {
    // Up to 20 digits: at most four lead two full blocks.
    p += PutLeadingDigits(static_cast<std::uint32_t>(upper / kBlock), p);
    upper %= kBlock;
    PutEightDigits(static_cast<std::uint32_t>(upper), p);
    p += 8;
  } else {
    p += PutLeadingDigits(static_cast<std::uint32_t>(upper), p);
  }
  PutEightDigits(last, p);
  return static_cast<int>(p + 8 - out);
}

namespace {

constexpr int kSignificantDigits = 15;
// Sixteen characters each, for the block moves below.
constexpr char kZeros[] = "0000000000000000";
constexpr char kZeroPoint[] = "0.00000000000000";

// Widens the sixteen characters at from into the sixteen units at to.
void WidenSixteen(const char* from, char16_t* to) {
#if defined(__SSE2__)
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8),
                   _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
#else
  for (int i = 0; i < 16; ++i) to[i] = static_cast<unsigned char>(from[i]);
#endif
}

// Writes the general form from the scientific one, "d.ddde+XX" with the fewest digits (so no
// trailing zeros) and at most 17 of them: fixed notation for exponents from -4 to 14, else the
// scientific text as it is. The digits are moved in blocks of sixteen, which may write past the
// form's end but stays inside the kNumberTextSize units of out; text is read in blocks too, and
// holds kNumberTextSize characters.
int WriteGeneral(const char* text, const char* end, char16_t* out) {
  char16_t* p = out;
  if (*text == '-') *p++ = *text++;
  // The exponent ends the text: a mark, a sign and two or three digits.
  const char* mark = end[-4] == 'e' ? end - 4 : end - 5;
  int magnitude = 0;
  for (const char* q = mark + 2; q < end; ++q) magnitude = magnitude * 10 + (*q - '0');
  const int exponent = mark[1] == '-' ? -magnitude : magnitude;
  const char* decimals = text + 2;  // the digits after the first one, when there are any
  const int decimalCount = mark - text > 2 ? static_cast<int>(mark - decimals) : 0;
  if (exponent >= 0 && exponent < kSignificantDigits) {
    *p++ = static_cast<unsigned char>(*text);
    WidenSixteen(decimals, p);
    if (decimalCount <= exponent) {  // a whole number: zeros up to the units
      WidenSixteen(kZeros, p + decimalCount);
      return static_cast<int>(p + exponent - out);
    }
    p[exponent] = u'.';
    WidenSixteen(decimals + exponent, p + exponent + 1);
    return static_cast<int>(p + decimalCount + 1 - out);
  }
  if (exponent < 0 && exponent >= -4) {
    WidenSixteen(kZeroPoint, p);
    p += 1 - exponent;
    *p++ = static_cast<unsigned char>(*text);
    WidenSixteen(decimals, p);
    return static_cast<int>(p + decimalCount - out);
  }
  const auto length = static_cast<int>(end - text);
  WidenSixteen(text, p);
  WidenSixteen(text + 16, p + 16);
  return static_cast<int>(p + length - out);
}

}  // namespace

int FormatDouble(double value, char16_t* out) {
  char text[kNumberTextSize] = {};
  if (!std::isfinite(value)) return Widen("null", 4, out);
  // The fewest digits that read back as the same value. For normal values, whenever those are
  // at most 15 they are the digits of the 15-digit general form too; subnormals have less
  // precision, and there the 15-digit form is kept whenever it reads back as the same value.
  if (std::fpclassify(value) == FP_SUBNORMAL) {
    char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::general,
                              kSignificantDigits)
                    .ptr;
    double back = 0;
    std::from_chars(text, end, back);
    if (back == value) return Widen(text, static_cast<int>(end - text), out);
  }
  char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
  return WriteGeneral(text, end, out);
}

double CurrencyToDouble(TCurrency value) {
  // Below 2^53 the amount and 10,000 are both exact, so their quotient is rounded once, to the
  // nearest double; larger amounts are read from their exact decimal text.
  constexpr std::int64_t kExact = std::int64_t{1} << 53;
  if (value.Scaled >= -kExact && value.Scaled <= kExact) {
    return static_cast<double>(value.Scaled) / TCurrency::kScale;
  }
  char16_t text[kNumberTextSize];
  return NumberTextToDouble(std::u16string_view(text, FormatCurrency(value, text)));
}

int FormatCurrency(TCurrency value, char16_t* out) {
  std::uint64_t magnitude = value.Scaled < 0 ? 0 - static_cast<std::uint64_t>(value.Scaled)
                                             : static_cast<std::uint64_t>(value.Scaled);
  char text[kNumberTextSize];
  char* end = text;
  if (value.Scaled < 0) *end++ = '-';
  end = std::to_chars(end, text + sizeof text, magnitude / TCurrency::kScale).ptr;
  auto fraction = static_cast<unsigned>(magnitude % TCurrency::kScale);
  if (fraction != 0) {
    *end++ = '.';
    for (unsigned divisor = 1000; fraction != 0; divisor /= 10) {
      *end++ = static_cast<char>('0' + fraction / divisor);
      fraction %= divisor;
    }
  }
  return Widen(text, static_cast<int>(end - text), out);
}

std::int64_t LeadingInteger(std::u16string_view text, bool* overflowed) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  std::int64_t value = 0;  // accumulated with the final sign, so the minimum fits
  if (overflowed) *overflowed = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    int digit = text[i] - u'0';
    bool fits = negative ? value >= (kMin + digit) / 10 : value <= (kMax - digit) / 10;
    if (!fits) {
      if (overflowed) *overflowed = true;
      break;
    }
    value = value * 10 + (negative ? -digit : digit);
  }
  return value;
}

double LeadingDouble(std::u16string_view text) {
  TRealRun run(text);
  double value = 0;
  return ReadReal(run.View(), value) ? value : 0.0;
}

namespace {

// The exactly representable powers of ten of a double.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

using TWide = unsigned __int128;

constexpr TWide PowerOfFive(int k) {
  TWide power = 1;
  for (int i = 0; i < k; ++i) power *= 5;
  return power;
}

// 5^k, and floor(2^(127 + Shift) / 5^k) with Shift chosen so that it has its top bit set.
struct TPowerOfFive {
  TWide Power;
  TWide Reciprocal;
  int Shift;
};

constexpr TPowerOfFive PowerOfFiveEntry(int k) {
  TWide divisor = PowerOfFive(k);
  TWide quotient = 0;
  TWide remainder = 1;  // 2^bits mod divisor
  int bits = 0;
  // Long division of ever larger powers of two, one quotient bit a step.
  while ((quotient >> 127) == 0) {
    remainder <<= 1;
    quotient <<= 1;
    ++bits;
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= 1;
    }
  }
  return {divisor, quotient, bits - 127};
}

template <std::size_t... K>
constexpr auto PowersOfFive(std::index_sequence<K...>) {
  return std::array<TPowerOfFive, sizeof...(K)>{PowerOfFiveEntry(static_cast<int>(K))...};
}

constexpr auto kPowersOfFive = PowersOfFive(std::make_index_sequence<23>());

// The double nearest to top * 2^binary, where top has its highest bit set and sticky tells
// whether anything below top was cut off.
double RoundToDouble(std::uint64_t top, int binary, bool sticky) {
  std::uint64_t extra = top & 0x7FF;
  std::uint64_t significand = top >> 11;
  // Up or down is as good as random: computed, not branched on.
  bool up = (extra > 0x400) | ((extra == 0x400) & (sticky | ((significand & 1) != 0)));
  significand += static_cast<std::uint64_t>(up);
  binary += 11;
  if (significand == std::uint64_t{1} << 53) {
    significand >>= 1;
    ++binary;
  }
  std::uint64_t bits = (static_cast<std::uint64_t>(binary + 52 + 1023) << 52) |
                       (significand & ((std::uint64_t{1} << 52) - 1));
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Up to 19 digits (more than a double's 53 bits) times a power of ten from 10^-22 to 10^22. A
// positive power is exact in 128 bits. A negative one multiplies by a 128-bit reciprocal of
// 5^k, which leaves the quotient's top 64 bits short by less than one unit: the rounding to a
// double is then the correct one unless the 11 bits below the double's lie next to the halfway
// pattern, where the text is left to the exact reading.
bool WideReal(std::uint64_t mantissa, int exponent, double& magnitude) {
  if (exponent >= 0) {
    TWide product = static_cast<TWide>(mantissa) * kPowersOfFive[exponent].Power;
    auto high = static_cast<std::uint64_t>(product >> 64);
    int bits = high != 0 ? 128 - __builtin_clzll(high)
                         : 64 - __builtin_clzll(static_cast<std::uint64_t>(product));
    int drop = bits - 64;
    if (drop <= 0) {
      magnitude =
          RoundToDouble(static_cast<std::uint64_t>(product) << -drop, drop + exponent, false);
    } else {
      bool sticky = (product & ((TWide{1} << drop) - 1)) != 0;
      magnitude =
          RoundToDouble(static_cast<std::uint64_t>(product >> drop), drop + exponent, sticky);
    }
    return true;
  }
  int k = -exponent;
  int leadingZeros = __builtin_clzll(mantissa);
  std::uint64_t normal = mantissa << leadingZeros;
  const TPowerOfFive& five = kPowersOfFive[k];
  TWide low = static_cast<TWide>(normal) * static_cast<std::uint64_t>(five.Reciprocal);
  TWide high = static_cast<TWide>(normal) * static_cast<std::uint64_t>(five.Reciprocal >> 64);
  TWide upper = high + (low >> 64);  // the top 128 bits of the 192-bit product
  int topBit = static_cast<int>(upper >> 127);
  auto top = static_cast<std::uint64_t>(upper >> (63 + topBit));
  std::uint64_t extra = top & 0x7FF;
  if (extra >= 0x3FF && extra <= 0x401) return false;
  magnitude = RoundToDouble(top, topBit - five.Shift - leadingZeros - k, true);
  return true;
}

}  // namespace

bool ScaledToDouble(bool negative, std::uint64_t mantissa, int exponent, double& value) {
  if (exponent < -22 || exponent > 22) return false;
  double magnitude = 0;
  if (mantissa <= (std::uint64_t{1} << 53)) {
    // An exact integer and an exact power of ten: one correctly rounded operation.
    magnitude = static_cast<double>(mantissa);
    magnitude =
        exponent < 0 ? magnitude / kExactPowers[-exponent] : magnitude * kExactPowers[exponent];
  } else if (!WideReal(mantissa, exponent, magnitude)) {
    return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

double NumberTextToDouble(std::u16string_view text) {
  char ascii[64];
  if (text.size() > sizeof ascii) return LeadingDouble(text);
  for (std::size_t i = 0; i < text.size(); ++i) ascii[i] = static_cast<char>(text[i]);
  double value = 0;
  return ReadReal(std::string_view(ascii, text.size()), value) ? value : 0.0;
}

std::optional<std::int64_t> TextToInteger(std::u16string_view text) {
  std::size_t start = !text.empty() && (text[0] == u'-' || text[0] == u'+') ? 1 : 0;
  if (start == text.size()) return std::nullopt;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
  }
  bool overflowed = false;
  std::int64_t value = LeadingInteger(text, &overflowed);
  if (overflowed) return std::nullopt;
  return value;
}

std::optional<double> TextToDouble(std::u16string_view text) {
  TRealRun run(text);
  double value = 0;
  if (!run.Complete() || run.View().empty() || ReadReal(run.View(), value) != run.View().size()) {
    return std::nullopt;
  }
  return value;
}

std::int64_t RoundToInteger(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0) return kMax;
  if (value < -9223372036854775808.0) return kMin;
  double floor = std::floor(value);
  double fraction = value - floor;
  auto result = static_cast<std::int64_t>(floor);
  if (fraction > 0.5 || (fraction == 0.5 && (result & 1) != 0)) ++result;
  return result;
}

std::int64_t RoundCurrency(TCurrency value) {
  std::int64_t quotient = value.Scaled / TCurrency::kScale;
  std::int64_t remainder = value.Scaled % TCurrency::kScale;  // same sign as the amount
  std::int64_t half = TCurrency::kScale / 2;
  std::int64_t magnitude = remainder < 0 ? -remainder : remainder;
  if (magnitude > half || (magnitude == half && (quotient & 1) != 0)) {
    quotient += remainder < 0 ? -1 : 1;
  }
  return quotient;
}

}  // namespace lumora::json
