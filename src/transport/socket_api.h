// The system's socket headers, and the few types in which the two socket libraries differ, for
// the code the socket stacks share.
#pragma once

#ifdef _WIN32
// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace lumora::net {

#ifdef _WIN32
using NativeSocket = SOCKET;
using SocketAddressLength = int;
#else
using NativeSocket = int;
using SocketAddressLength = socklen_t;
#endif

}  // namespace lumora::net
