#include "json/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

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
    while (length < text.size() && length < sizeof fStack && IsRealChar(text[length])) {
      fStack[length] = static_cast<char>(text[length]);
      ++length;
    }
    if (length == sizeof fStack) {
      while (length < text.size() && IsRealChar(text[length])) ++length;
      fHeap.reserve(length);
      for (std::size_t i = 0; i < length; ++i) fHeap.push_back(static_cast<char>(text[i]));
      fView = fHeap;
    } else {
      fView = std::string_view(fStack, length);
    }
    fComplete = length == text.size();
  }
  TRealRun(const TRealRun&) = delete;
  TRealRun& operator=(const TRealRun&) = delete;

  std::string_view View() const { return fView; }
  // Whether the run is the whole text.
  bool Complete() const { return fComplete; }

 private:
  char fStack[64];
  std::string fHeap;
  std::string_view fView;
  bool fComplete = false;
};

}  // namespace

int FormatInteger(std::int64_t value, char16_t* out) {
  char text[kNumberTextSize];
  auto result = std::to_chars(text, text + sizeof text, value);
  return Widen(text, static_cast<int>(result.ptr - text), out);
}

int FormatDouble(double value, char16_t* out) {
  char text[kNumberTextSize];
  if (!std::isfinite(value)) return Widen("null", 4, out);
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
  return Widen(text, static_cast<int>(result.ptr - text), out);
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
