// What the socket stacks share: the calls that look the same over BSD sockets and Winsock 2
// (name look-ups, byte order, socket addresses) and the calling thread's last socket error.
// Each system's stack derives from it and supplies the rest, with the two failure hooks below.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "transport/net_stack.h"
#include "transport/socket_api.h"

namespace lumora::net {

class TNetStackSockets : public TNetStack {
 public:
  void FillLocalAddresses() override;
  std::string HostAddressByName(const std::string& hostName) override;
  std::string LocalHostName() override;
  std::string HostNameByAddress(const std::string& ip) override;
  uint16_t HostToNetShort(uint16_t value) override;
  uint16_t NetToHostShort(uint16_t value) override;
  uint32_t HostToNetLong(uint32_t value) override;
  uint32_t NetToHostLong(uint32_t value) override;
  int LastSocketError() override;
  void PeerAddressOf(TSocket socket, int& family, std::string& ip, int& port) override;
  void LocalAddressOf(TSocket socket, int& family, std::string& ip, int& port) override;

 protected:
  // Records the system's last socket failure as the calling thread's socket error number.
  // Each system's stack defines it.
  static void RememberSystemFailure();
  // The socket error number for a failed getaddrinfo / getnameinfo result. Each system's stack
  // defines it.
  static int ResolverFailure(int result);

  static void RememberSocketError(int socketError);
  static std::string DottedText(const in_addr& address);
  sockaddr_in SocketAddress(int family, const std::string& ip, int port);

 private:
  // The IPv4 addresses of hostName as dotted text, in the resolver's order; none, with the
  // socket error recorded, on failure.
  static std::vector<std::string> LookUpAddresses(const std::string& hostName);
  // The address of the peer (peer) or of this end of socket.
  void AddressOf(TSocket socket, bool peer, int& family, std::string& ip, int& port);
};

}  // namespace lumora::net
