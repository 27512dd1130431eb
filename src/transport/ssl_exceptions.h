// The exceptions of the encrypted transport.
#pragma once

#include "transport/net_exceptions.h"

namespace lumora::net {

// Root of every exception in this set. The session's reads and writes raise it directly when the
// library itself fails.
class ENetOpenSSLError : public ENetException {
 public:
  using ENetException::ENetException;
};

// Groups the failures to load the library or a certificate or key file, so one handler can catch
// every loading failure.
class ENetOpenSSLLoadError : public ENetOpenSSLError {
 public:
  using ENetOpenSSLError::ENetOpenSSLError;
};
class ENetOSSLCouldNotLoadSSLLibrary : public ENetOpenSSLLoadError {
 public:
  using ENetOpenSSLLoadError::ENetOpenSSLLoadError;
};
class ENetOSSLLoadingRootCertError : public ENetOpenSSLLoadError {
 public:
  using ENetOpenSSLLoadError::ENetOpenSSLLoadError;
};
class ENetOSSLLoadingCertError : public ENetOpenSSLLoadError {
 public:
  using ENetOpenSSLLoadError::ENetOpenSSLLoadError;
};
// Also raised when the key does not match the loaded certificate.
class ENetOSSLLoadingKeyError : public ENetOpenSSLLoadError {
 public:
  using ENetOpenSSLLoadError::ENetOpenSSLLoadError;
};

class ENetOSSLModeNotSet : public ENetOpenSSLError {
 public:
  using ENetOpenSSLError::ENetOpenSSLError;
};
class ENetOSSLGetMethodError : public ENetOpenSSLError {
 public:
  using ENetOpenSSLError::ENetOpenSSLError;
};
class ENetOSSLCreatingContextError : public ENetOpenSSLError {
 public:
  using ENetOpenSSLError::ENetOpenSSLError;
};
class ENetOSSLSettingCipherError : public ENetOpenSSLError {
 public:
  using ENetOpenSSLError::ENetOpenSSLError;
};
// Raised when the socket cannot be bound to its session, the binding the callbacks need to find
// it.
class ENetOSSLDataBindingError : public ENetOpenSSLError {
 public:
  using ENetOpenSSLError::ENetOpenSSLError;
};
class ENetOSSLAcceptError : public ENetOpenSSLError {
 public:
  using ENetOpenSSLError::ENetOpenSSLError;
};
class ENetOSSLConnectError : public ENetOpenSSLError {
 public:
  using ENetOpenSSLError::ENetOpenSSLError;
};

}  // namespace lumora::net
