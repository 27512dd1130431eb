// Dates in HTTP headers: writing a local date-time with the local zone offset, and reading the
// three date forms found in headers back into local time.
#pragma once

#include <string>
#include <string_view>

#include "rtl/date_time.h"

namespace lumora::net {

// The offset of local time from UTC as a day fraction (0.25 for six hours east of UTC).
rtl::TDateTime LocalOffsetFromUTC();

// "Mon, 7 Dec 2026 06:55:57 +0800": the value as passed, with the machine's current offset.
std::string FormatInternetDate(rtl::TDateTime local);

// Reads "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT" or
// "Sun Nov 6 08:49:37 1994", with an optional "+hhmm"/"-hhmm" zone, into local time. A text
// without a readable date gives the zero date shifted by the local offset.
rtl::TDateTime InternetDateToLocal(std::string_view text);

}  // namespace lumora::net
