#include <ctime>

#include "rtl/date_time.h"

namespace lumora::rtl {

int LocalOffsetMinutesAt(int64_t utc_seconds) {
  const std::time_t instant = std::time_t(utc_seconds);
  std::tm local{};
  localtime_r(&instant, &local);
  return int(local.tm_gmtoff / 60);
}

}  // namespace lumora::rtl
