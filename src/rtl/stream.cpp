/*
 * Byte streams with a position. TStream builds whole-buffer reads and writes, copying and sizing
 * on the Read, Write and Seek each derived stream supplies. TMemoryStream keeps a realloc'd block
 * whose capacity, grown in 8192-byte steps, is apart from its size; TStringStream keeps a
 * resizable buffer; TReadOnlyBytesStream only reads. Every seek saturates instead of overflowing
 * and stops at 0.
 */
#include "rtl/stream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace lumora::rtl {

namespace {

constexpr int64_t kMemoryBlock = 8192;

int64_t RoundUpToBlock(int64_t capacity) {
  // 1 becomes 8192, 8192 stays, 8193 becomes 16384.
  return CheckedSizeSum(capacity, kMemoryBlock - 1) / kMemoryBlock * kMemoryBlock;
}

// The position a seek asks for, at least 0; an offset that would carry it past the largest
// 64-bit value stops there.
int64_t ResolveSeek(int64_t offset, TSeekOrigin origin, int64_t position, int64_t size) {
  int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning:
      break;
    case TSeekOrigin::soCurrent:
      base = position;
      break;
    case TSeekOrigin::soEnd:
      base = size;
      break;
  }
  int64_t target;
  // A sum past the 64-bit maximum saturates at INT64_MAX; a negative target is raised to 0 below.
  if (__builtin_add_overflow(base, offset, &target)) target = INT64_MAX;
  return std::max<int64_t>(target, 0);
}

}  // namespace

void RaiseStreamSizeExceeded() {
  throw EStreamError("Stream size exceeds 9223372036854775807 bytes");
}

int64_t TStream::Size() {
  // Measured with Seek alone, restoring the position afterwards, so a derived stream needs only a
  // working Seek for this.
  const int64_t position = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {
  throw EStreamError("Stream size cannot be changed");
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A zero count never calls Read; a shorter read than asked raises.
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of 0 copies the whole source from its start, moving its position there first.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int64_t kBlock = 61440;
  char block[kBlock];
  int64_t copied = 0;
  while (copied < count) {
    const int64_t n = std::min(kBlock, count - copied);
    // ReadBuffer raises when the source runs short, so a partial copy never returns a count.
    source.ReadBuffer(block, n);
    WriteBuffer(block, n);
    copied += n;
  }
  return copied;
}

TMemoryStream::~TMemoryStream() {
  std::free(data_);
}

void TMemoryStream::SetCapacity(int64_t capacity) {
  if (capacity == capacity_) return;
  if (capacity == 0) {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    return;
  }
  // realloc keeps the contents up to the smaller size; on failure data_ and capacity_ stay as they
  // were.
  void* grown = std::realloc(data_, size_t(capacity));
  if (grown == nullptr) throw EOutOfMemory("Out of memory while expanding memory stream");
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) size = 0;
  // Capacity follows size in whole blocks, so shrinking can give memory back; the position is
  // pulled back to the new end.
  SetCapacity(RoundUpToBlock(size));
  size_ = size;
  if (position_ > size_) position_ = size_;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  size_ = 0;
  position_ = 0;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= size_) return 0;
  const int64_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, data_ + position_, size_t(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = CheckedSizeSum(position_, count);
  // With capacity 8192, a write ending at 8193 grows to max(8193, 12288) rounded up, 16384.
  if (end > capacity_) {
    // Appends grow geometrically so a stream filled piece by piece is not copied quadratically.
    SetCapacity(RoundUpToBlock(std::max(end, capacity_ + capacity_ / 2)));
  }
  // After a seek past the end, the bytes between the old size and the position are zeroed, as the
  // block would otherwise hold whatever was there.
  if (position_ > size_) std::memset(data_ + size_, 0, size_t(position_ - size_));
  if (end > size_) size_ = end;
  std::memcpy(data_ + position_, buffer, size_t(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Unlike the other streams here, this position may pass size_ until a write fills the gap.
  position_ = ResolveSeek(offset, origin, position_, size_);
  return position_;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int64_t count = source.Size();
  // The bytes go straight into the block SetSize made, with no intermediate copy.
  SetSize(count);
  if (count != 0) source.ReadBuffer(data_, count);
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  TFileStream file(path, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& destination) {
  // The whole contents go out whatever position_ is, and position_ does not move.
  if (size_ != 0) destination.WriteBuffer(data_, size_);
}

void TMemoryStream::SaveToFile(const std::string& path) {
  TFileStream file(path, fmCreate);
  SaveToStream(file);
}

int64_t TStringStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= Size()) return 0;
  const int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, size_t(n));
  position_ += n;
  return n;
}

int64_t TStringStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = CheckedSizeSum(position_, count);
  if (end > Size()) ResizeData(end);
  std::memcpy(data_.data() + position_, buffer, size_t(count));
  position_ += count;
  return count;
}

int64_t TStringStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Clamped to the current length, so a write never leaves a gap to fill.
  position_ = std::clamp<int64_t>(ResolveSeek(offset, origin, position_, Size()), 0, Size());
  return position_;
}

void TStringStream::ResizeData(int64_t size) {
  try {
    data_.resize(size_t(size));
  } catch (const std::exception&) {
    throw EOutOfMemory("Out of memory while expanding string stream");
  }
}

void TStringStream::SetSize(int64_t size) {
  ResizeData(std::max<int64_t>(size, 0));
  if (position_ > Size()) position_ = Size();
}

int64_t TReadOnlyBytesStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= Size()) return 0;
  const int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, size_t(n));
  position_ += n;
  return n;
}

// Returning 0 makes WriteBuffer raise EWriteError for any nonzero count.
int64_t TReadOnlyBytesStream::Write(const void*, int64_t) {
  return 0;
}

int64_t TReadOnlyBytesStream::Seek(int64_t offset, TSeekOrigin origin) {
  position_ = std::clamp<int64_t>(ResolveSeek(offset, origin, position_, Size()), 0, Size());
  return position_;
}

}  // namespace lumora::rtl
