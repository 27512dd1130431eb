#include "transport/net_stack_windows.h"

// The socket headers (in net_stack_sockets.h) must come before windows.h.
#include <mswsock.h>
#include <windows.h>

#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "rtl/conversions.h"
#include "transport/net_exceptions.h"

namespace lumora::net {
namespace {

// Started by the first stack, cleaned up once when the process ends.
struct SocketLibrary {
  bool started = false;
  ~SocketLibrary() {
    if (started) ::WSACleanup();
  }
} socket_library;

std::unique_ptr<TNetStack> NewWindowsStack() {
  return std::make_unique<TNetStackWindows>();
}
std::unique_ptr<TNetSocketList> NewWindowsSocketList() {
  return std::make_unique<TNetSocketArray>();
}

// Loads a list into a set; a missing list is an empty set (null for the library).
fd_set* LoadSet(TNetSocketList* list, fd_set& set) {
  if (!list) return nullptr;
  FD_ZERO(&set);
  for (int i = 0; i < list->Count(); ++i) set.fd_array[set.fd_count++] = SOCKET(list->Item(i));
  return &set;
}

// Refills a list with the handles the library left in its set, in the set's order.
void StoreSet(TNetSocketList* list, const fd_set& set) {
  if (!list) return;
  list->Clear();
  for (u_int i = 0; i < set.fd_count; ++i) list->Add(TSocket(set.fd_array[i]));
}

// Sends a whole file with the library's transmit-file call; 0 when it cannot.
int64_t TransmitWholeFile(TSocket socket, const std::string& fileName) {
  HANDLE file = ::CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  LARGE_INTEGER size{};
  const bool sent = ::GetFileSizeEx(file, &size) &&
                    ::TransmitFile(SOCKET(socket), file, 0, 0, nullptr, nullptr, 0);
  ::CloseHandle(file);
  return sent ? int64_t(size.QuadPart) : 0;
}

// Connects under way, and those a shutdown has asked to end. The library's blocking connect
// ignores a shutdown from another thread, which is how a timed connect gives up.
class ConnectsUnderWay {
 public:
  void Begin(TSocket socket) {
    std::lock_guard lock(mutex_);
    connecting_.insert(socket);
    broken_.erase(socket);
  }
  // True when a shutdown asked the connect to end.
  bool End(TSocket socket) {
    std::lock_guard lock(mutex_);
    connecting_.erase(socket);
    return broken_.erase(socket) > 0;
  }
  bool Broken(TSocket socket) {
    std::lock_guard lock(mutex_);
    return broken_.count(socket) > 0;
  }
  void Break(TSocket socket) {
    std::lock_guard lock(mutex_);
    if (connecting_.count(socket)) broken_.insert(socket);
  }

