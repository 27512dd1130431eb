// Byte streams: the abstract stream, memory, file and string streams, and a read-only view.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumora::rtl {

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EOutOfMemory : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// a + b for sizes and positions of streams (each at least 0). A sum past the largest 64-bit
// size raises EStreamError "Stream size exceeds 9223372036854775807 bytes" instead of wrapping.
[[noreturn]] void RaiseStreamSizeExceeded();
inline int64_t CheckedSizeSum(int64_t a, int64_t b) {
  int64_t sum;
  if (a < 0 || b < 0 || __builtin_add_overflow(a, b, &sum)) RaiseStreamSizeExceeded();
  return sum;
}

// A positioned sequence of bytes. Read and Write move as much as they can and return the count;
// ReadBuffer and WriteBuffer move all or raise.
class TStream {
 public:
  virtual ~TStream() = default;

  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t size);

  void ReadBuffer(void* buffer, int64_t count);         // "Stream read error" when short
  void WriteBuffer(const void* buffer, int64_t count);  // "Stream write error" when short
  void WriteText(std::string_view bytes) { WriteBuffer(bytes.data(), int64_t(bytes.size())); }

  // Copies count bytes from source's position (count 0: the whole source from its start).
  // Returns the number of bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over one growing block of memory. Growth rounds the capacity up so appends are
// amortised; a failed growth raises "Out of memory while expanding memory stream". SetSize only
// reserves: pages are committed as bytes are written into them. A position is never negative;
// a write past the end fills the gap with zero bytes.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }
  void SetSize(int64_t size) override;

  char* Memory() { return data_; }
  const char* Memory() const { return data_; }
  int64_t Capacity() const { return capacity_; }
  void Clear();
  std::string_view View() const { return {data_, size_t(size_)}; }

  void LoadFromStream(TStream& source);
  void LoadFromFile(const std::string& path);
  void SaveToStream(TStream& destination);
  void SaveToFile(const std::string& path);

 protected:
  void SetCapacity(int64_t capacity);

 private:
  char* data_ = nullptr;
  int64_t size_ = 0;
  int64_t position_ = 0;
  int64_t capacity_ = 0;
};

enum TFileMode : unsigned {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareDenyWrite = 0x0020,
  fmCreate = 0xFF00,
  // Creates a new file; fails when anything (a file, a symbolic link) is at the path already.
  fmCreateExclusive = 0xFE00,
};

// A stream over a file. fmCreate creates or truncates; open failures raise
// "Cannot create file "%s". %s" or "Cannot open file "%s". %s" with the system's reason.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& path, unsigned mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // One question to the system for a regular file, instead of three seeks.
  int64_t Size() override;
  void SetSize(int64_t size) override;

  const std::string& FileName() const { return path_; }
  int Handle() const { return descriptor_; }

 private:
  std::string path_;
  int descriptor_ = -1;
};

// A stream over a byte string, readable as DataString.
class TStringStream : public TStream {
 public:
  explicit TStringStream(std::string data = {}) : data_(std::move(data)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return int64_t(data_.size()); }
  void SetSize(int64_t size) override;

  const std::string& DataString() const { return data_; }

 private:
  void ResizeData(int64_t size);

  std::string data_;
  int64_t position_ = 0;
};

// A read-only stream over bytes owned by someone else; writes raise "Stream write error".
class TReadOnlyBytesStream : public TStream {
 public:
  explicit TReadOnlyBytesStream(std::string_view bytes) : bytes_(bytes) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return int64_t(bytes_.size()); }

 private:
  std::string_view bytes_;
  int64_t position_ = 0;
};

}  // namespace lumora::rtl
