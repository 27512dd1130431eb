/*
 * Checks ParseContentRange against a table of header values, where each case gives the text and
 * either the first, last and total numbers it must yield or no result at all. A parameterized
 * gtest suite runs one test per case. PrintTo makes a failing case report its quoted header text.
 */
#include "http/content_range.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace lumora::net {
namespace {

struct RangeCase {
  const char* value;
  std::optional<TContentRange> expected;
};

// Without this, gtest would print the struct as raw bytes, so a failure would not say which header
// text broke.
void PrintTo(const RangeCase& c, std::ostream* out) {
  *out << '"' << c.value << '"';
}

class ContentRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ContentRangeTest, ReadsOnlyAWellFormedRange) {
  const RangeCase& c = GetParam();
  const std::optional<TContentRange> range = ParseContentRange(c.value);
  // Presence is compared first, with ASSERT, so the test stops before it reads fields of an empty
  // optional when the two disagree.
  ASSERT_EQ(range.has_value(), c.expected.has_value());
  if (!range) return;
  EXPECT_EQ(range->First, c.expected->First);
  EXPECT_EQ(range->Last, c.expected->Last);
  EXPECT_EQ(range->Total, c.expected->Total);
}

// A total of * comes back as -1. A missing total, a reversed range, a last byte at or past the
// total, a total too large to hold, a signed number, another unit and an empty string all give no
// result.
INSTANTIATE_TEST_SUITE_P(
    Values, ContentRangeTest,
    ::testing::Values(RangeCase{"bytes 0-99/1000", TContentRange{0, 99, 1000}},
                      RangeCase{" Bytes  500-999/1000 ", TContentRange{500, 999, 1000}},
                      RangeCase{"bytes 0-0/*", TContentRange{0, 0, -1}},
                      // Past 4 GiB, where the 32-bit record fields stop.
                      RangeCase{"bytes 5000000000-5000000009/5000000010",
                                TContentRange{5000000000, 5000000009, 5000000010}},
                      RangeCase{"bytes */1000", std::nullopt},  // only the total, as a 416 sends it
                      RangeCase{"bytes 10-5/100", std::nullopt},   // ends before it starts
                      RangeCase{"bytes 0-100/100", std::nullopt},  // past the end of the file
                      RangeCase{"bytes 0-99/99999999999999999999", std::nullopt},  // does not fit
                      RangeCase{"bytes 0-9223372036854775807/*",
                                std::nullopt},  // no length to count
                      RangeCase{"bytes -1-99/100", std::nullopt},
                      RangeCase{"bytes +1-99/100", std::nullopt},
                      RangeCase{"items 0-99/100", std::nullopt},
                      RangeCase{"bytes 0-99", std::nullopt}, RangeCase{"", std::nullopt}));

}  // namespace
}  // namespace lumora::net
