// Internet dates: any text is read without failing, to a finite value; and a date written by
// FormatInternetDate reads back to the same second. The input's first eight bytes pick the date
// written (any day of the years 1900 to 9999); the whole input is read as a header text.
#include "http/internet_date.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "memory_peer.h"
#include "rtl/date_time.h"

namespace {

using namespace lumora;

constexpr const char* kTarget = "internet_date";

// Days of 1 January 1900 and 31 December 9999 from 30 December 1899.
constexpr double kFirstDay = 2;
constexpr double kLastDay = 2958465;

void CheckRoundTrip(uint64_t bits) {
  const uint64_t seconds = bits % uint64_t((kLastDay - kFirstDay) * 86400);
  const rtl::TDateTime local = kFirstDay + double(seconds) / 86400;
  const std::string text = net::FormatInternetDate(local);
  const rtl::TDateTime read = net::InternetDateToLocal(text);
  fuzz::Require(std::fabs(read - local) * 86400 < 1, kTarget, "a written date reads differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const rtl::TDateTime value =
      net::InternetDateToLocal(std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz::Require(std::isfinite(value), kTarget, "a text read to a value that is not finite");
  if (size >= 8) {
    uint64_t bits;
    std::memcpy(&bits, data, sizeof bits);
    CheckRoundTrip(bits);
  }
  return 0;
}
