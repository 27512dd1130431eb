// Text sinks for JSON output and the entries that write a value into them.
//
// Every sink takes runs of UTF-16 code units and returns how many it handled; a negative result
// means failure. Writing stops at the first failing append and returns its result.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "json/value.h"

namespace lumora::rtl {
class TStream;
}

namespace lumora::json {

class TJsonWriter {
 public:
  virtual ~TJsonWriter() = default;
  // Appends count code units; a count of 0 or less does nothing and returns 0.
  virtual std::int64_t Append(const char16_t* run, std::int64_t count) = 0;
  // Appends a NUL-terminated run.
  std::int64_t Append(const char16_t* text);
  std::int64_t Append(std::u16string_view text) {
    return Append(text.data(), static_cast<std::int64_t>(text.size()));
  }
  virtual void Reset() = 0;
  // Delivers output a sink may hold back; false when that failed.
  virtual bool Flush() { return true; }
};

// A growing UTF-16 buffer, always followed by a NUL. Starts with room for 32 code units; a run
// that does not fit raises the capacity to max(capacity * 2, length + run + 8).
class TJsonWriterString final : public TJsonWriter {
 public:
  static constexpr std::int64_t kInitialCapacity = 32;

  TJsonWriterString();
  TJsonWriterString(const TJsonWriterString&) = delete;
  TJsonWriterString& operator=(const TJsonWriterString&) = delete;

  std::int64_t Append(const char16_t* run, std::int64_t count) override {
    return AppendRun(run, count);
  }
  using TJsonWriter::Append;
  void Reset() override { SetLength(0); }

  // Append without the virtual call, for callers that know the sink.
  std::int64_t AppendRun(const char16_t* run, std::int64_t count) {
    if (count <= 0) return 0;
    if (count >= capacity_ - length_) Grow(count);
    char16_t* target = data_ + length_;
    if (count <= 8) {
      for (std::int64_t i = 0; i < count; ++i) target[i] = run[i];
    } else {
      std::memcpy(target, run, sizeof(char16_t) * static_cast<std::size_t>(count));
    }
    length_ += count;
    data_[length_] = 0;
    return count;
  }

  // Room for count more code units at the end, to be filled and then committed.
  char16_t* Reserve(std::int64_t count) {
    if (count >= capacity_ - length_) Grow(count);
    return data_ + length_;
  }
  void Commit(std::int64_t count) {
    length_ += count;
    data_[length_] = 0;
  }

  void AppendChar(char16_t unit) {
    if (1 >= capacity_ - length_) Grow(1);
    data_[length_++] = unit;
    data_[length_] = 0;
  }
  // Shortens the text to length code units (never lengthens it).
  void SetLength(std::int64_t length) {
    if (length >= 0 && length < length_) {
      length_ = length;
      data_[length_] = 0;
    }
  }

  const char16_t* Data() const noexcept { return data_; }
  std::int64_t Length() const noexcept { return length_; }
  std::int64_t Capacity() const noexcept { return capacity_; }
  std::u16string_view View() const noexcept { return {data_, static_cast<std::size_t>(length_)}; }
  std::u16string Text() const { return std::u16string(View()); }
  // Hands over the text without copying it; the sink starts again empty.
  std::u16string TakeText();

 private:
  void Grow(std::int64_t count);

  std::u16string storage_;  // sized to the capacity; the text is its first Length() units
  char16_t* data_;
  std::int64_t length_ = 0;
  std::int64_t capacity_ = kInitialCapacity;
};

// Base of the stream sinks: writes to a stream given at creation, in blocks. Reset truncates
// the stream to size 0.
class TJsonWriterStream : public TJsonWriter {
 public:
  explicit TJsonWriterStream(rtl::TStream& stream) : stream_(stream) {}
  ~TJsonWriterStream() override;
  void Reset() override;
  bool Flush() override;

 protected:
  static constexpr std::size_t kBlockSize = 16384;
  bool Put(const unsigned char* bytes, std::size_t count);

 private:
  rtl::TStream& stream_;
  unsigned char block_[kBlockSize];
  std::size_t used_ = 0;
  bool failed_ = false;
};

// One byte per code unit: the low 8 bits (no code-page conversion).
class TJsonAnsiWriterStream final : public TJsonWriterStream {
 public:
  using TJsonWriterStream::TJsonWriterStream;
  std::int64_t Append(const char16_t* run, std::int64_t count) override;
  using TJsonWriter::Append;
};

// The code units as they are, two bytes each, little-endian.
class TJsonUnicodeWriterStream final : public TJsonWriterStream {
 public:
  using TJsonWriterStream::TJsonWriterStream;
  std::int64_t Append(const char16_t* run, std::int64_t count) override;
  using TJsonWriter::Append;
};

// Writes nothing; counts the code units.
class TJsonWriterFake final : public TJsonWriter {
 public:
  std::int64_t Append(const char16_t* run, std::int64_t count) override;
  using TJsonWriter::Append;
  void Reset() override { size_ = 0; }
  std::int64_t Size() const noexcept { return size_; }

 private:
  std::int64_t size_ = 0;
};

// Sends the text on a connected socket descriptor, in blocks: ASCII code units as single bytes,
// others in UTF-8 (so unescaped text arrives intact). Size() counts the bytes the socket accepted.
class TJsonWriterSock final : public TJsonWriter {
 public:
  explicit TJsonWriterSock(int socket) : socket_(socket) {}
  ~TJsonWriterSock() override;
  std::int64_t Append(const char16_t* run, std::int64_t count) override;
  using TJsonWriter::Append;
  void Reset() override;
  bool Flush() override;
  std::int64_t Size() const noexcept { return size_; }

 private:
  static constexpr std::size_t kBlockSize = 16384;
  bool Put(unsigned char byte);
  bool PutBytes(std::string_view bytes);

  int socket_;
  char16_t highSurrogate_ = 0;  // the first half of a pair split between two runs
  std::string utf8_;            // the current run as UTF-8
  unsigned char block_[kBlockSize];
  std::size_t used_ = 0;
  std::int64_t size_ = 0;
  bool failed_ = false;
};

// Writes value to stream: ASCII bytes when escape is true, UTF-16LE otherwise. Returns the
// stream's size afterwards; on failure empties the stream and returns 0.
std::int64_t WriteToStream(const TJsonValue& value, rtl::TStream& stream, bool indent, bool escape);
// Creates (or truncates) the file and writes to it as WriteToStream does. Raises the stream's
// error when the file cannot be created.
std::int64_t WriteToFile(const TJsonValue& value, const std::string& fileName, bool indent,
                         bool escape);
// Sends the text on a connected socket; returns the bytes sent, 0 on failure.
std::int64_t WriteToSocket(const TJsonValue& value, int socket, bool indent, bool escape);

}  // namespace lumora::json
