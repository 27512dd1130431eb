#include "http/content_range.h"

#include <algorithm>
#include <limits>

#include "rtl/conversions.h"

namespace lumora::net {

namespace {

// Splits text at the first separator: the part before it is returned, text keeps the rest.
std::optional<std::string_view> TakeUntil(std::string_view& text, char separator) {
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view before = text.substr(0, at);
  text.remove_prefix(at + 1);
  return before;
}

}  // namespace

std::optional<TContentRange> ParseContentRange(std::string_view value) {
  const std::string trimmed = rtl::Trim(value);
  std::string_view rest = trimmed;
  const std::optional<std::string_view> unit = TakeUntil(rest, ' ');
  if (!unit || !rtl::SameText(*unit, "bytes")) return std::nullopt;
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  const std::optional<std::string_view> first = TakeUntil(rest, '-');
  const std::optional<std::string_view> last = first ? TakeUntil(rest, '/') : std::nullopt;
  if (!last) return std::nullopt;
  TContentRange range;
  const std::optional<int64_t> firstValue = rtl::TryDecimalDigits(*first);
  const std::optional<int64_t> lastValue = rtl::TryDecimalDigits(*last);
  // A last position of the largest value would leave no room to count the range's length.
  if (!firstValue || !lastValue || *lastValue < *firstValue ||
      *lastValue == std::numeric_limits<int64_t>::max()) {
    return std::nullopt;
  }
  range.First = *firstValue;
  range.Last = *lastValue;
  if (rest != "*") {
    const std::optional<int64_t> total = rtl::TryDecimalDigits(rest);
    if (!total || *total <= range.Last) return std::nullopt;
    range.Total = *total;
  }
  return range;
}

}  // namespace lumora::net
