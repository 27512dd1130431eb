/*
 * Checks the download meter's throttled refreshes, its speed over a recent window and its count of
 * seconds without data, along with the size and progress texts shown to the user. Time is given as
 * explicit points after a zero clock, so nothing waits in real time; Narrow turns the UTF-16 texts
 * into UTF-8 to compare them with the literals.
 */
#include "app/download_meter.h"

#include <gtest/gtest.h>

#include "rtl/code_page.h"

namespace lumora::app {
namespace {

using namespace std::chrono_literals;
using Clock = DownloadMeter::Clock;

std::string Narrow(const std::u16string& text) {
  return rtl::Utf16ToUtf8(text);
}

TEST(DownloadMeterTest, RefreshesAFewTimesASecondAndMeasuresTheRecentPast) {
  DownloadMeter meter;
  const Clock::time_point start{};
  meter.Start(start);
  EXPECT_TRUE(meter.Record(1000, start + 10ms)) << "the first record shows at once";
  EXPECT_FALSE(meter.Record(2000, start + 100ms));
  EXPECT_FALSE(meter.BytesPerSecond()) << "too short to measure";
  // 1 MB/s for four seconds: one refresh per 250 ms after the first (at 10 ms).
  int refreshes = 0;
  // The received count is t in milliseconds times 1000 bytes, which is 1 MB/s. With the last
  // refresh at 10 ms and 250 ms needed between refreshes, the one at 250 ms is too early, so they
  // fall at 300, 550, and so on up to 3800: 15 in all.
  for (auto t = 250ms; t <= 4000ms; t += 50ms) {
    refreshes += meter.Record(t.count() * 1000, start + t) ? 1 : 0;
  }
  EXPECT_EQ(refreshes, 15);
  ASSERT_TRUE(meter.BytesPerSecond());
  EXPECT_NEAR(*meter.BytesPerSecond(), 1e6, 1e3);
  // A stall: the speed falls to nothing once the window holds only the stall.
  for (auto t = 4250ms; t <= 8000ms; t += 250ms) meter.Record(4000000, start + t);
  ASSERT_TRUE(meter.BytesPerSecond());
  EXPECT_EQ(*meter.BytesPerSecond(), 0.0);
  // From the last new bytes at 4 s to 9.1 s is 5.1 s, counted as 5 whole seconds.
  EXPECT_EQ(meter.SecondsWithoutData(start + 9100ms), 5) << "the last bytes came at 4 s";
  meter.Record(4000001, start + 9200ms);
  EXPECT_EQ(meter.SecondsWithoutData(start + 9300ms), 0);
}

// The unit follows the figure as printed: no "1024.0 KB" where "1.0 MB" is meant.
TEST(DownloadMeterTest, SizesAreRoundedBeforeTheUnitIsChosen) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  // The figure is rounded before the unit is chosen: 1048524/1024 is about 1023.949, giving 1023.9
  // KB, while 1048525/1024 is about 1023.950, which rounds to 1024.0 and so is shown as 1.0 MB.
  // Gigabytes get two decimals.
  const Case cases[] = {
      {1023, "1023 B"},    {1024, "1.0 KB"},    {1048524, "1023.9 KB"},    {1048525, "1.0 MB"},
      {1048575, "1.0 MB"}, {1048576, "1.0 MB"}, {1073689395, "1023.9 MB"}, {1073689396, "1.00 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(Narrow(SizeText(c.bytes)), c.text) << c.bytes;
}

TEST(DownloadMeterTest, TextSaysReceivedTotalSpeedAndTimeLeft) {
  struct Case {
    std::int64_t received;
    std::int64_t total;
    std::optional<double> speed;
    const char* text;
    int secondsWithoutData = 0;
  };
  // Time left is the remaining bytes over the speed: 2 MB at 1 MB/s is 2 s, and 200 MB is 200 s,
  // shown as 3 min 20 s. A total of -1 drops the total and the time left, and a speed of 0 drops
  // the time left. The note about missing data appears from 5 seconds on, not at 4.
  const Case cases[] = {
      {0, 3145728, std::nullopt, "已下载 0 B / 3.0 MB"},
      {1048576, 3145728, 1048576.0, "已下载 1.0 MB / 3.0 MB, 速度 1.0 MB/s, 剩余 2 秒"},
      {1000, 100 * 1048576, 512.0, "已下载 1000 B / 100.0 MB, 速度 512 B/s, 剩余 56 小时 53 分"},
      {0, 200 * 1048576, 1048576.0, "已下载 0 B / 200.0 MB, 速度 1.0 MB/s, 剩余 3 分 20 秒"},
      {5 * 1048576, -1, 2048.0, "已下载 5.0 MB, 速度 2.0 KB/s"},
      {5 * 1048576, 6 * 1048576, 0.0, "已下载 5.0 MB / 6.0 MB, 速度 0 B/s"},
      {3LL << 30, -1, std::nullopt, "已下载 3.00 GB"},
      {1048575, -1, 1048575.0, "已下载 1.0 MB, 速度 1.0 MB/s"},
      {5 * 1048576, 6 * 1048576, 0.0, "已下载 5.0 MB / 6.0 MB, 速度 0 B/s", 4},
      {5 * 1048576, 6 * 1048576, 0.0, "已下载 5.0 MB / 6.0 MB, 速度 0 B/s, 已有 5 秒没有收到数据",
       5},
      {0, -1, std::nullopt, "已下载 0 B, 已有 12 秒没有收到数据", 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Narrow(ProgressText(c.received, c.total, c.speed, c.secondsWithoutData)), c.text);
  }
}

}  // namespace
}  // namespace lumora::app
