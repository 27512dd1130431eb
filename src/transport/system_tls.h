// An encrypted client session over the operating system's own TLS service, for systems that
// keep one patched for every program (Windows). The SSL handler runs its connection over such a
// session when the SSL libraries cannot be loaded.
#pragma once

#include <memory>
#include <string>

#include "transport/ssl_context.h"

namespace lumora::net {

class TNetSystemTLSSession {
 public:
  virtual ~TNetSystemTLSSession() = default;

  // Client handshake with hostName as the server name (unless it is an address); with
  // sslvrfPeer in the options, the server's certificate chain is then checked against the
  // system's authorities (and those of RootCertFile) and hostName. Raises
  // ENetOSSLConnectError "Error connecting with SSL." with the reason on failure.
  virtual void Connect(const std::string& hostName) = 0;
  // Results as for a plain socket: bytes moved, 0 once the peer has closed the session, -1
  // with the socket's error; a failure of the session itself raises ENetOpenSSLError.
  virtual int Receive(void* buffer, int length) = 0;
  virtual int Send(const void* buffer, int length) = 0;
  // Whether bytes can be read without waiting for the socket (decrypted already, or received
  // ahead and not yet decrypted).
  virtual bool HasPending() const = 0;
  // Whether the session ended because the socket ended under it, without the server's closing
  // alert: a cut made by anyone on the way looks just the same.
  virtual bool ClosedWithoutAlert() const = 0;
};

// A session over transport, configured by options and reporting to owner; null when the
// system has no TLS service of its own. Raises ENetOSSLLoadingRootCertError when RootCertFile
// holds no certificate, and refuses what it cannot do: a client certificate, and a verifying
// owner with a verify-peer event (the event takes the SSL libraries' certificates).
std::unique_ptr<TNetSystemTLSSession> MakeSystemTLSSession(const TNetSSLOptions& options,
                                                           TNetSSLOwner& owner,
                                                           TNetSSLTransport& transport);

}  // namespace lumora::net
