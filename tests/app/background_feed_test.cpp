#include "app/background_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lumora::app {
namespace {

constexpr std::size_t kPiece = 7;

std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// What the consumer saw; written by the feed's thread, read once the feed is finished.
struct Seen {
  std::string bytes;
  std::size_t largestPiece = 0;
  bool onCallersThread = false;
  bool onOtherThread = false;
};

BackgroundFeed::Consumer Recorder(Seen& seen) {
  const std::thread::id caller = std::this_thread::get_id();
  return [&seen, caller](const char* data, std::size_t size) {
    seen.bytes.append(data, size);
    seen.largestPiece = std::max(seen.largestPiece, size);
    (std::this_thread::get_id() == caller ? seen.onCallersThread : seen.onOtherThread) = true;
  };
}

// Every byte reaches the consumer once and in order, whatever sizes it is written in; a stream
// of several pieces is consumed on the feed's thread (more pieces than may wait, so the writer
// also waits for the consumer), a shorter one on the caller's when it finishes.
TEST(BackgroundFeedTest, ConsumerSeesEveryByteInOrder) {
  struct Case {
    std::size_t size;
    std::size_t writeSize;
  };
  const std::size_t many = kPiece * BackgroundFeed::kWaitingPieces * 5 + 3;
  const Case cases[] = {{0, 1},    {kPiece - 1, 1}, {kPiece, kPiece}, {kPiece + 1, 2}, {many, 1},
                        {many, 3}, {many, kPiece},  {many, 100},      {many, many}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes written " + std::to_string(c.writeSize) +
                 " at a time");
    const std::string bytes = Bytes(c.size);
    Seen seen;
    BackgroundFeed feed(Recorder(seen), kPiece);
    for (std::size_t at = 0; at < bytes.size(); at += c.writeSize) {
      feed.Write(bytes.data() + at, std::min(c.writeSize, bytes.size() - at));
    }
    feed.Finish();
    EXPECT_EQ(seen.bytes, bytes);
    EXPECT_LE(seen.largestPiece, kPiece);
    EXPECT_EQ(seen.onOtherThread, c.size >= kPiece);
    EXPECT_EQ(seen.onCallersThread, c.size < kPiece && c.size > 0);
  }
}

// A consumer that fails ends the feed: the failure comes back to the writer, at the latest when
// it finishes, and nothing waits for ever.
TEST(BackgroundFeedTest, ConsumerFailureReachesTheWriter) {
  for (const std::size_t failingPiece : {std::size_t{0}, std::size_t{3}, std::size_t{40}}) {
    SCOPED_TRACE(failingPiece);
    std::size_t pieces = 0;
    BackgroundFeed feed(
        [&pieces, failingPiece](const char*, std::size_t) {
          if (pieces++ == failingPiece) throw std::runtime_error("consumer refused");
        },
        kPiece);
    const std::string bytes = Bytes(kPiece * 50);
    try {
      for (std::size_t at = 0; at < bytes.size(); at += kPiece)
        feed.Write(bytes.data() + at, kPiece);
      feed.Finish();
      ADD_FAILURE() << "the failure was lost";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "consumer refused");
    }
    EXPECT_EQ(pieces, failingPiece + 1) << "no piece is consumed after the failure";
    EXPECT_THROW(feed.Write("x", 1), std::exception) << "a failed feed takes nothing more";
  }
}

// A feed given up while pieces wait (the download was cancelled or refused) ends its thread on
// destruction, without consuming more than was written.
TEST(BackgroundFeedTest, FeedGivenUpEndsItsThread) {
  std::size_t consumed = 0;
  const std::string bytes = Bytes(kPiece * 100);
  {
    BackgroundFeed feed([&consumed](const char*, std::size_t size) { consumed += size; }, kPiece);
    feed.Write(bytes.data(), bytes.size());
  }
  EXPECT_LE(consumed, bytes.size());
}

}  // namespace
}  // namespace lumora::app
