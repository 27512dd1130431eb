/*
 * Calendar arithmetic for TDateTime, whole days from 30 December 1899 plus a day fraction.
 * Encoding and decoding count days from 1 January 0001 with DaysBeforeYear and DaysInMonth and
 * shift by kDaysTo1899Dec30; Unix seconds go through kUnixEpochDays, and local time adds the
 * platform's LocalOffsetMinutesAt divided by kMinutesPerDay.
 */
#include "rtl/date_time.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace lumora::rtl {

namespace {

// Days from 1 January 0001 to the start of the given year.
int64_t DaysBeforeYear(int year) {
  const int64_t y = year - 1;
  // Adds the leap days of the full years before it: for 2000, 1999*365 + 499 - 19 + 4 = 730119
  // days.
  return y * 365 + y / 4 - y / 100 + y / 400;
}

// 30 December 1899 is day 693594 when 1 January 0001 is day 1.
constexpr int64_t kDaysTo1899Dec30 = 693594;

int DaysBeforeMonth(int year, int month) {
  int days = 0;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  return days;
}

}  // namespace

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDateTime(const TDateParts& p, TDateTime& result) {
  // Short-circuit order matters: month is checked against 1..12 before DaysInMonth indexes its
  // table with it.
  if (p.year < 1 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 ||
      p.minute > 59 || p.second < 0 || p.second > 59 || p.millisecond < 0 || p.millisecond > 999) {
    return false;
  }
  // 30 December 1899 gives 693230 + 334 + 30 - 693594 = 0, and 1 January 1900 gives 2.
  const int64_t days =
      DaysBeforeYear(p.year) + DaysBeforeMonth(p.year, p.month) + p.day - kDaysTo1899Dec30;
  const double time =
      (p.hour * 3600000.0 + p.minute * 60000.0 + p.second * 1000.0 + p.millisecond) /
      (kSecondsPerDay * 1000.0);
  // Before the epoch the fraction still counts forward within the day.
  result = days >= 0 ? double(days) + time : double(days) - time;
  return true;
}

TDateParts DecodeDateTime(TDateTime value) {
  TDateParts parts;
  const double whole = std::trunc(value);
  // The fraction's magnitude is rounded to whole milliseconds, so a negative value's time of day
  // reads forward, matching TryEncodeDateTime.
  int64_t milliseconds = std::llround(std::fabs(value - whole) * kSecondsPerDay * 1000.0);
  int64_t dayNumber = int64_t(whole);
  // Rounding can reach a full day, as 0.9999999999 does; it then becomes 00:00 of the next day
  // away from zero.
  if (milliseconds >= int64_t(kSecondsPerDay * 1000)) {
    milliseconds -= int64_t(kSecondsPerDay * 1000);
    dayNumber += value < 0 ? -1 : 1;
  }
  int64_t days = dayNumber + kDaysTo1899Dec30 - 1;  // whole days since 1 January 0001
  // 365.2425 days a year gives an estimate the two loops correct; value 0 is day 693593, which
  // estimates 1899 and is kept.
  int year = int(days / 365.2425) + 1;
  while (DaysBeforeYear(year) > days) --year;
  while (DaysBeforeYear(year + 1) <= days) ++year;
  days -= DaysBeforeYear(year);
  int month = 1;
  while (days >= DaysInMonth(year, month)) days -= DaysInMonth(year, month++);
  parts.year = year;
  parts.month = month;
  parts.day = int(days) + 1;
  parts.hour = int(milliseconds / 3600000);
  parts.minute = int(milliseconds / 60000 % 60);
  parts.second = int(milliseconds / 1000 % 60);
  parts.millisecond = int(milliseconds % 1000);
  return parts;
}

int DayOfWeek(TDateTime value) {
  // 30 December 1899 was a Saturday.
  const int64_t days = int64_t(std::floor(value));
  // The double modulo keeps negative remainders in 0..6: day 0 gives 7 (Saturday), day -1 gives 6
  // (Friday).
  return int(((days + 6) % 7 + 7) % 7) + 1;
}

TDateTime UnixToDateTime(int64_t seconds) {
  return kUnixEpochDays + double(seconds) / kSecondsPerDay;
}

int64_t DateTimeToUnix(TDateTime value) {
  return std::llround((value - kUnixEpochDays) * kSecondsPerDay);
}

TDateTime Now() {
  using namespace std::chrono;
  const auto now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  const int64_t seconds = now / 1000000;
  // Whole seconds pick the offset; the microsecond remainder keeps sub-second precision in the
  // fraction.
  const double utc = kUnixEpochDays + (double(seconds) + (now % 1000000) / 1e6) / kSecondsPerDay;
  return utc + LocalOffsetMinutesAt(seconds) / kMinutesPerDay;
}

TDateTime LocalOffset() {
  return LocalOffsetMinutesAt(std::time(nullptr)) / kMinutesPerDay;
}

TDateTime UtcToLocal(TDateTime utc) {
  return utc + LocalOffsetMinutesAt(DateTimeToUnix(utc)) / kMinutesPerDay;
}

TDateTime LocalToUtc(TDateTime local) {
  // The offset depends on the instant; take it at the guess and correct once across a change.
  const int64_t guess = DateTimeToUnix(local);
  const int first = LocalOffsetMinutesAt(guess);
  // The second lookup uses the UTC instant the first offset implies, so near a daylight-saving
  // change the offset of that instant wins.
  const int second = LocalOffsetMinutesAt(guess - first * 60);
  return local - second / kMinutesPerDay;
}

}  // namespace lumora::rtl
