/*
 * Prepares memory ranges on one worker thread that holds at most one pending request, guarded by
 * mutex_ and changed_. Prepare starts the thread on first use and posts or extends the pending
 * range. Run takes that range, clears the slot and prepares it outside the lock with busy_ set.
 * WaitIdle drops any pending range and waits for busy_ to clear, and the destructor sets stopping_
 * and joins.
 */
#include "transport/page_preparer.h"

#include <system_error>
#include <utility>

#include "rtl/memory_pages.h"

namespace lumora::net {

TPagePreparer::~TPagePreparer() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void TPagePreparer::Prepare(char* memory, int64_t size) {
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      rtl::PreparePagesForWriting(memory, size);
      return;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A pending range at A of 4096 bytes followed by a new one at A + 4096 of 4096 bytes becomes
    // one request of 8192 bytes at A.
    if (memory_ != nullptr && memory_ + size_ == memory) {
      size_ += size;  // joins the waiting request it continues
    } else {
      memory_ = memory;
      size_ = size;
    }
  }
  changed_.notify_all();
}

void TPagePreparer::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  memory_ = nullptr;
  changed_.wait(lock, [this] { return !busy_; });
}

void TPagePreparer::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || memory_ != nullptr; });
    if (stopping_) return;
    char* const memory = std::exchange(memory_, nullptr);
    const int64_t size = size_;
    // busy_ tells WaitIdle a range is still being prepared even though memory_ is already null.
    busy_ = true;
    lock.unlock();
    rtl::PreparePagesForWriting(memory, size);
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace lumora::net
