// The exception tree of the transport: every network failure is an ENetException.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lumora::net {

class ENetException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Errors that mark an expected end rather than a fault (an orderly close by the peer).
class ENetSilentException : public ENetException {
 public:
  using ENetException::ENetException;
};

// ---- socket stack -------------------------------------------------------------------------

// A failed socket call; LastError holds the socket error number (10054, 11001, ...).
class ENetSocketError : public ENetException {
 public:
  ENetSocketError(int32_t lastError, const std::string& message)
      : ENetException(message), lastError_(lastError) {}
  int32_t LastError() const { return lastError_; }

 private:
  int32_t lastError_;
};

class ENetInvalidSocket : public ENetException {
 public:
  using ENetException::ENetException;
};
class ENetStackError : public ENetException {
 public:
  using ENetException::ENetException;
};
class ENetStackInitializationFailed : public ENetStackError {
 public:
  using ENetStackError::ENetStackError;
};
class ENetStackSetSizeExceeded : public ENetStackError {
 public:
  using ENetStackError::ENetStackError;
};
class ENetInvalidServiceName : public ENetException {
 public:
  using ENetException::ENetException;
};

// A reply of a line protocol whose code was not accepted; ReplyErrorCode is that code.
class ENetProtocolReplyError : public ENetException {
 public:
  ENetProtocolReplyError(int32_t replyErrorCode, const std::string& message)
      : ENetException(message), replyErrorCode_(replyErrorCode) {}
  int32_t ReplyErrorCode() const { return replyErrorCode_; }

 private:
  int32_t replyErrorCode_;
};

// The protocol-reply error of connections that run over the encrypted handler.
class ENetSSLProtocolReplyError : public ENetProtocolReplyError {
 public:
  using ENetProtocolReplyError::ENetProtocolReplyError;
};

// ---- socket handle and I/O handler --------------------------------------------------------

class ENetSocketHandleError : public ENetException {
 public:
  using ENetException::ENetException;
};
class ENetCouldNotBindSocket : public ENetSocketHandleError {
 public:
  using ENetSocketHandleError::ENetSocketHandleError;
};
class ENetInvalidPortRange : public ENetSocketHandleError {
 public:
  using ENetSocketHandleError::ENetSocketHandleError;
};
class ENetCanNotBindPortInRange : public ENetSocketHandleError {
 public:
  using ENetSocketHandleError::ENetSocketHandleError;
};
class ENetClosedSocket : public ENetException {
 public:
  using ENetException::ENetException;
};
class ENetConnectTimeout : public ENetException {
 public:
  using ENetException::ENetException;
};
// A connect that failed; LastError holds the socket error number of the failure, or 0 when the
// failure was not a socket error.
class ENetConnectException : public ENetException {
 public:
  explicit ENetConnectException(const std::string& message, int32_t lastError = 0)
      : ENetException(message), lastError_(lastError) {}
  int32_t LastError() const { return lastError_; }

 private:
  int32_t lastError_;
};

// ---- TCP connection -----------------------------------------------------------------------

class ENetConnClosedGracefully : public ENetSilentException {
 public:
  using ENetSilentException::ENetSilentException;
};
class ENetTCPConnectionError : public ENetException {
 public:
  using ENetException::ENetException;
};
class ENetNotEnoughDataInBuffer : public ENetTCPConnectionError {
 public:
  using ENetTCPConnectionError::ENetTCPConnectionError;
};
class ENetIOHandlerPropInvalid : public ENetTCPConnectionError {
 public:
  using ENetTCPConnectionError::ENetTCPConnectionError;
};
class ENetNoDataToRead : public ENetTCPConnectionError {
 public:
  using ENetTCPConnectionError::ENetTCPConnectionError;
};
class ENetNotConnected : public ENetTCPConnectionError {
 public:
  using ENetTCPConnectionError::ENetTCPConnectionError;
};
class ENetFileNotFound : public ENetTCPConnectionError {
 public:
  using ENetTCPConnectionError::ENetTCPConnectionError;
};
class ENetReadTimeout : public ENetException {
 public:
  using ENetException::ENetException;
};
class ENetReadLnMaxLineLengthExceeded : public ENetException {
 public:
  using ENetException::ENetException;
};
class ENetAlreadyConnected : public ENetException {
 public:
  using ENetException::ENetException;
};

}  // namespace lumora::net
