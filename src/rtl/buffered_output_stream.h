// Collects small writes into large ones for a stream written from start to end.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/stream.h"

namespace lumora::rtl {

// Writes go into a buffer that is handed to the target stream in blocks of kBlock bytes (a
// write of a block or more goes straight through), so a body arriving in tiny pieces costs one
// system call per block instead of several per piece. The position is kept here, so asking for
// it costs nothing. Any other use of the target (read, seek, size) writes the buffer out
// first. Flush must be called once writing is done: bytes still buffered when the stream is
// destroyed are dropped, so that a failed transfer never writes them.
class TBufferedOutputStream : public TStream {
 public:
  static constexpr int64_t kBlock = 64 * 1024;

  explicit TBufferedOutputStream(TStream& target);
  TBufferedOutputStream(const TBufferedOutputStream&) = delete;
  TBufferedOutputStream& operator=(const TBufferedOutputStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;

  // Writes the buffered bytes to the target; "Stream write error" when it takes fewer.
  void Flush();

 private:
  TStream& target_;
  std::string buffer_;
  int64_t position_;
};

}  // namespace lumora::rtl
