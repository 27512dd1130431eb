// The few socket calls the test servers make, the same on both systems. Socket handles are
// kept in an int: the system's handle values fit.
#pragma once

#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#endif

namespace lumora::test {

#ifdef _WIN32
using SocketLength = int;
constexpr int kShutdownWrite = SD_SEND;
constexpr int kSendFlags = 0;
#else
using SocketLength = socklen_t;
constexpr int kShutdownWrite = SHUT_WR;
constexpr int kSendFlags = MSG_NOSIGNAL;  // a gone peer must not raise a signal
#endif

// A new TCP socket, not inherited by child processes; -1 on failure.
int NewTcpSocket(bool nonblocking = false);
void CloseSocket(int socket);
// Waits up to milliseconds for one of events (POLLIN, POLLOUT) on socket: >0 ready, 0 time-out,
// <0 failure (an interrupted wait counts as a time-out).
int PollSocket(int socket, short events, int milliseconds);
// The text of the calling thread's last socket failure.
std::string LastSocketErrorText();
// True when the last failed connect of a non-blocking socket is still under way.
bool ConnectInProgress();
// Two connected stream sockets (a local pair where the system has one, else over loopback);
// false when the system refused.
bool ConnectedPair(int sockets[2]);
// Closes socket so that its peer sees a reset at once: the peer's next send fails.
void ResetSocket(int socket);

}  // namespace lumora::test
