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
  char* data = static_cast<char*>(std::realloc(data_, size_t(grown)));
  if (!data) throw rtl::EOutOfMemory("Out of memory while expanding memory stream");
  data_ = data;
  capacity_ = grown;
}

int64_t TNetSimpleBuffer::Read(void* buffer, int64_t count) {
  int64_t available = std::max<int64_t>(0, std::min(count, size_ - position_));
  if (available > 0) std::memcpy(buffer, Memory() + position_, size_t(available));
  position_ += available;
  return available;
}

int64_t TNetSimpleBuffer::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end = position_ + count;
  Reserve(offset_ + end);
  std::memcpy(Memory() + position_, buffer, size_t(count));
  position_ = end;
  size_ = std::max(size_, end);
  return count;
}

void TNetSimpleBuffer::Append(const void* bytes, int64_t count) {
  if (count <= 0) return;
  Reserve(offset_ + size_ + count);
  std::memcpy(Memory() + size_, bytes, size_t(count));
  size_ += count;
}

char* TNetSimpleBuffer::ReserveTail(int64_t count) {
  Reserve(offset_ + size_ + std::max<int64_t>(count, 0));
  return Memory() + size_;
}

int64_t TNetSimpleBuffer::Seek(int64_t offset, rtl::TSeekOrigin origin) {
  switch (origin) {
    case rtl::TSeekOrigin::soBeginning:
      position_ = offset;
      break;
    case rtl::TSeekOrigin::soCurrent:
      position_ += offset;
      break;
    case rtl::TSeekOrigin::soEnd:
      position_ = size_ + offset;
      break;
  }
  return position_;
}

void TNetSimpleBuffer::SetSize(int64_t size) {
  size = std::max<int64_t>(0, size);
  Reserve(offset_ + size);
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
  if (count == size_) {
    Clear();
  } else {
    offset_ += count;
    size_ -= count;
    position_ = std::max<int64_t>(0, position_ - count);
    if (offset_ >= pack_threshold_) {
      std::memmove(data_, data_ + offset_, size_t(size_));
      offset_ = 0;
    }
  }
  if (OnBytesRemoved) OnBytesRemoved(this, count);
}

std::string TNetSimpleBuffer::ExtractFront(int64_t count) {
  if (count < 0 || count > size_) throw ENetNotEnoughDataInBuffer("Not enough data in buffer.");
  std::string front(Memory(), size_t(count));
  RemoveFront(count);
  return front;
}

}  // namespace lumora::net
