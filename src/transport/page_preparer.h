// Preparing the pages of a block for writing on a thread of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace lumora::net {

// Has the pages of a range provided (rtl::PreparePagesForWriting) on a thread of its own, so
// that the cost of fresh memory is paid beside the receives instead of in their way. The
// thread starts on the first request; where no thread can be started the range is prepared at
// once. Preparing changes no byte, so a range that has gone meanwhile comes to no harm; still,
// WaitIdle must be called before the block is moved or freed on purpose.
class TPagePreparer {
 public:
  TPagePreparer() = default;
  ~TPagePreparer();
  TPagePreparer(const TPagePreparer&) = delete;
  TPagePreparer& operator=(const TPagePreparer&) = delete;

  // Hands [memory, memory + size) to the thread and returns. A request not yet started is
  // extended when this range continues it, and replaced otherwise.
  void Prepare(char* memory, int64_t size);
  // Drops a request not yet started and returns once none is being prepared.
  void WaitIdle();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  char* memory_ = nullptr;  // the request waiting, if any
  int64_t size_ = 0;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace lumora::net
