/*
 * Estimates download speed over a sliding window of progress samples, tracks how long no new bytes
 * have arrived, and formats sizes, speed, time left and stall notices as text. Start must come
 * first, because it seeds the sample list that Record appends to. Record keeps at most one sample
 * per kRefreshInterval and drops samples that have left kSpeedWindow. BytesPerSecond compares the
 * oldest retained sample with the newest.
 */
#include "app/download_meter.h"

#include <cmath>
#include <cstdio>

#include "app/text.h"

namespace lumora::app {

namespace {

// A span shorter than this gives no speed, so the first moments do not show erratic figures.
constexpr auto kShortestMeasure = std::chrono::milliseconds(500);

std::u16string Format(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return Wide(text);
}

std::u16string TimeLeftText(double seconds) {
  // Rounds up, so 61.2 seconds becomes 62, shown as "1 分 2 秒".
  const auto whole = static_cast<std::int64_t>(std::ceil(seconds));
  const std::u16string s = Wide(std::to_string(whole % 60));
  const std::u16string m = Wide(std::to_string(whole / 60 % 60));
  const std::u16string h = Wide(std::to_string(whole / 3600));
  if (whole < 60) return s + u" 秒";
  if (whole < 3600) return m + u" 分 " + s + u" 秒";
  return h + u" 小时 " + m + u" 分";
}

}  // namespace

void DownloadMeter::Start(Clock::time_point now) {
  samples_.clear();
  samples_.push_back({now, 0});
  lastReceived_ = 0;
  lastDataAt_ = now;
}

bool DownloadMeter::Record(std::int64_t received, Clock::time_point now) {
  if (received != lastReceived_) {
    lastReceived_ = received;
    lastDataAt_ = now;
  }
  const bool first = samples_.size() < 2;
  // The first Record after Start is always kept. Later samples are taken only once
  // kRefreshInterval has passed, and false lets the caller skip a redraw.
  if (!first && now - samples_.back().at < kRefreshInterval) return false;
  samples_.push_back({now, received});
  // Keep one sample at or before the window's start, so that the window stays full.
  while (samples_.size() > 2 && samples_[1].at <= now - kSpeedWindow) samples_.pop_front();
  return true;
}

std::optional<double> DownloadMeter::BytesPerSecond() const {
  if (samples_.size() < 2) return std::nullopt;
  const Sample& oldest = samples_.front();
  const Sample& newest = samples_.back();
  const std::chrono::duration<double> span = newest.at - oldest.at;
  // A zero span is also caught here, so the division below never divides by zero.
  if (span < kShortestMeasure) return std::nullopt;
  return static_cast<double>(newest.received - oldest.received) / span.count();
}

int DownloadMeter::SecondsWithoutData(Clock::time_point now) const {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::seconds>(now - lastDataAt_).count());
}

std::u16string SizeText(std::int64_t bytes) {
  constexpr double kKilo = 1024.0;
  const auto value = static_cast<double>(bytes);
  if (bytes < 1024) return Wide(std::to_string(bytes)) + u" B";
  // Compared as printed: one decimal place.
  const double kilobytes = std::round(value / kKilo * 10) / 10;
  if (kilobytes < kKilo) return Format("%.1f KB", kilobytes);
  const double megabytes = std::round(value / (kKilo * kKilo) * 10) / 10;
  if (megabytes < kKilo) return Format("%.1f MB", megabytes);
  return Format("%.2f GB", value / (kKilo * kKilo * kKilo));
}

std::u16string ProgressText(std::int64_t received, std::int64_t total,
                            std::optional<double> bytesPerSecond, int secondsWithoutData) {
  std::u16string text = u"已下载 " + SizeText(received);
  if (total >= 0) text += u" / " + SizeText(total);
  if (bytesPerSecond) {
    text += u", 速度 " + SizeText(static_cast<std::int64_t>(*bytesPerSecond)) + u"/s";
    // Time left is shown only when the total is known and not exceeded and the speed is at least 1
    // B/s, which avoids negative or huge estimates.
    if (total >= received && *bytesPerSecond >= 1.0) {
      text += u", 剩余 " + TimeLeftText(static_cast<double>(total - received) / *bytesPerSecond);
    }
  }
  // The stall notice is added once data has been missing for kStallNoticeSeconds.
  if (secondsWithoutData >= kStallNoticeSeconds) {
    text += u", 已有 " + Wide(std::to_string(secondsWithoutData)) + u" 秒没有收到数据";
  }
  return text;
}

}  // namespace lumora::app
