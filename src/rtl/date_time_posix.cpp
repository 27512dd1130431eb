/*
 * Reads the local offset from localtime_r's tm_gmtoff, seconds east of UTC, as whole minutes.
 */
#include <ctime>

#include "rtl/date_time.h"

namespace lumora::rtl {

int LocalOffsetMinutesAt(int64_t utcSeconds) {
  const std::time_t instant = std::time_t(utcSeconds);
  std::tm local{};
  localtime_r(&instant, &local);
  return int(local.tm_gmtoff / 60);
}

}  // namespace lumora::rtl
