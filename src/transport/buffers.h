// Byte buffers of the TCP connection: a memory stream that can drop bytes from its front.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "rtl/stream.h"

namespace lumora::net {

using TNetBytesRemovedEvent = std::function<void(class TNetSimpleBuffer* sender, int64_t count)>;

// A memory stream with front removal; its position stays within the data. Data removed from the
// front is dropped by moving the rest down (a pack threshold of 0) or, in TNetManagedBuffer, by
// advancing an offset that is only packed once it is large, so that repeated small removals stay
// cheap.
class TNetSimpleBuffer : public rtl::TStream {
 public:
  TNetSimpleBuffer() = default;
  ~TNetSimpleBuffer() override;
  TNetSimpleBuffer(const TNetSimpleBuffer&) = delete;
  TNetSimpleBuffer& operator=(const TNetSimpleBuffer&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
  int64_t Size() override { return size_; }
  void SetSize(int64_t size) override;

  // The first byte of the data (after any consumed prefix).
  char* Memory() { return data_ + offset_; }
  const char* Memory() const { return data_ + offset_; }
  int64_t DataSize() const { return size_; }
  // Empties the buffer; fires no notification.
  void Clear();
  // Appends bytes at the end without moving the position.
  void Append(const void* bytes, int64_t count);

  // Room for count more bytes after the data, for writing in place; CommitTail(n) then makes
  // the first n of them part of the data. Any other change to the buffer voids the room.
  char* ReserveTail(int64_t count);
  void CommitTail(int64_t count) { size_ += count; }

  // Drops the first count bytes ("Not enough data in buffer." when fewer are held) and then
  // fires OnBytesRemoved with count.
  void RemoveFront(int64_t count);
  // The first count bytes as text, removed with RemoveFront.
  std::string ExtractFront(int64_t count);

  TNetBytesRemovedEvent OnBytesRemoved;

 protected:
  // Consumed-prefix length at which the remaining data is moved to the front; 0 moves it on
  // every removal.
  explicit TNetSimpleBuffer(int64_t packThreshold) : packThreshold_(packThreshold) {}

 private:
  void Reserve(int64_t capacity);

  char* data_ = nullptr;
  int64_t offset_ = 0;  // consumed prefix
  int64_t size_ = 0;    // logical size, without the prefix
  int64_t position_ = 0;
  int64_t capacity_ = 0;  // bytes allocated from data_
  int64_t packThreshold_ = 0;
};

// The connection's input buffer: front removal advances an offset and packs after 32768 bytes.
class TNetManagedBuffer : public TNetSimpleBuffer {
 public:
  static constexpr int64_t kPackThreshold = 32768;
  TNetManagedBuffer() : TNetSimpleBuffer(kPackThreshold) {}
};

}  // namespace lumora::net
