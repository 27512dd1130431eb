/*
 * Keeps the bytes in one realloc'ed block whose first offset_ bytes are already consumed; Memory()
 * points past them, and size_ and position_ count from there. Write, Append, ReserveTail and
 * SetSize grow the block through Reserve, which counts the prefix too. Sums go through
 * CheckedSizeSum, so an overflow raises instead of wrapping. RemoveFront advances offset_, moves
 * the rest down once the prefix reaches packThreshold_, and then fires OnBytesRemoved.
 */
#include "transport/buffers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "transport/net_exceptions.h"

namespace lumora::net {

TNetSimpleBuffer::~TNetSimpleBuffer() {
  std::free(data_);
}

void TNetSimpleBuffer::Reserve(int64_t capacity) {
  if (capacity <= capacity_) return;
  // Grow by half again so that appends stay amortised.
  int64_t grown = std::max(capacity, capacity_ + capacity_ / 2);
  // realloc on a null pointer allocates a new block; when it fails, the old block stays valid and
  // is still owned here.
  char* data = static_cast<char*>(std::realloc(data_, size_t(grown)));
  if (!data) throw rtl::EOutOfMemory("Out of memory while expanding memory stream");
  data_ = data;
  capacity_ = grown;
}

int64_t TNetSimpleBuffer::Read(void* buffer, int64_t count) {
  // For example, 10 bytes asked for at position 5 of 8 return 3.
  int64_t available = std::max<int64_t>(0, std::min(count, size_ - position_));
  if (available > 0) std::memcpy(buffer, Memory() + position_, size_t(available));
  position_ += available;
  return available;
}

int64_t TNetSimpleBuffer::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = rtl::CheckedSizeSum(position_, count);
  // The capacity must cover the consumed prefix as well, since Memory() starts at data_ + offset_.
  Reserve(rtl::CheckedSizeSum(offset_, end));
  std::memcpy(Memory() + position_, buffer, size_t(count));
  position_ = end;
  // A write inside the data overwrites it without growing; a write past the end extends the size.
  size_ = std::max(size_, end);
  return count;
}

void TNetSimpleBuffer::Append(const void* bytes, int64_t count) {
  if (count <= 0) return;
  Reserve(rtl::CheckedSizeSum(offset_ + size_, count));
  std::memcpy(Memory() + size_, bytes, size_t(count));
  size_ += count;
}

char* TNetSimpleBuffer::ReserveTail(int64_t count) {
  // A negative count reserves nothing more and just returns the current end.
  Reserve(rtl::CheckedSizeSum(offset_ + size_, std::max<int64_t>(count, 0)));
  return Memory() + size_;
}

int64_t TNetSimpleBuffer::Seek(int64_t offset, rtl::TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == rtl::TSeekOrigin::soCurrent) base = position_;
  if (origin == rtl::TSeekOrigin::soEnd) base = size_;
  // Like the string streams: a position stays within the data.
  int64_t target;
  // On overflow the target snaps to the nearest end: a huge positive offset from soEnd lands on
  // size_.
  if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : size_;
  position_ = std::clamp<int64_t>(target, 0, size_);
  return position_;
}

void TNetSimpleBuffer::SetSize(int64_t size) {
  size = std::max<int64_t>(0, size);
  Reserve(rtl::CheckedSizeSum(offset_, size));
  size_ = size;
  position_ = std::min(position_, size_);
}

void TNetSimpleBuffer::Clear() {
  offset_ = 0;
  size_ = 0;
  position_ = 0;
}

void TNetSimpleBuffer::RemoveFront(int64_t count) {
  if (count < 0 || count > size_) throw ENetNotEnoughDataInBuffer("Not enough data in buffer.");
  // Removing everything resets the prefix to 0 without moving any bytes.
  if (count == size_) {
    Clear();
  } else {
    offset_ += count;
    size_ -= count;
    // The position moves back with the data: position 10 becomes 6 after removing 4, and position
    // 2 becomes 0.
    position_ = std::max<int64_t>(0, position_ - count);
    // With a threshold of 0 the data moves on every removal, with 32768 only after that many bytes
    // are consumed; memmove is used because the ranges may overlap.
    if (offset_ >= packThreshold_) {
      std::memmove(data_, data_ + offset_, size_t(size_));
      offset_ = 0;
    }
  }
  // This fires after the state is updated, on the Clear path too, so the handler sees the new
  // Memory() and DataSize().
  if (OnBytesRemoved) OnBytesRemoved(this, count);
}

std::string TNetSimpleBuffer::ExtractFront(int64_t count) {
  if (count < 0 || count > size_) throw ENetNotEnoughDataInBuffer("Not enough data in buffer.");
  // The bytes are copied before RemoveFront, because it may memmove other data over them.
  std::string front(Memory(), size_t(count));
  RemoveFront(count);
  return front;
}

}  // namespace lumora::net
