/*
 * Reads the two HTTP time limits from the environment over their defaults and copies them onto a
 * client.
 */
#include "app/time_limits.h"

#include <cstdlib>

#include "http/http_client.h"
#include "rtl/conversions.h"

namespace lumora::app {

namespace {

// A positive number of milliseconds from the environment, else the fallback.
int MillisecondsFrom(const char* name, int fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr) return fallback;
  // Text that is not a number reads as 0, so it, zero and negative values all keep the fallback.
  const int ms = rtl::StrToIntDef(value, 0);
  return ms > 0 ? ms : fallback;
}

}  // namespace

TimeLimits TimeLimits::FromEnvironment() {
  TimeLimits limits;
  limits.ConnectMs = MillisecondsFrom("LUMORA_CONNECT_TIMEOUT_MS", limits.ConnectMs);
  limits.ReadMs = MillisecondsFrom("LUMORA_READ_TIMEOUT_MS", limits.ReadMs);
  return limits;
}

void ApplyTimeLimits(net::TNetCustomHTTP& http, const TimeLimits& limits) {
  http.ConnectTimeout = limits.ConnectMs;
  http.ReadTimeout = limits.ReadMs;
}

}  // namespace lumora::app
