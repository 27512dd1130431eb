#include "http/internet_date.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "rtl/conversions.h"

namespace lumora::net {

namespace {

constexpr std::array<const char*, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Takes the text before the first `delimiter` out of `rest`, leaving what follows it.
std::string Fetch(std::string& rest, char delimiter) {
  const size_t found = rest.find(delimiter);
  std::string field = rest.substr(0, found);
  rest = found == std::string::npos ? std::string() : rest.substr(found + 1);
  return field;
}

// 1..12 for a month abbreviation (ignoring case), 0 otherwise.
int MonthNumber(std::string_view field) {
  for (size_t i = 0; i < kMonthNames.size(); ++i) {
    if (rtl::SameText(field, kMonthNames[i])) return static_cast<int>(i) + 1;
  }
  return 0;
}

bool StartsWithDayName(std::string_view text) {
  for (const char* day : kDayNames) {
    if (rtl::StartsText(day, text)) return true;
  }
  return false;
}

// A field of decimal digits as a number; fallback when it is none.
int NumberOr(std::string_view field, int fallback) {
  const std::optional<int64_t> value = rtl::TryDecimalDigits(field);
  return value && *value <= 999999 ? int(*value) : fallback;
}

// The date and time of the text, in the zone the text names; 0 when there is no valid date.
// `zone` receives what follows the time.
rtl::TDateTime ParseDateAndTime(std::string_view text, std::string& zone) {
  std::string rest = rtl::Trim(text);
  if (rest.empty()) return 0;
  if (StartsWithDayName(rest)) {
    Fetch(rest, ' ');
    rest = rtl::TrimLeft(rest);
  }

  const size_t dash = rest.find('-');
  const bool dashed = dash != std::string::npos && dash >= 1 && dash < rest.find(' ');
  const char delimiter = dashed ? '-' : ' ';

  rtl::TDateParts parts;
  auto readDay = [&] {
    parts.day = NumberOr(Fetch(rest, delimiter), 1);
    rest = rtl::TrimLeft(rest);
  };
  auto readMonth = [&] {
    parts.month = MonthNumber(Fetch(rest, delimiter));
    rest = rtl::TrimLeft(rest);
  };
  const std::string firstField = rest.substr(0, rest.find(delimiter));
  if (MonthNumber(firstField) != 0) {
    readMonth();
    readDay();
  } else {
    readDay();
    readMonth();
  }

  std::string yearField = Fetch(rest, ' ');
  rest = rtl::TrimLeft(rest);
  parts.year = NumberOr(yearField, -1);
  if (parts.year == -1) {
    // The time stands before the year (asctime form).
    parts.year = NumberOr(rtl::Trim(rest), 1900);
    rest = yearField;
  }
  if (parts.year < 80) {
    parts.year += 2000;
  } else if (parts.year < 100) {
    parts.year += 1900;
  }

  if (rest.find(':') != std::string::npos) {
    std::string time = Fetch(rest, ' ');
    parts.hour = NumberOr(Fetch(time, ':'), 0);
    parts.minute = NumberOr(Fetch(time, ':'), 0);
    parts.second = NumberOr(time, 0);
  }
  rtl::TDateTime result = 0;
  if (!rtl::TryEncodeDateTime(parts, result)) return 0;
  zone = rtl::TrimLeft(rest);
  return result;
}

// The offset a "+hhmm" or "-hhmm" zone names, as a day fraction; 0 for names such as "GMT".
rtl::TDateTime ZoneOffset(std::string_view zone) {
  if (zone.size() <= 4) return 0;
  const std::string numeric = rtl::Trim(zone).substr(0, 5);
  if (numeric.size() < 5 || (numeric[0] != '+' && numeric[0] != '-')) return 0;
  const std::optional<int64_t> hours = rtl::TryDecimalDigits(numeric.substr(1, 2));
  const std::optional<int64_t> minutes = rtl::TryDecimalDigits(numeric.substr(3, 2));
  if (!hours || !minutes) return 0;
  const rtl::TDateTime offset = (*hours * 60 + *minutes) / rtl::kMinutesPerDay;
  return numeric[0] == '-' ? -offset : offset;
}

}  // namespace

rtl::TDateTime LocalOffsetFromUTC() {
  return rtl::LocalOffset();
}

std::string FormatInternetDate(rtl::TDateTime local) {
  const rtl::TDateParts parts = rtl::DecodeDateTime(local);
  const int offsetMinutes =
      static_cast<int>(std::lround(LocalOffsetFromUTC() * rtl::kMinutesPerDay));
  const int magnitude = std::abs(offsetMinutes);
  return rtl::Format("%s, %d %s %d %02d:%02d:%02d %c%02d%02d", kDayNames[rtl::DayOfWeek(local) - 1],
                     parts.day, kMonthNames[parts.month - 1], parts.year, parts.hour, parts.minute,
                     parts.second, offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

rtl::TDateTime InternetDateToLocal(std::string_view text) {
  std::string zone;
  const rtl::TDateTime parsed = ParseDateAndTime(text, zone);
  return parsed - ZoneOffset(zone) + LocalOffsetFromUTC();
}

}  // namespace lumora::net
