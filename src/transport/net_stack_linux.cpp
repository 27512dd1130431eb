/*
 * Implements the socket stack over BSD sockets called directly, and installs it as the process's
 * stack and socket-list factories. Each call passes its arguments straight to the system and
 * retries accept, receive and send when a signal cuts them short. On failure it records the
 * translated socket error number through RememberSystemFailure, then returns the library's -1, so
 * callers read the reason with LastSocketError. SocketErrorFromErrno and SocketErrorFromResolver
 * are the two translation tables. SelectSockets maps the three handle lists onto one poll call and
 * rewrites them with the ready handles.
 */
#include "transport/net_stack_linux.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "rtl/conversions.h"
#include "transport/net_exceptions.h"

namespace lumora::net {
namespace {

// Repeats call as long as it fails with EINTR, so a signal during a blocking call never surfaces
// as 10004; a non-negative result or any other failure is returned as is.
template <class Call>
auto RetryOnInterrupt(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

std::unique_ptr<TNetStack> NewLinuxStack() {
  return std::make_unique<TNetStackLinux>();
}
std::unique_ptr<TNetSocketList> NewLinuxSocketList() {
  return std::make_unique<TNetSocketArray>();
}

// Adds handle's events to the poll entries, merging entries of the same descriptor.
void Want(std::vector<pollfd>& entries, TSocket handle, short events) {
  // A descriptor named in several lists gets a single entry with its events combined, e.g. a
  // handle in read and write becomes one entry with POLLIN|POLLOUT.
  for (pollfd& entry : entries) {
    if (entry.fd == int(handle)) {
      entry.events |= events;
      return;
    }
  }
  entries.push_back({int(handle), events, 0});
}

short EventsOf(const std::vector<pollfd>& entries, TSocket handle) {
  for (const pollfd& entry : entries) {
    if (entry.fd == int(handle)) return entry.revents;
  }
  return 0;
}

// Keeps the handles of list whose events include one of ready; returns how many.
int KeepReady(TNetSocketList* list, const std::vector<pollfd>& entries, short ready) {
  if (!list) return 0;
  // The ready handles are gathered before the list is cleared, because Item reads that same list;
  // refilling cannot pass the 64-handle limit since kept holds at most Count entries.
  std::vector<TSocket> kept;
  for (int i = 0; i < list->Count(); ++i) {
    if (EventsOf(entries, list->Item(i)) & ready) kept.push_back(list->Item(i));
  }
  list->Clear();
  for (TSocket handle : kept) list->Add(handle);
  return int(kept.size());
}

}  // namespace

// Set during static initialisation, so the process stack and new socket lists are of the Linux
// classes unless a caller replaces these pointers first.
TNetStackFactory StackClass = NewLinuxStack;
TNetSocketListFactory SocketListClass = NewLinuxSocketList;

int TNetStackLinux::SocketErrorFromErrno(int errorCode) {
  // EWOULDBLOCK and ENOTSUP share their values with EAGAIN and EOPNOTSUPP here.
  static constexpr struct {
    int error_code;
    int socket_error;
  } kTable[] = {
      {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},
      {EPERM, 10013},        {EFAULT, 10014},          {EINVAL, 10022},
      {EMFILE, 10024},       {ENFILE, 10024},          {EAGAIN, 10035},
      {EINPROGRESS, 10036},  {EALREADY, 10037},        {ENOTSOCK, 10038},
      {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},
      {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
      {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},
      {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},
      {ENETUNREACH, 10051},  {ENETRESET, 10052},       {ECONNABORTED, 10053},
      {ECONNRESET, 10054},   {ENOBUFS, 10055},         {ENOMEM, 10055},
      {EISCONN, 10056},      {ENOTCONN, 10057},        {ESHUTDOWN, 10058},
      {EPIPE, 10058},        {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},
      {ECONNREFUSED, 10061}, {ELOOP, 10062},           {ENAMETOOLONG, 10063},
      {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},
  };
  // Linear search of the table, e.g. ECONNRESET gives 10054, and both EPIPE and ESHUTDOWN give
  // 10058; an unlisted code is returned unchanged.
  for (const auto& entry : kTable) {
    if (entry.error_code == errorCode) return entry.socket_error;
  }
  return errorCode;  // below 10000: never mistaken for a socket error number
}

void TNetStackSockets::RememberSystemFailure() {
  RememberSocketError(TNetStackLinux::SocketErrorFromErrno(errno));
}

int TNetStackSockets::ResolverFailure(int result) {
  // errno is passed along for EAI_SYSTEM, where the resolver leaves the real cause in it.
  return TNetStackLinux::SocketErrorFromResolver(result, errno);
}

int TNetStackLinux::SocketErrorFromResolver(int resolverCode, int errorCode) {
  // EAI_NONAME, EAI_NODATA and EAI_ADDRFAMILY all become 11001; any code not listed falls to
  // 11003.
  switch (resolverCode) {
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return 11001;  // host not found
    case EAI_AGAIN:
      return 11002;  // try again
    case EAI_FAMILY:
      return 10047;
    case EAI_SOCKTYPE:
      return 10044;
    case EAI_MEMORY:
      return 10055;
    case EAI_SYSTEM:
      return SocketErrorFromErrno(errorCode);
    default:
      return 11003;  // unrecoverable look-up failure
  }
}

TSocket TNetStackLinux::AcceptSocket(TSocket listening, std::string& ip, int& port) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  int result = RetryOnInterrupt([&] {
    // SOCK_CLOEXEC keeps the accepted descriptor from being inherited by programs started with
    // exec, as NewSocket does for new sockets; ip and port are written only on success.
    return ::accept4(int(listening), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
  });
  if (result < 0) {
    RememberSystemFailure();
    return kInvalidSocket;
  }
  ip = DottedText(address.sin_addr);
  port = ntohs(address.sin_port);
  return result;
}

int TNetStackLinux::BindSocket(TSocket socket, int family, const std::string& ip, int port) {
  sockaddr_in address = SocketAddress(family, ip, port);
  int result = ::bind(int(socket), reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (result < 0) RememberSystemFailure();
  return result;
}

int TNetStackLinux::ReleaseSocket(TSocket socket) {
  // A close interrupted by a signal has still released the descriptor: never repeat it.
  int result = ::close(int(socket));
  if (result < 0 && errno != EINTR) {
    RememberSystemFailure();
    return result;
  }
  return 0;
}

int TNetStackLinux::ConnectSocket(TSocket socket, int family, const std::string& ip, int port) {
  sockaddr_in address = SocketAddress(family, ip, port);
  int result = ::connect(int(socket), reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (result < 0) RememberSystemFailure();
  return result;
}

int TNetStackLinux::ListenSocket(TSocket socket, int backlog) {
  int result = ::listen(int(socket), backlog);
  if (result < 0) RememberSystemFailure();
  return result;
}

int TNetStackLinux::ReceiveData(TSocket socket, void* buffer, int length, int flags) {
  ssize_t result =
      RetryOnInterrupt([&] { return ::recv(int(socket), buffer, size_t(length), flags); });
  if (result < 0) RememberSystemFailure();
  return int(result);
}

int TNetStackLinux::ReceiveDatagram(TSocket socket, void* buffer, int length, int flags,
                                    std::string& ip, int& port) {
  sockaddr_in address{};
  socklen_t addressLength = sizeof address;
  ssize_t result = RetryOnInterrupt([&] {
    return ::recvfrom(int(socket), buffer, size_t(length), flags,
                      reinterpret_cast<sockaddr*>(&address), &addressLength);
  });
  // On failure ip and port keep whatever values the caller passed in.
  if (result < 0) {
    RememberSystemFailure();
    return -1;
  }
  ip = DottedText(address.sin_addr);
  port = ntohs(address.sin_port);
  return int(result);
}

int TNetStackLinux::SendData(TSocket socket, const void* buffer, int length, int flags) {
  ssize_t result = RetryOnInterrupt(
      [&] { return ::send(int(socket), buffer, size_t(length), flags | MSG_NOSIGNAL); });
  if (result < 0) RememberSystemFailure();
  return int(result);
}

int TNetStackLinux::SendDatagram(TSocket socket, const void* buffer, int length, int flags,
                                 const std::string& ip, int port) {
  sockaddr_in address = SocketAddress(kAddressFamilyIPv4, ip, port);
  ssize_t result = RetryOnInterrupt([&] {
    return ::sendto(int(socket), buffer, size_t(length), flags | MSG_NOSIGNAL,
                    reinterpret_cast<sockaddr*>(&address), sizeof address);
  });
  if (result < 0) RememberSystemFailure();
  return int(result);
}

int TNetStackLinux::ApplySocketOption(TSocket socket, int level, int option, const void* value,
                                      int length) {
  int result = ::setsockopt(int(socket), level, option, value, socklen_t(length));
  if (result < 0) RememberSystemFailure();
  return result;
}

int TNetStackLinux::QuerySocketOption(TSocket socket, int level, int option, void* value,
                                      int& length) {
  // length is the buffer size on entry and the option's actual size on return; on failure it is
  // left as given.
  socklen_t size = socklen_t(length);
  int result = ::getsockopt(int(socket), level, option, value, &size);
  if (result < 0) {
    RememberSystemFailure();
    return result;
  }
  length = int(size);
  return result;
}

TSocket TNetStackLinux::NewSocket(int family, int type, int protocol) {
  int result = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (result < 0) {
    RememberSystemFailure();
    return kInvalidSocket;
  }
  return result;
}

int TNetStackLinux::ShutdownSocket(TSocket socket, int how) {
  int result = ::shutdown(int(socket), how);
  if (result < 0) RememberSystemFailure();
  return result;
}

int TNetStackLinux::SelectSockets(TNetSocketList* read, TNetSocketList* write,
                                  TNetSocketList* error, int timeout) {
  // kNoTimeLimit is the one negative value accepted; e.g. -5 records 10022 and returns -1 without
  // waiting.
  if (timeout < 0 && timeout != kNoTimeLimit) {
    RememberSocketError(10022);  // a negative time other than "no limit" is invalid
    return -1;
  }
  // read waits for POLLIN, write for POLLOUT, and error for POLLPRI, the out-of-band data that the
  // error set of select reports.
  std::vector<pollfd> entries;
  auto wantAll = [&](TNetSocketList* list, short events) {
    for (int i = 0; list && i < list->Count(); ++i) Want(entries, list->Item(i), events);
  };
  wantAll(read, POLLIN);
  wantAll(write, POLLOUT);
  wantAll(error, POLLPRI);

  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so a poll restarted after a signal waits only the time left: with
  // timeout 500 and a signal after 200 ms, the next poll waits about 300 ms. With no limit, poll
  // is given -1.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout < 0 ? 0 : timeout);
  int result;
  for (;;) {
    int waitMs = -1;
    if (timeout != kNoTimeLimit) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      waitMs = int(std::max<int64_t>(0, left.count()));
    }
    result = ::poll(entries.data(), nfds_t(entries.size()), waitMs);
    // Only EINTR restarts the wait; any other failure leaves the loop with -1.
    if (result >= 0 || errno != EINTR) break;
  }
  if (result < 0) RememberSystemFailure();
  // POLLNVAL means the descriptor was not open; it turns even a successful poll into -1 with error
  // 10038.
  for (const pollfd& entry : entries) {
    if (entry.revents & POLLNVAL) {
      RememberSocketError(10038);  // a closed descriptor is not a socket any more
      result = -1;
    }
  }
  // On time-out or failure every given list is emptied, so no caller sees stale handles as ready.
  if (result <= 0) {
    for (TNetSocketList* list : {read, write, error}) {
      if (list) list->Clear();
    }
    return result;
  }
  // A hung-up or failed read handle counts as readable, so the next receive reports the end or the
  // error. A handle in two lists counts once per list, so ready for read and write gives 2.
  return KeepReady(read, entries, POLLIN | POLLHUP | POLLERR) +
         KeepReady(write, entries, POLLOUT | POLLERR) + KeepReady(error, entries, POLLPRI);
}

int TNetStackLinux::ServicePortByName(const std::string& serviceName) {
  servent entry{};
  servent* found = nullptr;
  char scratch[1024];
  ::getservbyname_r(serviceName.c_str(), nullptr, &entry, scratch, sizeof scratch, &found);
  if (found) return ntohs(uint16_t(found->s_port));
  // A name that is not registered but reads as a decimal number, such as "8080", gives that
  // number.
  if (std::optional<int32_t> port = rtl::TryStrToInt(serviceName)) return *port;
  throw ENetInvalidServiceName(rtl::Format("%s is not a valid service.", serviceName.c_str()));
}

std::unique_ptr<rtl::TStringList> TNetStackLinux::ServiceNamesByPort(int port) {
  auto names = std::make_unique<rtl::TStringList>();
  servent entry{};
  servent* found = nullptr;
  char scratch[1024];
  ::getservbyport_r(htons(uint16_t(port)), nullptr, &entry, scratch, sizeof scratch, &found);
  if (found) {
    names->Add(found->s_name);
    for (char** alias = found->s_aliases; alias && *alias; ++alias) names->Add(*alias);
  }
  return names;
}

}  // namespace lumora::net
