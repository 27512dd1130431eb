#include "rtl/stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "rtl/memory_pages.h"

namespace lumora::rtl {

namespace {

constexpr int64_t kMemoryBlock = 8192;
// Below this a stream's pages are left to be mapped as they are first written.
constexpr int64_t kPrefaultThreshold = int64_t(1) << 20;

int64_t RoundUpToBlock(int64_t capacity) {
  return (capacity + kMemoryBlock - 1) / kMemoryBlock * kMemoryBlock;
}

int64_t ResolveSeek(int64_t offset, TSeekOrigin origin, int64_t position, int64_t size) {
  switch (origin) {
    case TSeekOrigin::soBeginning:
      return offset;
    case TSeekOrigin::soCurrent:
      return position + offset;
    case TSeekOrigin::soEnd:
      return size + offset;
  }
  return position;
}

}  // namespace

int64_t TStream::Size() {
  const int64_t position = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {
  throw EStreamError("Stream size cannot be changed");
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int64_t kBlock = 61440;
  char block[kBlock];
  int64_t copied = 0;
  while (copied < count) {
    const int64_t n = std::min(kBlock, count - copied);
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
  void* grown = std::realloc(data_, size_t(capacity));
  if (grown == nullptr) throw EOutOfMemory("Out of memory while expanding memory stream");
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) size = 0;
  SetCapacity(RoundUpToBlock(size));
  if (size - size_ >= kPrefaultThreshold) PrefaultForWrite(data_ + size_, size - size_);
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
  if (count <= 0 || position_ < 0) return 0;
  const int64_t end = position_ + count;
  if (end > capacity_) {
    // Appends grow geometrically so a stream filled piece by piece is not copied quadratically.
    SetCapacity(RoundUpToBlock(std::max(end, capacity_ + capacity_ / 2)));
  }
  if (end > size_) size_ = end;
  std::memcpy(data_ + position_, buffer, size_t(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  position_ = ResolveSeek(offset, origin, position_, size_);
  return position_;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int64_t count = source.Size();
  SetSize(count);
  if (count != 0) source.ReadBuffer(data_, count);
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  TFileStream file(path, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& destination) {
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
  if (count <= 0 || position_ < 0) return 0;
  if (position_ + count > Size()) data_.resize(size_t(position_ + count));
  std::memcpy(data_.data() + position_, buffer, size_t(count));
  position_ += count;
  return count;
}

int64_t TStringStream::Seek(int64_t offset, TSeekOrigin origin) {
  position_ = std::clamp<int64_t>(ResolveSeek(offset, origin, position_, Size()), 0, Size());
  return position_;
}

void TStringStream::SetSize(int64_t size) {
  data_.resize(size_t(std::max<int64_t>(size, 0)));
  if (position_ > Size()) position_ = Size();
}

int64_t TReadOnlyBytesStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= Size()) return 0;
  const int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, size_t(n));
  position_ += n;
  return n;
}

int64_t TReadOnlyBytesStream::Write(const void*, int64_t) {
  return 0;
}

int64_t TReadOnlyBytesStream::Seek(int64_t offset, TSeekOrigin origin) {
  position_ = std::clamp<int64_t>(ResolveSeek(offset, origin, position_, Size()), 0, Size());
  return position_;
}

}  // namespace lumora::rtl
