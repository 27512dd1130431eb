/*
 * The writer copies bytes into the piece being filled, and HandOver queues each full piece under
 * the mutex for the feed's thread. Run takes pieces from the front of the queue, calls the
 * consumer with the lock released, and returns each emptied piece to the spare list for reuse. One
 * condition variable wakes both sides: the writer when room appears or a failure is stored, and
 * the thread when a piece arrives or the feed ends or stops. A consumer failure is stored under
 * the mutex and raised on the writer's side by the next Write or Finish.
 */
#include "app/background_feed.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace lumora::app {

// A piece size of 0 is raised to 1, so every Write loop makes progress.
BackgroundFeed::BackgroundFeed(Consumer consumer, std::size_t pieceSize)
    : consumer_(std::move(consumer)), pieceSize_(std::max<std::size_t>(pieceSize, 1)) {}

// Stopping makes Run return at its next check, dropping what waits; the join waits only for the
// consumer call under way.
BackgroundFeed::~BackgroundFeed() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

// With a piece size of 4 and 3 bytes already held, writing 6 bytes takes 1 and hands over, takes 4
// and hands over, and keeps the last 1.
void BackgroundFeed::Write(const void* data, std::size_t size) {
  if (finished_) throw std::logic_error("BackgroundFeed: bytes written after Finish");
  RaiseFailure();
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const std::size_t take = std::min(size, pieceSize_ - filling_.size());
    filling_.insert(filling_.end(), bytes, bytes + take);
    bytes += take;
    size -= take;
    if (filling_.size() == pieceSize_) HandOver();
  }
}

// finished_ is set before a stored failure is raised, so a further Write or Finish still reports
// misuse. Without a thread the remainder is consumed right here; with one, ending_ lets Run drain
// every waiting piece before the join returns, and the last check raises a failure that happened
// during the drain.
void BackgroundFeed::Finish() {
  if (finished_) throw std::logic_error("BackgroundFeed: finished twice");
  finished_ = true;
  RaiseFailure();
  if (!thread_.joinable()) {
    ConsumeHere(filling_);
    filling_.clear();
    return;
  }
  if (!filling_.empty()) HandOver();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
  RaiseFailure();
}

void BackgroundFeed::HandOver() {
  // The thread starts with the first full piece; once starting it has failed, every later piece is
  // consumed on the caller's thread without trying again.
  if (!thread_.joinable() && (threadFailed_ || !StartThread())) {
    threadFailed_ = true;
    ConsumeHere(filling_);
    filling_.clear();
    return;
  }
  Piece next;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks while kWaitingPieces pieces wait, so a slow consumer holds back the writer.
    changed_.wait(lock, [this] { return waiting_.size() < kWaitingPieces || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    waiting_.push_back(std::move(filling_));
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  changed_.notify_all();
  // Reserving the full size keeps the next fill from reallocating.
  next.reserve(pieceSize_);
  filling_ = std::move(next);
}

// The failure is stored before it is passed on, so later calls raise it too.
void BackgroundFeed::ConsumeHere(const Piece& piece) {
  if (piece.empty()) return;
  try {
    consumer_(piece.data(), piece.size());
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::current_exception();
    throw;
  }
}

bool BackgroundFeed::StartThread() {
  try {
    thread_ = std::thread([this] { Run(); });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void BackgroundFeed::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || ending_ || !waiting_.empty(); });
    // Ending, the thread still consumes every piece that waits.
    if (stopping_ || waiting_.empty()) return;
    Piece piece = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    try {
      consumer_(piece.data(), piece.size());
    } catch (...) {
      lock.lock();
      failure_ = std::current_exception();
      // Clearing the queue and waking the writer lets a HandOver blocked on a full queue wake and
      // raise the failure.
      waiting_.clear();
      changed_.notify_all();
      return;
    }
    piece.clear();
    lock.lock();
    spare_.push_back(std::move(piece));
    changed_.notify_all();
  }
}

void BackgroundFeed::RaiseFailure() {
  // The lock is needed because the feed's thread may store failure_ at any time.
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace lumora::app
