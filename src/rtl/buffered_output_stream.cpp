/*
 * Keeps writes in buffer_ until it would pass kBlock bytes, and tracks the position here, starting
 * from the target's own. Write moves position_ forward by itself. Read, SetSize and any Seek other
 * than a position query call Flush first and then take the position back from the target. Size
 * also flushes first. This way the target never sees an operation ahead of bytes still held here.
 */
#include "rtl/buffered_output_stream.h"

#include <algorithm>

namespace lumora::rtl {

// A target that cannot tell its position (a pipe) counts from 0.
TBufferedOutputStream::TBufferedOutputStream(TStream& target)
    : target_(target), position_(std::max<int64_t>(target.Position(), 0)) {
  buffer_.reserve(size_t(kBlock));
}

int64_t TBufferedOutputStream::Read(void* buffer, int64_t count) {
  Flush();
  const int64_t read = target_.Read(buffer, count);
  position_ = target_.Position();
  return read;
}

int64_t TBufferedOutputStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = CheckedSizeSum(position_, count);
  // Flushing before appending keeps bytes in order. Example: with 60 KiB buffered, a 5 KiB write
  // would make 65 KiB, so the 60 KiB goes out first and the 5 KiB starts a new buffer.
  if (int64_t(buffer_.size()) + count > kBlock) Flush();
  if (count >= kBlock) {
    target_.WriteBuffer(buffer, count);
  } else {
    buffer_.append(static_cast<const char*>(buffer), size_t(count));
  }
  position_ = end;
  return count;
}

int64_t TBufferedOutputStream::Seek(int64_t offset, TSeekOrigin origin) {
  // A seek of 0 from the current position only asks where the stream is, so it needs no flush.
  if (origin == TSeekOrigin::soCurrent && offset == 0) return position_;
  Flush();
  position_ = target_.Seek(offset, origin);
  return position_;
}

int64_t TBufferedOutputStream::Size() {
  Flush();
  return target_.Size();
}

void TBufferedOutputStream::SetSize(int64_t size) {
  Flush();
  target_.SetSize(size);
  position_ = target_.Position();
}

void TBufferedOutputStream::Flush() {
  if (buffer_.empty()) return;
  // Emptied first: after a failed write the bytes are not offered again.
  const std::string pending = std::move(buffer_);
  buffer_.clear();
  buffer_.reserve(size_t(kBlock));
  target_.WriteBuffer(pending.data(), int64_t(pending.size()));
}

}  // namespace lumora::rtl
