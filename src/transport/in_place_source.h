// What a read straight into a stream's memory needs of the connection it reads from.
#pragma once

#include <cstdint>
#include <functional>

namespace lumora::net {

// The connection hands itself to an in-place read as this, so that the read reaches nothing
// else of it.
class TInPlaceSource {
 public:
  // Whether the next bytes may be received past the input buffer: no intercept has to see
  // them, and no bytes are buffered ahead of them.
  virtual bool CanReceiveInPlace() const = 0;
  // One wait and receive of up to size bytes into target. handOver runs before a time-out,
  // close or error is dealt with, so that the bytes received in place so far count as
  // buffered. Raises where an exact read would.
  virtual int ReceiveInPlace(char* target, int size, const std::function<void()>& handOver) = 0;
  // Reports count bytes read, as taking them out of the input buffer would.
  virtual void ReportInPlaceBlock(int count) = 0;
  // Appends bytes received in place, and not taken, to the input buffer.
  virtual void HandBackInPlace(const char* bytes, int64_t count) = 0;

 protected:
  ~TInPlaceSource() = default;
};

}  // namespace lumora::net
