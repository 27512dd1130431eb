#include "transport/socks_info.h"

namespace lumora::net {

void TNetSocksInfo::Assign(const TNetSocksInfo& source) {
  Authentication = source.Authentication;
  Host = source.Host;
  Password = source.Password;
  Port = source.Port;
  Username = source.Username;
  Version = source.Version;
}

// The proxy exchanges are not built yet: with a version set, the handler is connected to the
// proxy and nothing is negotiated.
void TNetSocksInfo::NegotiateTunnel(const std::string& host, int port) {}

}  // namespace lumora::net
