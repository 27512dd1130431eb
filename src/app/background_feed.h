// Handing a stream of bytes to a function that runs on a thread of its own, so that the bytes
// can be received on one processor while they are taken in (hashed) on another.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumora::app {

// Copies the bytes written into pieces and hands each full piece to the consumer on the feed's
// thread, in order. The copy makes the caller's memory free again at once (a buffer that grows
// may move); at most kWaitingPieces pieces wait, so a slow consumer slows the writer instead of
// filling the memory. The thread starts with the first full piece, so a short stream costs no
// thread; where no thread can be started the pieces are consumed at once on the caller's.
//
// A failure of the consumer ends the feed: the next Write or Finish raises it. Destroying the
// feed without Finish drops what waits and returns once the piece being consumed is done.
class BackgroundFeed {
 public:
  using Consumer = std::function<void(const char* data, std::size_t size)>;

  static constexpr std::size_t kPieceSize = std::size_t{1} << 20;
  static constexpr std::size_t kWaitingPieces = 8;

  explicit BackgroundFeed(Consumer consumer, std::size_t pieceSize = kPieceSize);
  ~BackgroundFeed();
  BackgroundFeed(const BackgroundFeed&) = delete;
  BackgroundFeed& operator=(const BackgroundFeed&) = delete;

  // Copies the bytes; waits while kWaitingPieces full pieces wait for the consumer.
  void Write(const void* data, std::size_t size);
  // Returns once the consumer has taken every byte written; the feed takes no more afterwards.
  void Finish();

 private:
  using Piece = std::vector<char>;

  void HandOver();
  void ConsumeHere(const Piece& piece);
  bool StartThread();
  void Run();
  void RaiseFailure();

  Consumer consumer_;
  const std::size_t pieceSize_;
  Piece filling_;
  bool finished_ = false;
  bool threadFailed_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> waiting_;
  std::vector<Piece> spare_;  // consumed pieces, kept for their memory
  bool ending_ = false;       // no piece comes after those waiting
  bool stopping_ = false;     // what waits is dropped
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace lumora::app
