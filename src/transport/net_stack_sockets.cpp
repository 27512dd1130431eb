/*
 * Implements what both socket stacks share: name look-ups through getaddrinfo and getnameinfo,
 * byte-order conversion, building socket addresses and keeping the thread's last socket error. The
 * per-system hooks RememberSystemFailure and ResolverFailure turn a failure into a socket error
 * number. That number is stored thread-locally before RaiseIfSocketError(-1) picks it up and
 * raises.
 */
#include "transport/net_stack_sockets.h"

#include <cstring>

#include "rtl/conversions.h"

namespace lumora::net {
namespace {

// The failure of the calling thread's last socket call, taken at once: any later system call
// on the thread may overwrite the system's own last-error value.
thread_local int last_socket_error = 0;

}  // namespace

void TNetStackSockets::RememberSocketError(int socketError) {
  last_socket_error = socketError;
}

int TNetStackSockets::LastSocketError() {
  return last_socket_error;
}

std::string TNetStackSockets::DottedText(const in_addr& address) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&address.s_addr);
  return rtl::Format("%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
}

sockaddr_in TNetStackSockets::SocketAddress(int family, const std::string& ip, int port) {
  sockaddr_in address{};
  address.sin_family = decltype(address.sin_family)(family);
  address.sin_port = htons(uint16_t(port));
  // An empty ip leaves the address zero, the any-address, which lets a bind cover every local
  // interface.
  if (!ip.empty()) {
    TNetIPv4Address bytes = ParseAddress(ip);
    std::memcpy(&address.sin_addr, bytes.data(), 4);
  }
  return address;
}

std::vector<std::string> TNetStackSockets::LookUpAddresses(const std::string& hostName) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // SOCK_STREAM keeps getaddrinfo from returning each address once per socket type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(hostName.c_str(), nullptr, &hints, &found);
  std::vector<std::string> addresses;
  if (result != 0) {
    RememberSocketError(ResolverFailure(result));
    // found is not set on failure, so there is nothing to free.
    return addresses;
  }
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    addresses.push_back(DottedText(reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr));
  }
  ::freeaddrinfo(found);
  return addresses;
}

void TNetStackSockets::FillLocalAddresses() {
  if (!local_addresses_) local_addresses_ = std::make_unique<rtl::TStringList>();
  // The list is emptied before the look-up, so a failure that raises leaves it empty rather than
  // stale.
  local_addresses_->Clear();
  std::vector<std::string> addresses = LookUpAddresses(LocalHostName());
  if (addresses.empty()) RaiseIfSocketError(-1);
  for (std::string& address : addresses) local_addresses_->Add(std::move(address));
}

std::string TNetStackSockets::HostAddressByName(const std::string& hostName) {
  std::vector<std::string> addresses = LookUpAddresses(hostName);
  // With no ignored errors, RaiseIfSocketError(-1) always raises here, so front is reached only
  // when an address was found.
  if (addresses.empty()) RaiseIfSocketError(-1);
  return addresses.front();
}

std::string TNetStackSockets::LocalHostName() {
  char name[250] = {};
  // One byte is held back so the zero-filled buffer stays terminated even if the name is cut
  // short.
  if (::gethostname(name, sizeof name - 1) != 0) {
    RememberSystemFailure();
    RaiseIfSocketError(-1);
  }
  return std::string(name, strnlen(name, sizeof name));
}

std::string TNetStackSockets::HostNameByAddress(const std::string& ip) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::inet_addr(ip.c_str());
  char host[NI_MAXHOST];
  const int result = ::getnameinfo(reinterpret_cast<sockaddr*>(&address), sizeof address, host,
                                   sizeof host, nullptr, 0, NI_NAMEREQD);
  if (result != 0) {
    RememberSocketError(ResolverFailure(result));
    RaiseIfSocketError(-1);
  }
  return host;
}

uint16_t TNetStackSockets::HostToNetShort(uint16_t value) {
  return htons(value);
}
uint16_t TNetStackSockets::NetToHostShort(uint16_t value) {
  return ntohs(value);
}
uint32_t TNetStackSockets::HostToNetLong(uint32_t value) {
  return htonl(value);
}
uint32_t TNetStackSockets::NetToHostLong(uint32_t value) {
  return ntohl(value);
}

void TNetStackSockets::PeerAddressOf(TSocket socket, int& family, std::string& ip, int& port) {
  AddressOf(socket, true, family, ip, port);
}

void TNetStackSockets::LocalAddressOf(TSocket socket, int& family, std::string& ip, int& port) {
  AddressOf(socket, false, family, ip, port);
}

void TNetStackSockets::AddressOf(TSocket socket, bool peer, int& family, std::string& ip,
                                 int& port) {
  sockaddr_in address{};
  SocketAddressLength length = sizeof address;
  auto* name = reinterpret_cast<sockaddr*>(&address);
  const int result = peer ? ::getpeername(NativeSocket(socket), name, &length)
                          : ::getsockname(NativeSocket(socket), name, &length);
  // The error is recorded before RaiseIfSocketError, which raises for -1 and returns for 0.
  if (result != 0) RememberSystemFailure();
  RaiseIfSocketError(result);
  family = address.sin_family;
  ip = DottedText(address.sin_addr);
  port = ntohs(address.sin_port);
}

}  // namespace lumora::net
