// What the progress frame says beside the bar: bytes received of the total, the speed over the
// last few seconds and the time left, refreshed a few times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace lumora::app {

class DownloadMeter {
 public:
  using Clock = std::chrono::steady_clock;
  // The text changes at most this often, so that it can be read.
  static constexpr auto kRefreshInterval = std::chrono::milliseconds(250);
  // The speed is taken over this much of the recent past.
  static constexpr auto kSpeedWindow = std::chrono::seconds(3);

  // Starts measuring a new download.
  void Start(Clock::time_point now);
  // Records the bytes received so far. True when the text is due for a refresh: on the first
  // record and then once kRefreshInterval has passed since the last refresh.
  bool Record(std::int64_t received, Clock::time_point now);
  // Bytes per second over the recent past; none until half a second has been measured.
  std::optional<double> BytesPerSecond() const;
  // How long no byte has arrived, in whole seconds, as of now.
  int SecondsWithoutData(Clock::time_point now) const;

 private:
  struct Sample {
    Clock::time_point at;
    std::int64_t received;
  };
  std::deque<Sample> samples_;
  std::int64_t lastReceived_ = 0;
  Clock::time_point lastDataAt_;
};

// "12.5 KB", "3.4 MB", "1.25 GB"; below a kilobyte in bytes. The unit is chosen for the
// figure as rounded, so that 1048575 bytes read "1.0 MB" rather than "1024.0 KB".
std::u16string SizeText(std::int64_t bytes);
// After this many seconds without data the text says so.
constexpr int kStallNoticeSeconds = 5;
// "已下载 3.4 MB / 10.0 MB, 速度 1.2 MB/s, 剩余 6 秒". A total below 0 is unknown and leaves out
// the total and the time left; without a speed both the speed and the time left are left out,
// and without any speed (a stall) the time left is. From kStallNoticeSeconds without data on,
// ", 已有 N 秒没有收到数据" follows.
std::u16string ProgressText(std::int64_t received, std::int64_t total,
                            std::optional<double> bytesPerSecond, int secondsWithoutData = 0);

}  // namespace lumora::app
