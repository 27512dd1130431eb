/*
 * Wraps the few socket calls the test servers make so that they behave the same on both systems.
 * On Windows it uses Winsock, which is started once while the program loads. Elsewhere it uses the
 * POSIX calls. Every handle travels as an int, and -1 means failure. ConnectedPair builds the pair
 * differently per system: it uses a loopback connect-and-accept on Windows and socketpair
 * elsewhere. ResetSocket differs to match, using an abortive linger close on Windows and a plain
 * close on the local pair.
 */
#include "support/test_sockets.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace lumora::test {

#ifdef _WIN32

namespace {
// The socket library is started once for the test program and stays started.
const bool kLibraryStarted = [] {
  WSADATA data{};
  // Runs during static initialization, so Winsock 2.2 is started before any test reaches
  // NewTcpSocket.
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();
}  // namespace

int NewTcpSocket(bool nonblocking) {
  // WSA_FLAG_NO_HANDLE_INHERIT is what keeps child processes from inheriting the socket, as the
  // header promises.
  const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return -1;
  // The mode is set in both cases: 0 makes the socket blocking explicitly, 1 makes it
  // non-blocking.
  u_long on = nonblocking ? 1 : 0;
  ::ioctlsocket(socket, FIONBIO, &on);
  return int(socket);
}

void CloseSocket(int socket) {
  ::closesocket(SOCKET(socket));
}

int PollSocket(int socket, short events, int milliseconds) {
  WSAPOLLFD entry{SOCKET(socket), events, 0};
  return ::WSAPoll(&entry, 1, milliseconds);
}

std::string LastSocketErrorText() {
  return "socket error " + std::to_string(::WSAGetLastError());
}

bool ConnectInProgress() {
  return ::WSAGetLastError() == WSAEWOULDBLOCK;
}

#else

int NewTcpSocket(bool nonblocking) {
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
}

void CloseSocket(int socket) {
  ::close(socket);
}

int PollSocket(int socket, short events, int milliseconds) {
  pollfd entry{socket, events, 0};
  const int ready = ::poll(&entry, 1, milliseconds);
  // Only EINTR is turned into 0 here, and any other failure stays negative; the Windows variant
  // returns the WSAPoll result unchanged.
  return ready < 0 && errno == EINTR ? 0 : ready;
}

std::string LastSocketErrorText() {
  // Reads errno, so it must run before any other call that could overwrite it.
  return std::strerror(errno);
}

bool ConnectInProgress() {
  // Only meaningful straight after connect failed on a socket made with nonblocking set.
  return errno == EINPROGRESS;
}

#endif

#ifdef _WIN32

bool ConnectedPair(int sockets[2]) {
  const int listener = NewTcpSocket();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  SocketLength length = sizeof address;
  const auto* raw = reinterpret_cast<sockaddr*>(&address);
  bool ok = listener >= 0 && ::bind(listener, raw, sizeof address) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  sockets[0] = ok ? NewTcpSocket() : -1;
  ok = ok && sockets[0] >= 0 && ::connect(sockets[0], raw, sizeof address) == 0;
  sockets[1] = ok ? int(::accept(listener, nullptr, nullptr)) : -1;
  // The listener is closed on every path once it exists, because only the two connected ends are
  // handed back.
  if (listener >= 0) CloseSocket(listener);
  return ok && sockets[1] >= 0;
}

void ResetSocket(int socket) {
  // Linger on with a zero time makes closesocket abort the connection instead of closing it in
  // order.
  linger abortOnClose{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortOnClose),
               sizeof abortOnClose);
  CloseSocket(socket);
}

#else

bool ConnectedPair(int sockets[2]) {
  return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) == 0;
}

// A local pair has no reset: once one end is closed, sends on the other fail.
void ResetSocket(int socket) {
  CloseSocket(socket);
}

#endif

}  // namespace lumora::test
