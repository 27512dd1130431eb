// The pieces of an encrypted session over the system's SSL library: the options a handler is
// configured with, the library context made from them, one session over a connected socket,
// its cipher, and the certificates handed to the verify event.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <string>

#include "transport/net_stack.h"
#include "transport/ssl_library.h"

namespace lumora::net {

enum TNetSSLVersion : int { sslvSSLv2, sslvSSLv23, sslvSSLv3, sslvTLSv1 };
enum TNetSSLMode : int { sslmUnassigned, sslmClient, sslmServer, sslmBoth };
enum TNetSSLVerifyMode { sslvrfPeer, sslvrfFailIfNoPeerCert, sslvrfClientOnce };
using TNetSSLVerifyModeSet = std::set<TNetSSLVerifyMode>;

class TNetX509;

// What a session reports to, and asks of, the handler it serves: the client handler, or the
// server handler for every accepted connection.
class TNetSSLOwner {
 public:
  virtual ~TNetSSLOwner() = default;
  virtual void DoStatusInfo(const std::string& message) = 0;
  virtual void DoGetPassword(std::string& password) = 0;
  virtual bool DoVerifyPeer(TNetX509* certificate) = 0;
  virtual bool HasStatusInfo() const = 0;
  virtual bool HasVerifyPeer() const = 0;
};

class TNetSSLOptions {
 public:
  std::string RootCertFile;
  std::string CertFile;
  std::string KeyFile;
  TNetSSLVersion Method = sslvSSLv2;
  TNetSSLMode Mode = sslmUnassigned;
  TNetSSLVerifyModeSet VerifyMode;
  int VerifyDepth = 0;
  std::string VerifyDirs;  // carried into the context, not used by the library calls
  std::string CipherList;

  void Assign(const TNetSSLOptions& source) { *this = source; }
};

// A certificate of the library (not owned) with its subject and issuer in one-line form.
class TNetX509 {
 public:
  TNetX509(const TSSLLibrary& library, X509* certificate);
  X509* Certificate() const { return certificate_; }
  std::string Subject() const;
  std::string Issuer() const;

 private:
  std::string OneLine(X509_NAME* name) const;
  const TSSLLibrary& library_;
  X509* certificate_;
};

class TNetSSLContext {
 public:
  explicit TNetSSLContext(TNetSSLOwner* owner);
  ~TNetSSLContext();
  TNetSSLContext(const TNetSSLContext&) = delete;
  TNetSSLContext& operator=(const TNetSSLContext&) = delete;

  // Copies the settings of options into this context.
  void TakeOptions(const TNetSSLOptions& options);
  // Loads the libraries when needed and makes the library context for a client or a server.
  void Initialize(bool server);

  SSL_CTX* Handle() const { return context_; }
  TNetSSLOwner* Owner() const { return owner_; }
  const TSSLLibrary& Library() const { return *library_; }

  TNetSSLVersion Method = sslvSSLv2;
  TNetSSLMode Mode = sslmUnassigned;
  std::string RootCertFile;
  std::string CertFile;
  std::string KeyFile;
  int VerifyDepth = 0;
  TNetSSLVerifyModeSet VerifyMode;
  std::string VerifyDirs;
  std::string CipherList;
  bool VerifyOn = false;
  bool StatusInfoOn = false;
  uint32_t SessionIdContext = 1;

 private:
  const SSL_METHOD* ChooseMethod() const;
  void LoadFiles();
  void ApplyVerifyMode();

  TNetSSLOwner* owner_;
  const TSSLLibrary* library_ = nullptr;
  SSL_CTX* context_ = nullptr;
};

class TNetSSLSocket;
int TransportRead(BIO* bio, char* buffer, int length);
int TransportWrite(BIO* bio, const char* buffer, int length);

// The connection a session's records travel over, as plain-socket reads and writes: bytes
// moved, 0 when the peer has closed, -1 with the socket error kept by the stack. They are
// called from inside the library; what they raise is raised again once the library returns.
class TNetSSLTransport {
 public:
  virtual ~TNetSSLTransport() = default;
  virtual int ReceiveRecords(void* buffer, int length) = 0;
  virtual int SendRecords(const void* buffer, int length) = 0;
};

// The cipher of a session's current connection.
class TNetSSLCipher {
 public:
  explicit TNetSSLCipher(TNetSSLSocket& socket) : socket_(socket) {}
  std::string Name() const;
  std::string Description() const;
  int Bits() const;
  std::string Version() const;

