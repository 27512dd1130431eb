#include "transport/system_tls.h"

namespace lumora::net {

// The SSL libraries are the only TLS here.
std::unique_ptr<TNetSystemTLSSession> MakeSystemTLSSession(const TNetSSLOptions&, TNetSSLOwner&,
                                                           TNetSSLTransport&) {
  return nullptr;
}

}  // namespace lumora::net
