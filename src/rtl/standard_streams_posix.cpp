/*
 * Writes straight to the STDOUT_FILENO descriptor, continuing after short writes and retrying
 * after EINTR.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "rtl/standard_streams.h"

namespace lumora::rtl {

// POSIX streams never translate line ends.
void UseBinaryStandardStreams() {}

int64_t WriteStandardOutput(const void* bytes, int64_t count) {
  const char* next = static_cast<const char*>(bytes);
  int64_t written = 0;
  while (written < count) {
    const ssize_t result = ::write(STDOUT_FILENO, next + written,
                                   size_t(std::min<int64_t>(count - written, SSIZE_MAX)));
    if (result < 0 && errno == EINTR) continue;
    // A zero or failed write ends the loop; the caller compares the total with count.
    if (result <= 0) break;
    written += result;
  }
  return written;
}

}  // namespace lumora::rtl
