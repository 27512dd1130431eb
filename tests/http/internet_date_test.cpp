/*
 * Checks the conversions between local times and Internet header dates under fixed time zones set
 * by ScopedTimeZone. The tests cover formatting with the zone's offset, reading four header forms
 * into local time, applying a numeric zone, falling back for text without a valid date, and round
 * trips through the header form.
 */
#include "http/internet_date.h"

#include <gtest/gtest.h>

#include <cmath>

#include "date_test_support.h"

namespace lumora::net {
namespace {

using testing_support::ScopedTimeZone;

// Builds a local date-time from its parts. A set that does not encode fails the test and gives 0.
rtl::TDateTime At(int year, int month, int day, int hour, int minute, int second) {
  rtl::TDateParts parts{year, month, day, hour, minute, second, 0};
  rtl::TDateTime value = 0;
  EXPECT_TRUE(rtl::TryEncodeDateTime(parts, value));
  return value;
}

// TDateTime counts days, so one second is 1/86400 of a day; results are compared to a tenth of
// that.
constexpr double kOneSecond = 1.0 / 86400.0;

TEST(InternetDateTest, FormatsLocalTimeWithTheZoneOffset) {
  {
    // POSIX zone strings count west of UTC as positive: "UTC-8" is eight hours east.
    ScopedTimeZone zone("UTC-8");
    EXPECT_EQ(FormatInternetDate(At(2026, 12, 7, 6, 55, 57)), "Mon, 7 Dec 2026 06:55:57 +0800");
    EXPECT_DOUBLE_EQ(LocalOffsetFromUTC(), 8.0 / 24.0);
  }
  {
    ScopedTimeZone zone("UTC+3:30");
    EXPECT_EQ(FormatInternetDate(At(1994, 11, 6, 8, 49, 37)), "Sun, 6 Nov 1994 08:49:37 -0330");
  }
}

TEST(InternetDateTest, ReadsTheThreeHeaderFormsIntoLocalTime) {
  ScopedTimeZone zone("UTC-8");
  // 08:49:37 GMT is 16:49:37 in a zone eight hours east of UTC.
  const rtl::TDateTime expected = At(1994, 11, 6, 16, 49, 37);
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994", "06 Nov 1994 08:49:37 UT"}) {
    EXPECT_NEAR(InternetDateToLocal(text), expected, kOneSecond / 10) << text;
  }
}

TEST(InternetDateTest, AppliesANumericZone) {
  ScopedTimeZone zone("UTC-8");
  // 09:00 at +0200 is 07:00 UTC, which is 15:00 here; 09:00 at -0130 is 10:30 UTC, which is 18:30
  // here.
  EXPECT_NEAR(InternetDateToLocal("Tue, 10 Jun 2003 09:00:00 +0200"), At(2003, 6, 10, 15, 0, 0),
              kOneSecond / 10);
  EXPECT_NEAR(InternetDateToLocal("Tue, 10 Jun 2003 09:00:00 -0130"), At(2003, 6, 10, 18, 30, 0),
              kOneSecond / 10);
}

TEST(InternetDateTest, TextWithoutADateGivesTheShiftedZeroDate) {
  ScopedTimeZone zone("UTC-6");
  for (const char* text : {"", "   ", "not a date", "Sun, 31 Feb 2020 10:00:00 GMT",
                           "Mon, 06 Nov 1994 25:00:00 GMT"}) {
    // Zero is day 0 at midnight UTC, and six hours east that is 6/24 = 0.25 of a day. Impossible
    // dates (31 February, hour 25) count as no date as well.
    EXPECT_DOUBLE_EQ(InternetDateToLocal(text), 0.25) << text;
  }
}

TEST(InternetDateTest, RoundTripsThroughTheHeaderForm) {
  // Five hours forty-five minutes east, so the offset carries minutes as well as hours.
  ScopedTimeZone zone("UTC-5:45");
  // A year of 1900 is a year, not the asctime form's missing one.
  for (const rtl::TDateTime value : {At(2026, 2, 28, 23, 59, 58), At(1900, 1, 1, 5, 59, 48)}) {
    const std::string text = FormatInternetDate(value);
    EXPECT_NEAR(InternetDateToLocal(text), value, kOneSecond / 10) << text;
  }
}

}  // namespace
}  // namespace lumora::net
