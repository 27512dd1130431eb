// Date-time values as days since 30 December 1899 with the time of day as the fraction, in
// local time unless a name says otherwise; 0 is the "not set" value callers compare with.
#pragma once

#include <cstdint>

namespace lumora::rtl {

using TDateTime = double;

constexpr double kSecondsPerDay = 86400.0;
constexpr double kMinutesPerDay = 1440.0;
// Days from 30 December 1899 to 1 January 1970.
constexpr double kUnixEpochDays = 25569.0;

struct TDateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// False when a part is out of range (the calendar is the proleptic Gregorian one).
bool TryEncodeDateTime(const TDateParts& parts, TDateTime& result);
TDateParts DecodeDateTime(TDateTime value);
int DayOfWeek(TDateTime value);  // 1 = Sunday ... 7 = Saturday
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

TDateTime UnixToDateTime(int64_t seconds);
int64_t DateTimeToUnix(TDateTime value);

// The local time now.
TDateTime Now();
// Offset of local time from UTC, in minutes east of UTC, at the given UTC instant (daylight
// saving time taken into account by the C library's zone rules).
int LocalOffsetMinutesAt(int64_t utcSeconds);
// The offset that applies now, as a day fraction (0.25 for six hours east of UTC).
TDateTime LocalOffset();
TDateTime UtcToLocal(TDateTime utc);
TDateTime LocalToUtc(TDateTime local);

}  // namespace lumora::rtl
