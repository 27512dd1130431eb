#include <windows.h>

#include "rtl/date_time.h"

namespace lumora::rtl {

namespace {

// 100-nanosecond ticks between 1 January 1601 (the system's epoch) and 1 January 1970.
constexpr int64_t kTicksTo1970 = 116444736000000000;
constexpr int64_t kTicksPerSecond = 10000000;

int64_t Ticks(const SYSTEMTIME& time) {
  FILETIME file{};
  ::SystemTimeToFileTime(&time, &file);
  return int64_t((uint64_t(file.dwHighDateTime) << 32) | file.dwLowDateTime);
}

// The zone's offset without daylight saving, for instants the system's calendar cannot hold.
int StandardOffsetMinutes() {
  TIME_ZONE_INFORMATION zone{};
  ::GetTimeZoneInformation(&zone);
  return -int(zone.Bias);
}

}  // namespace

int LocalOffsetMinutesAt(int64_t utcSeconds) {
  // Dates read from a peer may lie anywhere; keep the tick arithmetic inside its range.
  constexpr int64_t kLastSecond = 30000000000;  // about the year 2920, the calendar's end
  if (utcSeconds < -kTicksTo1970 / kTicksPerSecond || utcSeconds > kLastSecond) {
    return StandardOffsetMinutes();
  }
  const int64_t ticks = utcSeconds * kTicksPerSecond + kTicksTo1970;
  FILETIME file{DWORD(uint64_t(ticks)), DWORD(uint64_t(ticks) >> 32)};
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!::FileTimeToSystemTime(&file, &utc) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return StandardOffsetMinutes();
  }
  return int((Ticks(local) - Ticks(utc)) / (60 * kTicksPerSecond));
}

}  // namespace lumora::rtl
