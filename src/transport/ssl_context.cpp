/*
 * Builds an SSL library context from configured options, then runs sessions over it whose records
 * pass through the handler's transport rather than the raw descriptor. A TNetSSLContext gets its
 * fields from TakeOptions and its library context from Initialize. A TNetSSLSocket then creates
 * its session in Connect or Accept, binding itself to the session and to a custom BIO so the C
 * callbacks below can find it. The transport hooks catch any exception and return -1, and the
 * socket raises it again once the library call has returned. The verify, status and password
 * callbacks pass their work to the owner.
 */
#include "transport/ssl_context.h"

#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "rtl/conversions.h"
#include "transport/ssl_exceptions.h"

namespace lumora::net {
namespace {

// The default list keeps its long-standing text, with what must never be chosen struck off at
// the end: suites without authentication or encryption, and those that exchange the key by
// static RSA without an AEAD cipher. The library's security level strikes the weak ones.
constexpr const char* kDefaultCipherList =
    "ALL:!ADH:RC4+RSA:+HIGH:+MEDIUM:+LOW:+SSLv2:+EXP"
    ":!aNULL:!eNULL:!kRSA+SHA1:!kRSA+SHA256:!kRSA+SHA384";
// Slot in the session's application data that holds its TNetSSLSocket; Begin stores it there and
// SocketOfSession reads it back inside the callbacks.
constexpr int kApplicationDataIndex = 0;
constexpr int kCipherDescriptionSize = 1024;
// Default read buffer given to each session: 65536 bytes, room for read-ahead to gather several
// records in one receive.
constexpr size_t kReadBufferSize = 64 * 1024;

// One lock per callback: the library may call them on any thread that drives a session.
std::mutex password_lock;
std::mutex status_info_lock;
std::mutex verify_lock;

// Gives null when no socket is bound to the session; the callbacks then return without asking any
// owner.
TNetSSLSocket* SocketOfSession(const TSSLLibrary& library, const SSL* session) {
  return static_cast<TNetSSLSocket*>(library.SSL_get_ex_data(session, kApplicationDataIndex));
}

// The context set in Initialize arrives as userData. No context, a non-positive size or an
// exception from the owner all give 0, which the library takes as no password.
extern "C" int PasswordCallback(char* buffer, int size, int, void* userData) {
  std::lock_guard lock(password_lock);
  auto* context = static_cast<TNetSSLContext*>(userData);
  if (!context || size <= 0) return 0;
  std::string password;
  try {
    context->Owner()->DoGetPassword(password);
  } catch (...) {
    return 0;
  }
  // The copy is cut to leave room for the terminator: a size of 8 and a nine-character password
  // give length 7, with the terminator at index 7.
  const int length = std::min(int(password.size()), size - 1);
  std::memcpy(buffer, password.data(), size_t(length));
  buffer[length] = '\0';
  return length;
}

// Every exception is swallowed because it must not unwind through the library's C frames; a
// session without a bound socket reports nothing.
extern "C" void StatusInfoCallback(const SSL* session, int, int) {
  std::lock_guard lock(status_info_lock);
  try {
    const TSSLLibrary& library = LoadSSLLibrary();
    TNetSSLSocket* socket = SocketOfSession(library, session);
    if (!socket) return;
    socket->Owner()->DoStatusInfo(
        rtl::Format("SSL status: \"%s\"", library.SSL_state_string_long(session)));
  } catch (...) {
  }
}

// The owner's DoVerifyPeer runs for each certificate the library shows, even one it already
// rejected, but its answer counts only when preverified is positive. With VerifyDepth 2, a
// certificate at depth 3 that passed the library's checks is still refused as too long a chain.
extern "C" int VerifyCallback(int preverified, X509_STORE_CTX* store) {
  std::lock_guard lock(verify_lock);
  try {
    const TSSLLibrary& library = LoadSSLLibrary();
    TNetX509 certificate(library, library.X509_STORE_CTX_get_current_cert(store));
    auto* session = static_cast<SSL*>(
        library.X509_STORE_CTX_get_ex_data(store, library.SSL_get_ex_data_X509_STORE_CTX_idx()));
    // A store not tied to a session keeps the library's own verdict.
    if (!session) return preverified;
    TNetSSLSocket* socket = SocketOfSession(library, session);
    if (!socket) return preverified;
    const int depth = library.X509_STORE_CTX_get_error_depth(store);
    const bool accepted = socket->Owner()->DoVerifyPeer(&certificate);
    if (preverified < 1) return 0;
    // A refusal of ours would otherwise leave the store saying all is well, and the failed
    // handshake without a reason.
    if (depth > socket->Context().VerifyDepth) {
      library.X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_CHAIN_TOO_LONG);
      return 0;
    }
    if (!accepted) {
      library.X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
      return 0;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

// Flush succeeds without doing anything, since writes go straight to the transport and leave
// nothing buffered; every other control command gets 0.
extern "C" long TransportControl(BIO*, int command, long, void*) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

extern "C" int TransportReadHook(BIO* bio, char* buffer, int length) {
  return TransportRead(bio, buffer, length);
}

extern "C" int TransportWriteHook(BIO* bio, const char* buffer, int length) {
  return TransportWrite(bio, buffer, length);
}

// Sessions read and write through their transport (the handler's socket calls, with their
// time-outs and error numbers) rather than on the descriptor behind the program's back.
BIO_METHOD* TransportMethod(const TSSLLibrary& library) {
  // Made once, on the first call, with the library given then. If creation fails the value stays
  // null for good, and every later Begin fails.
  static BIO_METHOD* const kMethod = [&] {
    BIO_METHOD* created = library.BIO_meth_new(BIO_TYPE_SOURCE_SINK, "lumora transport");
    if (!created) return created;
    library.BIO_meth_set_read(created, TransportReadHook);
    library.BIO_meth_set_write(created, TransportWriteHook);
    library.BIO_meth_set_ctrl(created, TransportControl);
    return created;
  }();
  return kMethod;
}

}  // namespace

// Runs inside the library's read, write or handshake. A zero read marks the socket's end for
// RetryFor. An exception is kept for RaiseTransportFailure and -1 is returned, because it must not
// cross the library's C frames.
int TransportRead(BIO* bio, char* buffer, int length) {
  auto* socket = static_cast<TNetSSLSocket*>(LoadSSLLibrary().BIO_get_data(bio));
  try {
    const int received = socket->transport_.ReceiveRecords(buffer, length);
    if (received == 0) socket->transportEnded_ = true;
    return received;
  } catch (...) {
    socket->transportFailure_ = std::current_exception();
    return -1;
  }
}

// Same scheme as TransportRead, without the end-of-socket mark.
int TransportWrite(BIO* bio, const char* buffer, int length) {
  auto* socket = static_cast<TNetSSLSocket*>(LoadSSLLibrary().BIO_get_data(bio));
  try {
    return socket->transport_.SendRecords(buffer, length);
  } catch (...) {
    socket->transportFailure_ = std::current_exception();
    return -1;
  }
}

// ---- certificate ---------------------------------------------------------------------------

TNetX509::TNetX509(const TSSLLibrary& library, X509* certificate)
    : library_(library), certificate_(certificate) {}

std::string TNetX509::Subject() const {
  return certificate_ ? OneLine(library_.X509_get_subject_name(certificate_)) : std::string();
}

std::string TNetX509::Issuer() const {
  return certificate_ ? OneLine(library_.X509_get_issuer_name(certificate_)) : std::string();
}

// A name longer than the 512-byte buffer comes back cut by the library; a failed call gives an
// empty string.
std::string TNetX509::OneLine(X509_NAME* name) const {
  char text[512];
  return library_.X509_NAME_oneline(name, text, sizeof text) ? text : "";
}

// ---- context -------------------------------------------------------------------------------

TNetSSLContext::TNetSSLContext(TNetSSLOwner* owner) : owner_(owner) {}

// A socket's destructor reaches the library through its context, so every TNetSSLSocket made on
// this context must be destroyed before it.
TNetSSLContext::~TNetSSLContext() {
  if (context_) library_->SSL_CTX_free(context_);
}

// Initialize reads these fields, so this call must come first. VerifyOn and StatusInfoOn reflect
// the owner's handlers at the moment of this call.
void TNetSSLContext::TakeOptions(const TNetSSLOptions& options) {
  Method = options.Method;
  Mode = options.Mode;
  RootCertFile = options.RootCertFile;
  CertFile = options.CertFile;
  KeyFile = options.KeyFile;
  VerifyDepth = options.VerifyDepth;
  VerifyMode = options.VerifyMode;
  VerifyDirs = options.VerifyDirs;
  CipherList = options.CipherList;
  VerifyOn = owner_->HasVerifyPeer();
  StatusInfoOn = owner_->HasStatusInfo();
}

const SSL_METHOD* TNetSSLContext::ChooseMethod() const {
  // Every version value maps onto the library's version-flexible method: it speaks the
  // current protocol versions and none of the retired ones.
  if (Method < sslvSSLv2 || Method > sslvTLSv1) {
    // Method only has its range checked: a value outside the four enumerators, as a cast integer
    // could give, is refused.
    throw ENetOSSLGetMethodError("Error geting SSL method.");
  }
  switch (Mode) {
    case sslmClient:
      return library_->TLS_client_method();
    case sslmServer:
      return library_->TLS_server_method();
    case sslmBoth:
      return library_->TLS_method();
    default:
      throw ENetOSSLModeNotSet("Mode has not been set.");
  }
}

void TNetSSLContext::Initialize(bool server) {
  library_ = &LoadSSLLibrary();
  if (context_) {
    library_->SSL_CTX_free(context_);
    context_ = nullptr;
  }
  // The mode chosen here stays assigned, so a later Initialize with the other role keeps the first
  // choice.
  if (Mode == sslmUnassigned) Mode = server ? sslmServer : sslmClient;
  context_ = library_->SSL_CTX_new(ChooseMethod());
  if (!context_) throw ENetOSSLCreatingContextError("Error creating SSL context.");

  // Never below TLS 1.2, whatever the library's own configuration allows (0 means its lowest).
  if (library_->SSL_CTX_ctrl(context_, SSL_CTRL_GET_MIN_PROTO_VERSION, 0, nullptr) <
      TLS1_2_VERSION) {
    // A minimum of 0 or TLS 1.0 is raised to TLS 1.2, while a higher configured minimum is left as
    // it is.
    library_->SSL_CTX_ctrl(context_, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
  }
  // Reading ahead takes several records from the socket per receive.
  library_->SSL_CTX_ctrl(context_, SSL_CTRL_SET_READ_AHEAD, 1, nullptr);
  // These entry points may be absent from the loaded library, so each is called only when present.
  if (library_->SSL_CTX_set_default_read_buffer_len) {
    library_->SSL_CTX_set_default_read_buffer_len(context_, kReadBufferSize);
  }
  // A peer that closes without the closing alert ends the stream as a plain socket would.
  if (library_->SSL_CTX_set_options) {
    library_->SSL_CTX_set_options(context_, SSL_OP_IGNORE_UNEXPECTED_EOF);
  }
  // The key file loaded in LoadFiles may need this callback, so it is set before LoadFiles.
  library_->SSL_CTX_set_default_passwd_cb(context_, PasswordCallback);
  library_->SSL_CTX_set_default_passwd_cb_userdata(context_, this);
  // System trust locations are set first, and RootCertFile then adds to them in LoadFiles.
  library_->SSL_CTX_set_default_verify_paths(context_);
  LoadFiles();
  if (StatusInfoOn) library_->SSL_CTX_set_info_callback(context_, StatusInfoCallback);
  // An empty CipherList means the default list; the library fails the call when the list selects
  // no suite.
  const std::string& cipherList = CipherList.empty() ? kDefaultCipherList : CipherList;
  if (library_->SSL_CTX_set_cipher_list(context_, cipherList.c_str()) <= 0) {
    throw ENetOSSLSettingCipherError("SetCipher failed.");
  }
  ApplyVerifyMode();
  // Set on servers only: a server that verifies client certificates needs a session id context for
  // the library to resume sessions.
  if (server) {
    library_->SSL_CTX_set_session_id_context(
        context_, reinterpret_cast<const unsigned char*>(&SessionIdContext),
        sizeof SessionIdContext);
  }
  // The names in RootCertFile are also sent to clients as acceptable issuers when a client
  // certificate is requested.
  if (!RootCertFile.empty()) {
    library_->SSL_CTX_set_client_CA_list(context_,
                                         library_->SSL_load_client_CA_file(RootCertFile.c_str()));
  }
}

// Each file is optional. The key is also checked against the loaded certificate, so a mismatch
// raises the key error just as an unreadable or locked key does.
void TNetSSLContext::LoadFiles() {
  if (!RootCertFile.empty() &&
      library_->SSL_CTX_load_verify_locations(context_, RootCertFile.c_str(), nullptr) <= 0) {
    throw ENetOSSLLoadingRootCertError("Could not load root certificate.");
  }
  if (!CertFile.empty() &&
      library_->SSL_CTX_use_certificate_file(context_, CertFile.c_str(), SSL_FILETYPE_PEM) <= 0) {
    throw ENetOSSLLoadingCertError("Could not load certificate.");
  }
  if (!KeyFile.empty() &&
      (library_->SSL_CTX_use_PrivateKey_file(context_, KeyFile.c_str(), SSL_FILETYPE_PEM) <= 0 ||
       library_->SSL_CTX_check_private_key(context_) <= 0)) {
    throw ENetOSSLLoadingKeyError("Could not load key, check password.");
  }
}

void TNetSSLContext::ApplyVerifyMode() {
  // An empty set leaves the library's default, under which peers are not verified.
  if (VerifyMode.empty()) return;
  int bits = 0;
  // For example, {sslvrfPeer, sslvrfFailIfNoPeerCert} gives SSL_VERIFY_PEER |
  // SSL_VERIFY_FAIL_IF_NO_PEER_CERT.
  if (VerifyMode.count(sslvrfPeer)) bits |= SSL_VERIFY_PEER;
  if (VerifyMode.count(sslvrfFailIfNoPeerCert)) bits |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
  if (VerifyMode.count(sslvrfClientOnce)) bits |= SSL_VERIFY_CLIENT_ONCE;
  // The callback is installed only when the owner had a verify handler at TakeOptions; otherwise
  // the library decides alone.
  library_->SSL_CTX_set_verify(context_, bits, VerifyOn ? VerifyCallback : nullptr);
  library_->SSL_CTX_set_verify_depth(context_, VerifyDepth);
}

// ---- cipher --------------------------------------------------------------------------------

const SSL_CIPHER* TNetSSLCipher::Current() const {
  return socket_.Library().SSL_get_current_cipher(socket_.Handle());
}

std::string TNetSSLCipher::Name() const {
  const SSL_CIPHER* cipher = Current();
  return cipher ? socket_.Library().SSL_CIPHER_get_name(cipher) : "";
}

// Empty when the session has no cipher yet, as before the handshake.
std::string TNetSSLCipher::Description() const {
  const SSL_CIPHER* cipher = Current();
  if (!cipher) return {};
  char text[kCipherDescriptionSize] = {};
  socket_.Library().SSL_CIPHER_description(cipher, text, sizeof text);
  return rtl::TrimRight(text);  // the library ends it with a line break
}

int TNetSSLCipher::Bits() const {
  const SSL_CIPHER* cipher = Current();
  int algorithmBits = 0;
  if (cipher) socket_.Library().SSL_CIPHER_get_bits(cipher, &algorithmBits);
  return algorithmBits;
}

std::string TNetSSLCipher::Version() const {
  const SSL_CIPHER* cipher = Current();
  return cipher ? socket_.Library().SSL_CIPHER_get_version(cipher) : "";
}

// ---- session -------------------------------------------------------------------------------

TNetSSLSocket::TNetSSLSocket(TNetSSLOwner* owner, TNetSSLContext& context,
                             TNetSSLTransport& transport)
    : owner_(owner), context_(context), transport_(transport) {}

// Sends the closing alert where it can, then frees the session together with its transport BIO.
// Errors queued by the shutdown are cleared so they do not turn up in a later failure text on this
// thread.
TNetSSLSocket::~TNetSSLSocket() {
  if (!session_) return;
  const TSSLLibrary& library = Library();
  library.SSL_shutdown(session_);
  library.SSL_free(session_);
  library.ERR_clear_error();
}

template <typename E>
void TNetSSLSocket::Begin(const char* failure) {
  const TSSLLibrary& library = Library();
  // Without a session every later read and write would fail; say so now.
  session_ = library.SSL_new(context_.Handle());
  // Once made, the session stays in session_ even when a later step throws, and the destructor
  // frees it.
  if (!session_) throw E(failure + FailureReason());
  // The callbacks find this socket only through this binding.
  if (library.SSL_set_ex_data(session_, kApplicationDataIndex, this) < 1) {
    throw ENetOSSLDataBindingError("Error binding data to SSL socket.");
  }
  BIO_METHOD* method = TransportMethod(library);
  BIO* transport = method ? library.BIO_new(method) : nullptr;
  if (!transport) throw E(failure + FailureReason());
  // TransportRead and TransportWrite read this socket back from the BIO's data; the init flag
  // marks the BIO as usable.
  library.BIO_set_data(transport, this);
  library.BIO_set_init(transport, 1);
  library.SSL_set_bio(session_, transport, transport);  // the session owns it now
  library.ERR_clear_error();
}

void TNetSSLSocket::Connect(const std::string& hostName) {
  constexpr const char* kFailure = "Error connecting with SSL.";
  Begin<ENetOSSLConnectError>(kFailure);
  const TSSLLibrary& library = Library();
  // Host checks are set up only when VerifyMode holds sslvrfPeer.
  const bool verify = context_.VerifyMode.count(sslvrfPeer) > 0;
  // Without a name the library checks no name at all: any certificate from a trusted
  // authority, issued to anyone, would pass.
  if (verify && hostName.empty()) {
    throw ENetOSSLConnectError(std::string(kFailure) +
                               "\r\nCertificate verification failed: no host name to check");
  }
  // A dotted-quad address is checked against the certificate's IP entries and is never sent as the
  // server name, which carries host names only.
  const bool isAddress = TNetStack::IsDottedQuad(hostName);
  if (!hostName.empty() && !isAddress) {
    library.SSL_ctrl(session_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                     const_cast<char*>(hostName.c_str()));
  }
  if (verify) {
    X509_VERIFY_PARAM* parameters = library.SSL_get0_param(session_);
    if (isAddress) {
      library.X509_VERIFY_PARAM_set1_ip_asc(parameters, hostName.c_str());
    } else {
      // With this flag a certificate for f*.b.c no longer matches foo.b.c, while *.b.c still does.
      library.X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      library.X509_VERIFY_PARAM_set1_host(parameters, hostName.c_str(), hostName.size());
    }
  }
  const int connected = library.SSL_connect(session_);
  // A transport failure, such as a time-out, is raised before the generic handshake failure, so
  // the caller sees the real cause.
  RaiseTransportFailure();
  if (connected < 1) {
    throw ENetOSSLConnectError(kFailure + FailureReason());
  }
  owner_->DoStatusInfo(CipherStatusText());
}

void TNetSSLSocket::Accept() {
  constexpr const char* kFailure = "Error accepting connection with SSL.";
  Begin<ENetOSSLAcceptError>(kFailure);
  const int accepted = Library().SSL_accept(session_);
  RaiseTransportFailure();
  if (accepted < 1) {
    throw ENetOSSLAcceptError(kFailure + FailureReason());
  }
  owner_->DoStatusInfo(CipherStatusText());
}

std::string TNetSSLSocket::FailureReason() {
  const TSSLLibrary& library = Library();
  // A certificate failure is reported instead of whatever errors the library queued, and those are
  // cleared. With nothing to report the result is empty, and the message stays as given.
  const long verifyResult = session_ ? library.SSL_get_verify_result(session_) : X509_V_OK;
  std::string reason;
  if (verifyResult != X509_V_OK) {
    reason = std::string("Certificate verification failed: ") +
             library.X509_verify_cert_error_string(verifyResult);
    library.ERR_clear_error();
  } else {
    reason = TakeSSLErrorText(library);
  }
  return reason.empty() ? reason : "\r\n" + reason;
}

// SSL_read returning 12 gives outcome 12 and kNone. Returning -1 while the library wants input
// gives kRead and leaves outcome untouched.
TNetSSLSocket::TRetry TNetSSLSocket::RetryFor(int result, int& outcome, const char* action) {
  if (result > 0) {
    outcome = result;
    return TRetry::kNone;
  }
  const TSSLLibrary& library = Library();
  switch (library.SSL_get_error(session_, result)) {
    case SSL_ERROR_WANT_READ:
      return TRetry::kRead;
    case SSL_ERROR_WANT_WRITE:
      return TRetry::kWrite;
    case SSL_ERROR_ZERO_RETURN:
      // The library takes the socket's end for the closing alert; the alert itself leaves
      // the socket unread.
      closedWithoutAlert_ = transportEnded_;
      outcome = 0;
      return TRetry::kNone;
    case SSL_ERROR_SYSCALL:
      // A close without the closing alert (older libraries), or the transport's socket error,
      // which the stack keeps for the caller.
      library.ERR_clear_error();
      // A result of 0 gives outcome 0 and marks a close without alert. A result of -1 gives
      // outcome -1, and the error number left by the transport explains it.
      outcome = result == 0 ? 0 : -1;
      closedWithoutAlert_ = result == 0;
      return TRetry::kNone;
    // Any other error is a failure of the library itself, raised as, for example, "Error reading
    // with SSL." followed by its queued text.
    default: {
      const std::string reason = TakeSSLErrorText(library);
      throw ENetOpenSSLError(std::string("Error ") + action + " with SSL." +
                             (reason.empty() ? "" : "\r\n" + reason));
    }
  }
}

// The stored exception is taken out before being raised, so it is raised only once; library errors
// queued by the failing call are cleared first.
void TNetSSLSocket::RaiseTransportFailure() {
  if (!transportFailure_) return;
  Library().ERR_clear_error();
  std::rethrow_exception(std::exchange(transportFailure_, nullptr));
}

bool TNetSSLSocket::HasPending() const {
  return session_ && Library().SSL_has_pending(session_) == 1;
}

// Made on first use and kept for the socket's life, so the returned reference stays valid as long
// as the socket does.
TNetSSLCipher& TNetSSLSocket::Cipher() {
  if (!cipher_) cipher_ = std::make_unique<TNetSSLCipher>(*this);
  return *cipher_;
}

std::string TNetSSLSocket::CipherStatusText() {
  TNetSSLCipher& cipher = Cipher();
  return "Cipher: name = " + cipher.Name() + "; " + "description = " + cipher.Description() + "; " +
         "bits = " + std::to_string(cipher.Bits()) + "; " + "version = " + cipher.Version() + "; ";
}

}  // namespace lumora::net
