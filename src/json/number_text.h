// Number texts of the JSON library: the forms the writer produces and the readings the parser
// and the conversions apply.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "json/value.h"

namespace lumora::json {

// Large enough for any number text below.
constexpr int kNumberTextSize = 40;

// Decimal form with a leading "-" for negatives.
int FormatInteger(std::int64_t value, char16_t* out);
// The general form with 15 significant digits (no trailing zeros, "." as the decimal mark, an
// exponent for very large or very small magnitudes) when that reads back as the same value;
// otherwise the same form with the fewest digits (16 or 17) that do. Values that are not
// finite give null.
int FormatDouble(double value, char16_t* out);
// Plain decimal form with up to four decimals and no trailing zeros.
int FormatCurrency(TCurrency value, char16_t* out);
// The double nearest to the amount.
double CurrencyToDouble(TCurrency value);

// The valid leading part of text read as a 64-bit integer: one optional sign, then digits,
// stopping before a digit that would overflow. Sets overflowed when it stopped for that reason.
std::int64_t LeadingInteger(std::u16string_view text, bool* overflowed = nullptr);
// The valid leading part of text read as a real number (0 when there is none).
double LeadingDouble(std::u16string_view text);
// The same for a text made only of digits, signs, "." and exponent marks (a number token).
double NumberTextToDouble(std::u16string_view text);
// mantissa * 10^exponent as the nearest double, when that can be had without the general
// reading: at most 19 digits and an exponent from -22 to 22. False otherwise.
bool ScaledToDouble(bool negative, std::uint64_t mantissa, int exponent, double& value);

// Whole-text readings used by the conversions; nothing when the text is not such a number.
std::optional<std::int64_t> TextToInteger(std::u16string_view text);
std::optional<double> TextToDouble(std::u16string_view text);

// Rounding to the nearest integer, ties to even, clamped to the 64-bit range (NaN gives 0).
std::int64_t RoundToInteger(double value);
std::int64_t RoundCurrency(TCurrency value);

}  // namespace lumora::json