 private:
  const SSL_CIPHER* Current() const;
  TNetSSLSocket& socket_;
};

// One session over a connected socket. Freeing it shuts the session down.
class TNetSSLSocket {
 public:
  TNetSSLSocket(TNetSSLOwner* owner, TNetSSLContext& context, TNetSSLTransport& transport);
  ~TNetSSLSocket();
  TNetSSLSocket(const TNetSSLSocket&) = delete;
  TNetSSLSocket& operator=(const TNetSSLSocket&) = delete;

  // Client handshake. hostName goes out as the server name (unless it is an address) and,
  // when the peer's certificate is verified, must be the name the certificate is for.
  void Connect(const std::string& hostName);
  // Server handshake.
  void Accept();

  // Encrypted read and write. The library's call is repeated while it asks for that; when it
  // wants input, waitReadable() is called first (it raises when its time-out passes).
  // Results as for a plain socket: bytes moved, 0 once the peer has closed the session, -1
  // with the socket's error; a failure of the library itself raises ENetOpenSSLError.
  template <typename WaitReadable>
  int Receive(void* buffer, int length, WaitReadable waitReadable);
  template <typename WaitReadable>
  int Send(const void* buffer, int length, WaitReadable waitReadable);
  // Whether bytes can be read without waiting for the socket (decrypted already, or received
  // ahead and not yet decrypted).
  bool HasPending() const;
  // Whether the session ended because the socket ended under it, without the peer's closing
  // alert: a cut made by anyone on the way looks just the same.
  bool ClosedWithoutAlert() const { return closedWithoutAlert_; }

  TNetSSLCipher& Cipher();
  std::string CipherStatusText();
  SSL* Handle() const { return session_; }
  TNetSSLOwner* Owner() const { return owner_; }
  TNetSSLContext& Context() const { return context_; }
  const TSSLLibrary& Library() const { return context_.Library(); }

 private:
  // Creates the session on socket; raises the given exception when the library made none.
  template <typename E>
  void Begin(const char* failure);
  // Raises what the transport raised during the library's last call.
  void RaiseTransportFailure();

  friend int TransportRead(BIO* bio, char* buffer, int length);
  friend int TransportWrite(BIO* bio, const char* buffer, int length);
  // What the library wants after a read or write that returned result: nothing more (outcome
  // then holds the plain-socket result), or the call again once input (or room) is there.
  enum class TRetry { kNone, kRead, kWrite };
  TRetry RetryFor(int result, int& outcome, const char* action);
  // Why the handshake failed, for the message.
  std::string FailureReason();

  TNetSSLOwner* owner_;
  TNetSSLContext& context_;
  TNetSSLTransport& transport_;
  std::exception_ptr transportFailure_;
  bool transportEnded_ = false;  // a read of the socket met its end
  bool closedWithoutAlert_ = false;
  SSL* session_ = nullptr;
  std::unique_ptr<TNetSSLCipher> cipher_;
};

template <typename WaitReadable>
int TNetSSLSocket::Receive(void* buffer, int length, WaitReadable waitReadable) {
  for (;;) {
    int outcome = Library().SSL_read(session_, buffer, length);
    RaiseTransportFailure();
    const TRetry retry = RetryFor(outcome, outcome, "reading");
    if (retry == TRetry::kNone) return outcome;
    if (retry == TRetry::kRead) waitReadable();
  }
}

template <typename WaitReadable>
int TNetSSLSocket::Send(const void* buffer, int length, WaitReadable waitReadable) {
  for (;;) {
    int outcome = Library().SSL_write(session_, buffer, length);
    RaiseTransportFailure();
    const TRetry retry = RetryFor(outcome, outcome, "writing");
    if (retry == TRetry::kNone) return outcome;
    if (retry == TRetry::kRead) waitReadable();
  }
}

}  // namespace lumora::net
