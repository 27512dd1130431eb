/*
 * Winsock sending: the descriptor is cast to SOCKET, and send's int length caps each call at
 * INT_MAX bytes.
 */
#include <winsock2.h>

#include <algorithm>
#include <climits>

#include "rtl/socket_send.h"

namespace lumora::rtl {

int64_t SendBytes(int descriptor, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  size_t sent = 0;
  while (sent < size) {
    const int piece = int(std::min<size_t>(size - sent, INT_MAX));
    const int n = ::send(SOCKET(descriptor), bytes + sent, piece, 0);
    // SOCKET_ERROR is -1, so any failure, a zero return or an expired time limit ends the loop;
    // nothing is retried.
    if (n <= 0) break;
    sent += size_t(n);
  }
  return int64_t(sent);
}

bool SetSendTimeLimit(int descriptor, int milliseconds) {
  // Winsock's SO_SNDTIMEO takes a DWORD of milliseconds, not a timeval.
  const DWORD limit = DWORD(milliseconds);
  return ::setsockopt(SOCKET(descriptor), SOL_SOCKET, SO_SNDTIMEO,
                      reinterpret_cast<const char*>(&limit), sizeof limit) == 0;
}

}  // namespace lumora::rtl