 private:
  std::mutex mutex_;
  std::set<TSocket> connecting_;
  std::set<TSocket> broken_;
} connects_under_way;

constexpr int kConnectSliceMs = 20;

// Waits for a non-blocking connect to end, in short slices so that a shutdown can break it.
// Returns 0 when connected, else the socket error number.
int FinishConnect(TSocket socket) {
  for (;;) {
    if (connects_under_way.Broken(socket)) return WSAEINTR;
    fd_set done;
    fd_set failed;
    FD_ZERO(&done);
    FD_ZERO(&failed);
    FD_SET(SOCKET(socket), &done);
    FD_SET(SOCKET(socket), &failed);
    timeval slice{0, kConnectSliceMs * 1000};
    const int ready = ::select(0, nullptr, &done, &failed, &slice);
    if (ready < 0) return ::WSAGetLastError();
    if (ready == 0) continue;
    if (FD_ISSET(SOCKET(socket), &done)) return 0;
    int error = 0;
    int length = sizeof error;
    ::getsockopt(SOCKET(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
    return error != 0 ? error : WSAECONNREFUSED;
  }
}

void SetBlocking(TSocket socket, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  ::ioctlsocket(SOCKET(socket), FIONBIO, &nonBlocking);
}

// Installs the whole-file send when the socket stack's unit is loaded.
const bool kServeFileInstalled = [] {
  ServeFileHandler = TransmitWholeFile;
  return true;
}();

}  // namespace

TNetStackFactory StackClass = NewWindowsStack;
TNetSocketListFactory SocketListClass = NewWindowsSocketList;

void TNetStackSockets::RememberSystemFailure() {
  RememberSocketError(::WSAGetLastError());
}

// The library's look-up failures are socket error numbers already.
int TNetStackSockets::ResolverFailure(int result) {
  return result;
}

TNetStackWindows::TNetStackWindows() {
  // Stacks are created under the process-wide stack lock, so the flag needs none of its own.
  if (socket_library.started) return;
  WSADATA data{};
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    throw ENetStackInitializationFailed("Winsock Initialization Error.");
  }
  socket_library.started = true;
}

TSocket TNetStackWindows::AcceptSocket(TSocket listening, std::string& ip, int& port) {
  sockaddr_in address{};
  int length = sizeof address;
  const SOCKET result = ::accept(SOCKET(listening), reinterpret_cast<sockaddr*>(&address), &length);
  if (result == INVALID_SOCKET) {
    RememberSystemFailure();
    return kInvalidSocket;
  }
  ip = DottedText(address.sin_addr);
  port = ntohs(address.sin_port);
  return TSocket(result);
}

int TNetStackWindows::BindSocket(TSocket socket, int family, const std::string& ip, int port) {
  sockaddr_in address = SocketAddress(family, ip, port);
  const int result = ::bind(SOCKET(socket), reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (result != 0) RememberSystemFailure();
  return result;
}

int TNetStackWindows::ReleaseSocket(TSocket socket) {
  const int result = ::closesocket(SOCKET(socket));
  if (result != 0) RememberSystemFailure();
  return result;
}

int TNetStackWindows::ConnectSocket(TSocket socket, int family, const std::string& ip, int port) {
  sockaddr_in address = SocketAddress(family, ip, port);
  connects_under_way.Begin(socket);
  SetBlocking(socket, false);
  int error = 0;
  if (::connect(SOCKET(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK) error = FinishConnect(socket);
  }
  SetBlocking(socket, true);
  if (connects_under_way.End(socket) && error == 0) error = WSAEINTR;
  if (error == 0) return 0;
  RememberSocketError(error);
  return -1;
}

int TNetStackWindows::ListenSocket(TSocket socket, int backlog) {
  const int result = ::listen(SOCKET(socket), backlog);
  if (result != 0) RememberSystemFailure();
  return result;
}

int TNetStackWindows::ReceiveData(TSocket socket, void* buffer, int length, int flags) {
  const int result = ::recv(SOCKET(socket), static_cast<char*>(buffer), length, flags);
  if (result < 0) RememberSystemFailure();
  return result;
}

int TNetStackWindows::ReceiveDatagram(TSocket socket, void* buffer, int length, int flags,
                                      std::string& ip, int& port) {
  sockaddr_in address{};
  int addressLength = sizeof address;
  const int result = ::recvfrom(SOCKET(socket), static_cast<char*>(buffer), length, flags,
                                reinterpret_cast<sockaddr*>(&address), &addressLength);
  if (result < 0) {
    RememberSystemFailure();
    return -1;
  }
  ip = DottedText(address.sin_addr);
  port = ntohs(address.sin_port);
  return result;
}

int TNetStackWindows::SendData(TSocket socket, const void* buffer, int length, int flags) {
  const int result = ::send(SOCKET(socket), static_cast<const char*>(buffer), length, flags);
  if (result < 0) RememberSystemFailure();
  return result;
}

int TNetStackWindows::SendDatagram(TSocket socket, const void* buffer, int length, int flags,
                                   const std::string& ip, int port) {
  sockaddr_in address = SocketAddress(kAddressFamilyIPv4, ip, port);
  const int result = ::sendto(SOCKET(socket), static_cast<const char*>(buffer), length, flags,
                              reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (result < 0) RememberSystemFailure();
  return result;
}

int TNetStackWindows::ApplySocketOption(TSocket socket, int level, int option, const void* value,
                                        int length) {
  const int result =
      ::setsockopt(SOCKET(socket), level, option, static_cast<const char*>(value), length);
  if (result != 0) RememberSystemFailure();
  return result;
}

int TNetStackWindows::QuerySocketOption(TSocket socket, int level, int option, void* value,
                                        int& length) {
  const int result =
      ::getsockopt(SOCKET(socket), level, option, static_cast<char*>(value), &length);
  if (result != 0) RememberSystemFailure();
  return result;
}

TSocket TNetStackWindows::NewSocket(int family, int type, int protocol) {
  // Not inherited by child processes: a program started later must not keep a connection open.
  const SOCKET result = ::WSASocketW(family, type, protocol, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (result == INVALID_SOCKET) {
    RememberSystemFailure();
    return kInvalidSocket;
  }
  return TSocket(result);
}

int TNetStackWindows::ShutdownSocket(TSocket socket, int how) {
  connects_under_way.Break(socket);
  const int result = ::shutdown(SOCKET(socket), how);
  if (result != 0) RememberSystemFailure();
  return result;
}

int TNetStackWindows::SelectSockets(TNetSocketList* read, TNetSocketList* write,
                                    TNetSocketList* error, int timeout) {
  if (timeout < 0 && timeout != kNoTimeLimit) {
    RememberSocketError(WSAEINVAL);  // a negative time other than "no limit" is invalid
    return -1;
  }
  fd_set sets[3];
  fd_set* readSet = LoadSet(read, sets[0]);
  fd_set* writeSet = LoadSet(write, sets[1]);
  fd_set* errorSet = LoadSet(error, sets[2]);
  timeval wait{timeout / 1000, (timeout % 1000) * 1000};
  const int result =
      ::select(0, readSet, writeSet, errorSet, timeout == kNoTimeLimit ? nullptr : &wait);
  if (result < 0) {
    RememberSystemFailure();
    for (TNetSocketList* list : {read, write, error}) {
      if (list) list->Clear();
    }
    return result;
  }
  StoreSet(read, sets[0]);
  StoreSet(write, sets[1]);
  StoreSet(error, sets[2]);
  return result;
}

int TNetStackWindows::ServicePortByName(const std::string& serviceName) {
  // The library keeps the entry in storage of the calling thread's own.
  if (const servent* found = ::getservbyname(serviceName.c_str(), nullptr)) {
    return ntohs(uint16_t(found->s_port));
  }
  if (std::optional<int32_t> port = rtl::TryStrToInt(serviceName)) return *port;
  throw ENetInvalidServiceName(rtl::Format("%s is not a valid service.", serviceName.c_str()));
}

std::unique_ptr<rtl::TStringList> TNetStackWindows::ServiceNamesByPort(int port) {
  auto names = std::make_unique<rtl::TStringList>();
  if (const servent* found = ::getservbyport(htons(uint16_t(port)), nullptr)) {
    names->Add(found->s_name);
    for (char** alias = found->s_aliases; alias && *alias; ++alias) names->Add(*alias);
  }
  return names;
}

}  // namespace lumora::net
