/*
 * POSIX socket sending: SendBytes loops over send until every byte is out or the socket fails, and
 * reports the count moved.
 */
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

#include "rtl/socket_send.h"

namespace lumora::rtl {

int64_t SendBytes(int descriptor, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  size_t sent = 0;
  while (sent < size) {
    // MSG_NOSIGNAL makes a closed peer yield EPIPE rather than raise SIGPIPE.
    const ssize_t n = ::send(descriptor, bytes + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // Any other error, including the would-block of an expired time limit, or a zero return ends
    // the loop.
    if (n <= 0) break;
    sent += size_t(n);
  }
  return int64_t(sent);
}

bool SetSendTimeLimit(int descriptor, int milliseconds) {
  timeval limit{};
  limit.tv_sec = milliseconds / 1000;
  limit.tv_usec = (milliseconds % 1000) * 1000;
  return ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

}  // namespace lumora::rtl
