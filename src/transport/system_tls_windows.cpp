// The session over Schannel: records are read and written through the handler's transport (its
// time-outs and deadline apply), and the server's chain is judged by the system's chain engine
// and SSL policy.
#define SECURITY_WIN32
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#define SCHANNEL_USE_BLACKLISTS
// The security headers need windows.h first, and wincrypt.h and subauth.h (for the newer
// credentials) before schannel.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>
#include <wincrypt.h>
#include <subauth.h>
#include <schannel.h>
#include <security.h>
// clang-format on

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "rtl/conversions.h"
#include "transport/ssl_exceptions.h"
#include "transport/system_tls.h"

namespace lumora::net {
namespace {

constexpr const char* kConnectFailure = "Error connecting with SSL.";
constexpr const char* kReadFailure = "Error reading with SSL.";
constexpr const char* kWriteFailure = "Error writing with SSL.";

constexpr DWORD kContextRequirements = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                       ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                                       ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                                       ISC_REQ_MANUAL_CRED_VALIDATION;
// The protocol versions below TLS 1.2, refused whatever the system's configuration allows.
constexpr DWORD kRetiredProtocols =
    SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;
constexpr DWORD kAcceptedProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
// Input is taken from the socket in pieces of this size (several records at a time).
constexpr size_t kReceivePiece = 64 * 1024;
// Longest time the chain engine may spend fetching revocation lists for one chain.
constexpr DWORD kRevocationFetchLimitMs = 10000;
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// The content type in the first byte of an alert record (visible up to TLS 1.2).
constexpr BYTE kAlertRecord = 21;
// Check flags of the SSL policy (defined by the internet headers, which this file has no other
// use for): accept an authority the system does not trust; leave revocation to the caller.
constexpr DWORD kIgnoreUnknownAuthority = 0x00000100;
constexpr DWORD kIgnoreRevocation = 0x00000080;
constexpr DWORD kIgnoreServerName = 0x00001000;
// Chain states that do not refuse: revocation that cannot be learnt (no list named, or none
// reachable in time). A certificate known to be revoked is refused.
constexpr DWORD kRevocationUnknown =
    CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

struct CertificateFree {
  void operator()(PCCERT_CONTEXT certificate) const { ::CertFreeCertificateContext(certificate); }
};
struct StoreClose {
  void operator()(HCERTSTORE store) const { ::CertCloseStore(store, 0); }
};
struct ChainFree {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const { ::CertFreeCertificateChain(chain); }
};
using TCertificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;
using TStore = std::unique_ptr<void, StoreClose>;
using TChain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

// Output buffers the security package allocated, freed however the step ends.
struct TPackageBuffers {
  SecBuffer buffers[2] = {{0, SECBUFFER_TOKEN, nullptr}, {0, SECBUFFER_ALERT, nullptr}};
  SecBufferDesc description{SECBUFFER_VERSION, 2, buffers};
  TPackageBuffers() = default;
  TPackageBuffers(const TPackageBuffers&) = delete;
  TPackageBuffers& operator=(const TPackageBuffers&) = delete;
  ~TPackageBuffers() {
    for (SecBuffer& buffer : buffers) {
      if (buffer.pvBuffer) ::FreeContextBuffer(buffer.pvBuffer);
    }
  }
};

// The system's text for a status code, with the code.
std::string StatusText(long status) {
  char* text = nullptr;
  ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, DWORD(status), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  const std::string described = text ? rtl::TrimRight(text) : "";
  if (text) ::LocalFree(text);
  const std::string code = rtl::Format("0x%08lX", static_cast<unsigned long>(status));
  return described.empty() ? "Error " + code : described + " (" + code + ")";
}

std::wstring Widened(const std::string& text) {
  if (text.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(std::max(length, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
  return wide;
}

// A store in memory holding every certificate of a PEM file; null when it holds none.
TStore LoadCertificateFile(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  TStore store(::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!store) return nullptr;
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  int loaded = 0;
  for (size_t begin = text.find(kBegin); begin != std::string::npos;
       begin = text.find(kBegin, begin + kBegin.size())) {
    const size_t end = text.find(kEnd, begin);
    if (end == std::string::npos) break;
    const std::string block = text.substr(begin, end + kEnd.size() - begin);
    DWORD size = 0;
    if (!::CryptStringToBinaryA(block.data(), DWORD(block.size()), CRYPT_STRING_BASE64HEADER,
                                nullptr, &size, nullptr, nullptr)) {
      continue;
    }
    std::vector<BYTE> der(size);
    if (::CryptStringToBinaryA(block.data(), DWORD(block.size()), CRYPT_STRING_BASE64HEADER,
                               der.data(), &size, nullptr, nullptr) &&
        ::CertAddEncodedCertificateToStore(store.get(), kEncoding, der.data(), size,
                                           CERT_STORE_ADD_USE_EXISTING, nullptr)) {
      ++loaded;
    }
  }
  return loaded > 0 ? std::move(store) : nullptr;
}

// The reasons a verification fails, in the words the SSL libraries use for them.

std::string TimeReason(const CERT_SIMPLE_CHAIN& simple) {
  for (DWORD at = 0; at < simple.cElement; ++at) {
    CERT_INFO* info = simple.rgpElement[at]->pCertContext->pCertInfo;
    if (::CertVerifyTimeValidity(nullptr, info) < 0) return "certificate is not yet valid";
  }
  return "certificate has expired";
}

std::string UntrustedReason(const CERT_CHAIN_CONTEXT& chain) {
  if (chain.TrustStatus.dwErrorStatus & CERT_TRUST_IS_PARTIAL_CHAIN) {
    return "unable to get local issuer certificate";
  }
  return chain.rgpChain[0]->cElement == 1 ? "self-signed certificate"
                                          : "self-signed certificate in certificate chain";
}

// For an error of the SSL policy.
std::string PolicyReason(DWORD error, const CERT_CHAIN_CONTEXT& chain) {
  switch (error) {
    case DWORD(CERT_E_CN_NO_MATCH):
      return "hostname mismatch";
    case DWORD(CERT_E_EXPIRED):
      return TimeReason(*chain.rgpChain[0]);
    case DWORD(CERT_E_UNTRUSTEDROOT):
    case DWORD(CERT_E_CHAINING):
      return UntrustedReason(chain);
    case DWORD(CRYPT_E_REVOKED):
      return "certificate revoked";
    case DWORD(CERT_E_WRONG_USAGE):
      return "unsupported certificate purpose";
    case DWORD(TRUST_E_CERT_SIGNATURE):
      return "certificate signature failure";
    default:
      return StatusText(long(error));
  }
}

// For error states of the chain itself.
std::string ChainReason(DWORD errors, const CERT_CHAIN_CONTEXT& chain) {
  if (errors & (CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT)) {
    return UntrustedReason(chain);
  }
  if (errors & CERT_TRUST_IS_NOT_TIME_VALID) return TimeReason(*chain.rgpChain[0]);
  if (errors & CERT_TRUST_IS_REVOKED) return "certificate revoked";
  if (errors & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return "certificate signature failure";
  if (errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return "unsupported certificate purpose";
  return rtl::Format("certificate verify failed (chain state 0x%lX)",
                     static_cast<unsigned long>(errors));
}

// Whether the certificate names the IPv4 address among its alternative names (as with the SSL
// libraries, an address is never looked for in the common name).
bool NamesAddress(PCCERT_CONTEXT certificate, const std::string& address) {
  IN_ADDR wanted{};
  if (::InetPtonA(AF_INET, address.c_str(), &wanted) != 1) return false;
  const CERT_INFO& info = *certificate->pCertInfo;
  const CERT_EXTENSION* extension =
      ::CertFindExtension(szOID_SUBJECT_ALT_NAME2, info.cExtension, info.rgExtension);
  if (!extension) return false;
  CERT_ALT_NAME_INFO* names = nullptr;
  DWORD size = 0;
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                             extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names,
                             &size)) {
    return false;
  }
  bool named = false;
  for (DWORD at = 0; at < names->cAltEntry && !named; ++at) {
    const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[at];
    named = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS &&
            entry.IPAddress.cbData == sizeof wanted &&
            std::memcmp(entry.IPAddress.pbData, &wanted, sizeof wanted) == 0;
  }
  ::LocalFree(names);
  return named;
}

// The name of a protocol version of the connection information, as the SSL libraries write it.
std::string ProtocolName(DWORD protocol) {
  if (protocol & SP_PROT_TLS1_3_CLIENT) return "TLSv1.3";
  if (protocol & SP_PROT_TLS1_2_CLIENT) return "TLSv1.2";
  if (protocol & SP_PROT_TLS1_1_CLIENT) return "TLSv1.1";
  if (protocol & SP_PROT_TLS1_0_CLIENT) return "TLSv1";
  return rtl::Format("protocol 0x%lX", static_cast<unsigned long>(protocol));
}

std::string Narrowed(const wchar_t* text) {
  std::string narrow;
  for (; text && *text; ++text) narrow += *text < 0x80 ? char(*text) : '?';
  return narrow;
}

class TSchannelSession final : public TNetSystemTLSSession {
 public:
  TSchannelSession(const TNetSSLOptions& options, TNetSSLOwner& owner, TNetSSLTransport& transport);
  ~TSchannelSession() override;
  TSchannelSession(const TSchannelSession&) = delete;
  TSchannelSession& operator=(const TSchannelSession&) = delete;

  void Connect(const std::string& hostName) override;
  int Receive(void* buffer, int length) override;
  int Send(const void* buffer, int length) override;
  bool ClosedWithoutAlert() const override { return endedWithoutAlert_; }
  // After the server's closing alert the end of the stream is there to read, whether or not
  // the server has closed the connection too.
  bool HasPending() const override {
    return plainAt_ < plain_.size() || receivedSize_ > 0 || closed_;
  }

 private:
  void AcquireCredentials();
  // Runs the handshake until the session is established, from the records received so far
  // (none at the start of a session, the server's message when it asks to renegotiate).
  void Handshake(const char* failure);
  SECURITY_STATUS HandshakeStep(const char* failure);
  // Takes what the socket has (waiting within the transport's limits) after the records kept.
  int ReceiveMore();
  // Keeps the last extra bytes of the records received, or none.
  void KeepExtra(const SecBuffer& extra);
  bool SendAll(const void* data, size_t size);
  // Decrypts the first whole record received; its data goes to plain_.
  SECURITY_STATUS DecryptRecord();
  void CheckProtocol(const char* failure);
  void Verify(const std::string& hostName);
  // The chain of the server's certificate, built with the certificates it sent and those of
  // RootCertFile.
  TChain BuildChain(PCCERT_CONTEXT certificate);
  void CheckSameCertificate();
  TCertificate RemoteCertificate();
  [[noreturn]] void Refuse(const std::string& reason);
  std::string CipherStatusText();
  void SendCloseNotify();

  bool verify_;
  int verifyDepth_;
  TNetSSLOwner& owner_;
  TNetSSLTransport& transport_;
  TStore roots_;  // RootCertFile's certificates, trusted besides the system's authorities
  CredHandle credentials_{};
  bool haveCredentials_ = false;
  CtxtHandle context_{};
  bool haveContext_ = false;
  bool established_ = false;
  bool closed_ = false;  // the server's close_notify came
  bool endedWithoutAlert_ = false;
  std::string target_;  // the server name of the handshake; empty for an address
  SecPkgContext_StreamSizes sizes_{};
  std::vector<BYTE> firstCertificate_;  // the server's, as checked at connect
  std::vector<char> received_;          // records not yet decrypted: receivedSize_ bytes
  size_t receivedSize_ = 0;
  std::string plain_;  // decrypted and not yet read from plainAt_ on
  size_t plainAt_ = 0;
  std::vector<char> record_;  // the record being encrypted
};

TSchannelSession::TSchannelSession(const TNetSSLOptions& options, TNetSSLOwner& owner,
                                   TNetSSLTransport& transport)
    : verify_(options.VerifyMode.count(sslvrfPeer) > 0),
      verifyDepth_(options.VerifyDepth),
      owner_(owner),
      transport_(transport) {
  if (!options.RootCertFile.empty()) {
    roots_ = LoadCertificateFile(options.RootCertFile);
    if (!roots_) throw ENetOSSLLoadingRootCertError("Could not load root certificate.");
  }
  // A client certificate would need its key in the system's key store; none is sent.
  if (!options.CertFile.empty() || !options.KeyFile.empty()) {
    throw ENetOSSLLoadingCertError(
        "Could not load certificate.\r\nClient certificates are not supported by the system's "
        "TLS.");
  }
  // The event is handed the SSL libraries' certificates, which this session has none of.
  if (verify_ && owner.HasVerifyPeer()) {
    throw ENetOSSLConnectError(std::string(kConnectFailure) +
                               "\r\nA verify-peer event is not supported with the system's TLS.");
  }
  AcquireCredentials();
}

TSchannelSession::~TSchannelSession() {
  if (established_ && !closed_) SendCloseNotify();
  if (haveContext_) ::DeleteSecurityContext(&context_);
  if (haveCredentials_) ::FreeCredentialsHandle(&credentials_);
}

// The newer credentials name the versions to leave out, and let the system offer TLS 1.3; a
// system that does not know them gets the older ones, limited to TLS 1.2.
void TSchannelSession::AcquireCredentials() {
  constexpr DWORD kFlags =
      SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
  TLS_PARAMETERS parameters{};
  parameters.grbitDisabledProtocols = kRetiredProtocols;
  SCH_CREDENTIALS credentials{};
  credentials.dwVersion = SCH_CREDENTIALS_VERSION;
  credentials.dwFlags = kFlags;
  credentials.cTlsParameters = 1;
  credentials.pTlsParameters = &parameters;
  char package[] = UNISP_NAME_A;
  SECURITY_STATUS status =
      ::AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &credentials,
                                  nullptr, nullptr, &credentials_, nullptr);
  if (status != SEC_E_OK) {
    SCHANNEL_CRED older{};
    older.dwVersion = SCHANNEL_CRED_VERSION;
    older.dwFlags = kFlags;
    older.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    status = ::AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &older,
                                         nullptr, nullptr, &credentials_, nullptr);
  }
  if (status != SEC_E_OK) {
    throw ENetOSSLCreatingContextError("Error creating SSL context.\r\n" + StatusText(status));
  }
  haveCredentials_ = true;
}

void TSchannelSession::Connect(const std::string& hostName) {
  // The server name goes out for names only, as with the SSL libraries.
  if (!TNetStack::IsDottedQuad(hostName)) target_ = hostName;
  Handshake(kConnectFailure);
  CheckProtocol(kConnectFailure);
  if (verify_) Verify(hostName);
  if (TCertificate certificate = RemoteCertificate()) {
    firstCertificate_.assign(certificate->pbCertEncoded,
                             certificate->pbCertEncoded + certificate->cbCertEncoded);
  }
  owner_.DoStatusInfo(CipherStatusText());
}

void TSchannelSession::Handshake(const char* failure) {
  // A renegotiation starts from what was kept, which may be nothing (the system may hold the
  // message itself): input is waited for only when the step asks for it.
  SECURITY_STATUS status = HandshakeStep(failure);
  bool certificateAsked = false;
  while (status != SEC_E_OK) {
    // A client certificate asked for is not given: the step is repeated once without one.
    if (status == SEC_I_INCOMPLETE_CREDENTIALS && !certificateAsked) {
      certificateAsked = true;
    } else {
      if (status != SEC_I_CONTINUE_NEEDED && status != SEC_E_INCOMPLETE_MESSAGE) {
        throw ENetOSSLConnectError(std::string(failure) + "\r\n" + StatusText(status));
      }
      if ((status == SEC_E_INCOMPLETE_MESSAGE || receivedSize_ == 0) && ReceiveMore() <= 0) {
        throw ENetOSSLConnectError(std::string(failure) +
                                   "\r\nThe connection was lost during the handshake.");
      }
    }
    status = HandshakeStep(failure);
  }
  SECURITY_STATUS sizes = ::QueryContextAttributesA(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_);
  if (sizes != SEC_E_OK) {
    throw ENetOSSLConnectError(std::string(failure) + "\r\n" + StatusText(sizes));
  }
  established_ = true;
}

SECURITY_STATUS TSchannelSession::HandshakeStep(const char* failure) {
  SecBuffer input[2] = {{ULONG(receivedSize_), SECBUFFER_TOKEN, received_.data()},
                        {0, SECBUFFER_EMPTY, nullptr}};
  SecBufferDesc inputDescription{SECBUFFER_VERSION, 2, input};
  TPackageBuffers output;
  ULONG attributes = 0;
  const bool first = !haveContext_;
  SECURITY_STATUS status = ::InitializeSecurityContextA(
      &credentials_, first ? nullptr : &context_, target_.empty() ? nullptr : target_.data(),
      kContextRequirements, 0, 0, first ? nullptr : &inputDescription, 0, &context_,
      &output.description, &attributes, nullptr);
  if (first && !FAILED(status)) haveContext_ = true;
  // What the step produced goes out even when it failed: it is the alert telling the server.
  const SecBuffer& token = output.buffers[0];
  const bool sent = token.cbBuffer == 0 || SendAll(token.pvBuffer, token.cbBuffer);
  if (!sent && !FAILED(status)) {
    throw ENetOSSLConnectError(std::string(failure) +
                               "\r\nThe connection was lost during the handshake.");
  }
  if (status != SEC_E_INCOMPLETE_MESSAGE) KeepExtra(input[1]);
  return status;
}

void TSchannelSession::KeepExtra(const SecBuffer& extra) {
  if (extra.BufferType != SECBUFFER_EXTRA || extra.cbBuffer == 0) {
    receivedSize_ = 0;
    return;
  }
  const size_t kept = std::min<size_t>(extra.cbBuffer, receivedSize_);
  std::memmove(received_.data(), received_.data() + receivedSize_ - kept, kept);
  receivedSize_ = kept;
}

int TSchannelSession::ReceiveMore() {
  if (received_.size() < receivedSize_ + kReceivePiece) {
    received_.resize(receivedSize_ + kReceivePiece);
  }
  const int received =
      transport_.ReceiveRecords(received_.data() + receivedSize_, int(kReceivePiece));
  if (received > 0) receivedSize_ += size_t(received);
  return received;
}

bool TSchannelSession::SendAll(const void* data, size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const int sent = transport_.SendRecords(next, int(std::min<size_t>(size, INT_MAX)));
    if (sent <= 0) return false;
    next += sent;
    size -= size_t(sent);
  }
  return true;
}

void TSchannelSession::CheckProtocol(const char* failure) {
  SecPkgContext_ConnectionInfo information{};
  const SECURITY_STATUS status =
      ::QueryContextAttributesA(&context_, SECPKG_ATTR_CONNECTION_INFO, &information);
  if (status != SEC_E_OK) {
    throw ENetOSSLConnectError(std::string(failure) + "\r\n" + StatusText(status));
  }
  // The credentials exclude the retired versions already; a system that ignored that is not
  // trusted with the connection either.
  if (!(information.dwProtocol & kAcceptedProtocols)) {
    throw ENetOSSLConnectError(std::string(failure) + "\r\nunsupported protocol " +
                               ProtocolName(information.dwProtocol));
  }
}

TCertificate TSchannelSession::RemoteCertificate() {
  PCCERT_CONTEXT certificate = nullptr;
  if (::QueryContextAttributesA(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) !=
      SEC_E_OK) {
    return nullptr;
  }
  return TCertificate(certificate);
}

void TSchannelSession::Refuse(const std::string& reason) {
  throw ENetOSSLConnectError(std::string(kConnectFailure) +
                             "\r\nCertificate verification failed: " + reason);
}

TChain TSchannelSession::BuildChain(PCCERT_CONTEXT certificate) {
  TStore additional(::CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  if (!additional) Refuse(StatusText(long(::GetLastError())));
  if (certificate->hCertStore) {
    ::CertAddStoreToCollection(additional.get(), certificate->hCertStore, 0, 0);
  }
  if (roots_) ::CertAddStoreToCollection(additional.get(), roots_.get(), 0, 0);
  char serverAuthentication[] = szOID_PKIX_KP_SERVER_AUTH;
  char* usages[] = {serverAuthentication};
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  parameters.dwUrlRetrievalTimeout = kRevocationFetchLimitMs;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!::CertGetCertificateChain(nullptr, certificate, nullptr, additional.get(), &parameters,
                                 CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT |
                                     CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT,
                                 nullptr, &chain) ||
      !chain || chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) {
    if (chain) ::CertFreeCertificateChain(chain);
    Refuse(StatusText(long(::GetLastError())));
  }
  return TChain(chain);
}

void TSchannelSession::Verify(const std::string& hostName) {
  // Without a name there is nothing to hold the certificate to: refused, never waved through.
  if (hostName.empty()) Refuse("no host name to check");
  TCertificate certificate = RemoteCertificate();
  if (!certificate) Refuse("the server sent no certificate");
  TChain chain = BuildChain(certificate.get());
  const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
  PCCERT_CONTEXT root = simple.rgpElement[simple.cElement - 1]->pCertContext;
  // An authority of RootCertFile at the top is as trusted as the system's own.
  const bool rootedInFile =
      roots_ && (chain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_UNTRUSTED_ROOT) &&
      !(chain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_PARTIAL_CHAIN) &&
      (simple.rgpElement[simple.cElement - 1]->TrustStatus.dwInfoStatus &
       CERT_TRUST_IS_SELF_SIGNED) &&
      TCertificate(::CertFindCertificateInStore(roots_.get(), kEncoding, 0, CERT_FIND_EXISTING,
                                                root, nullptr)) != nullptr;
  // The policy matches names; an address is looked for below.
  const bool address = TNetStack::IsDottedQuad(hostName);
  std::wstring serverName = Widened(hostName);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  // Revocation is judged below from the chain: the policy would also refuse a certificate
  // whose revocation cannot be learnt.
  ssl.fdwChecks = kIgnoreRevocation | (rootedInFile ? kIgnoreUnknownAuthority : 0) |
                  (address ? kIgnoreServerName : 0);
  ssl.pwszServerName = serverName.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS |
                   (rootedInFile ? CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG : 0);
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status)) {
    Refuse(StatusText(long(::GetLastError())));
  }
  if (status.dwError != 0) Refuse(PolicyReason(status.dwError, *chain));
  // The policy of some systems (Wine's) passes a chain that ends below any authority: the
  // chain's own verdict must agree.
  const DWORD errors = chain->TrustStatus.dwErrorStatus & ~kRevocationUnknown &
                       ~(rootedInFile ? DWORD(CERT_TRUST_IS_UNTRUSTED_ROOT) : 0);
  if (errors != 0) Refuse(ChainReason(errors, *chain));
  if (address && !NamesAddress(certificate.get(), hostName)) Refuse("IP address mismatch");
  // As with the SSL libraries, the depth counts the authorities between the server's
  // certificate and the one trusted at the top.
  if (int(simple.cElement) > verifyDepth_ + 2) Refuse("certificate chain too long");
}

// A renegotiation may not swap the certificate that was checked for another.
void TSchannelSession::CheckSameCertificate() {
  TCertificate certificate = RemoteCertificate();
  const bool same =
      certificate && certificate->cbCertEncoded == firstCertificate_.size() &&
      std::equal(firstCertificate_.begin(), firstCertificate_.end(), certificate->pbCertEncoded);
  if (!same) {
    throw ENetOpenSSLError(std::string(kReadFailure) +
                           "\r\nThe server presented another certificate on renegotiation.");
  }
}

std::string TSchannelSession::CipherStatusText() {
  SecPkgContext_ConnectionInfo connection{};
  ::QueryContextAttributesA(&context_, SECPKG_ATTR_CONNECTION_INFO, &connection);
  SecPkgContext_CipherInfo cipher{};
  cipher.dwVersion = SECPKGCONTEXT_CIPHERINFO_V1;
  const bool named =
      ::QueryContextAttributesW(&context_, SECPKG_ATTR_CIPHER_INFO, &cipher) == SEC_E_OK &&
      cipher.szCipherSuite[0] != 0;
  const std::string version = ProtocolName(connection.dwProtocol);
  const std::string name = named
                               ? Narrowed(cipher.szCipherSuite)
                               : rtl::Format("ALG_%X", static_cast<unsigned>(connection.aiCipher));
  const std::string description =
      rtl::Format("%s %s cipher %u bits, hash %u bits, exchange %u bits", name.c_str(),
                  version.c_str(), static_cast<unsigned>(connection.dwCipherStrength),
                  static_cast<unsigned>(connection.dwHashStrength),
                  static_cast<unsigned>(connection.dwExchStrength));
  return "Cipher: name = " + name + "; description = " + description +
         "; bits = " + std::to_string(connection.dwCipherStrength) + "; version = " + version +
         "; ";
}

SECURITY_STATUS TSchannelSession::DecryptRecord() {
  SecBuffer buffers[4] = {{ULONG(receivedSize_), SECBUFFER_DATA, received_.data()},
                          {0, SECBUFFER_EMPTY, nullptr},
                          {0, SECBUFFER_EMPTY, nullptr},
                          {0, SECBUFFER_EMPTY, nullptr}};
  SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
  const bool alert = BYTE(received_[0]) == kAlertRecord;
  const SECURITY_STATUS status = ::DecryptMessage(&context_, &description, 0, nullptr);
  if (status == SEC_E_INCOMPLETE_MESSAGE) return status;
  SecBuffer extra{0, SECBUFFER_EMPTY, nullptr};
  bool data = false;
  for (const SecBuffer& buffer : buffers) {
    if (buffer.BufferType == SECBUFFER_DATA && buffer.cbBuffer > 0 && status == SEC_E_OK) {
      plain_.assign(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
      plainAt_ = 0;
      data = true;
    } else if (buffer.BufferType == SECBUFFER_EXTRA) {
      extra = buffer;
    }
  }
  // The extra bytes lie at the end of what was received (decrypted in place before them).
  KeepExtra(extra);
  // Some implementations of the service (Wine's) pass the closing alert off as an empty
  // record; any other alert they report as a failure.
  if (status == SEC_E_OK && alert && !data) return SEC_I_CONTEXT_EXPIRED;
  return status;
}

int TSchannelSession::Receive(void* buffer, int length) {
  if (length <= 0) return 0;
  for (;;) {
    if (plainAt_ < plain_.size()) {
      const size_t taken = std::min(size_t(length), plain_.size() - plainAt_);
      std::memcpy(buffer, plain_.data() + plainAt_, taken);
      plainAt_ += taken;
      return int(taken);
    }
    if (closed_) return 0;
    if (receivedSize_ > 0) {
      const SECURITY_STATUS status = DecryptRecord();
      if (status == SEC_E_OK) continue;
      if (status == SEC_I_CONTEXT_EXPIRED) {
        closed_ = true;
        receivedSize_ = 0;
        continue;
      }
      if (status == SEC_I_RENEGOTIATE) {
        // The handshake message is what was kept as extra.
        Handshake(kReadFailure);
        CheckProtocol(kReadFailure);
        if (verify_) CheckSameCertificate();
        continue;
      }
      if (status != SEC_E_INCOMPLETE_MESSAGE) {
        throw ENetOpenSSLError(std::string(kReadFailure) + "\r\n" + StatusText(status));
      }
    }
    const int received = ReceiveMore();
    endedWithoutAlert_ = received == 0;
    if (received <= 0) return received;
  }
}

int TSchannelSession::Send(const void* buffer, int length) {
  const char* next = static_cast<const char*>(buffer);
  int left = length;
  while (left > 0) {
    const size_t part = std::min<size_t>(size_t(left), sizes_.cbMaximumMessage);
    record_.resize(sizes_.cbHeader + part + sizes_.cbTrailer);
    char* header = record_.data();
    std::memcpy(header + sizes_.cbHeader, next, part);
    SecBuffer buffers[4] = {
        {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, header},
        {ULONG(part), SECBUFFER_DATA, header + sizes_.cbHeader},
        {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, header + sizes_.cbHeader + part},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = ::EncryptMessage(&context_, 0, &description, 0);
    if (status != SEC_E_OK) {
      throw ENetOpenSSLError(std::string(kWriteFailure) + "\r\n" + StatusText(status));
    }
    // The trailer may come out shorter than its room: the parts are sent as they are.
    if (!SendAll(buffers[0].pvBuffer, buffers[0].cbBuffer + buffers[1].cbBuffer) ||
        !SendAll(buffers[2].pvBuffer, buffers[2].cbBuffer)) {
      return -1;
    }
    next += part;
    left -= int(part);
  }
  return length;
}

// Best effort, as the session ends: a peer that has gone is no fault of the closing side.
void TSchannelSession::SendCloseNotify() {
  DWORD shutdown = SCHANNEL_SHUTDOWN;
  SecBuffer token{sizeof shutdown, SECBUFFER_TOKEN, &shutdown};
  SecBufferDesc tokenDescription{SECBUFFER_VERSION, 1, &token};
  if (::ApplyControlToken(&context_, &tokenDescription) != SEC_E_OK) return;
  SecBuffer output{0, SECBUFFER_TOKEN, nullptr};
  SecBufferDesc outputDescription{SECBUFFER_VERSION, 1, &output};
  ULONG attributes = 0;
  const SECURITY_STATUS status = ::InitializeSecurityContextA(
      &credentials_, &context_, target_.empty() ? nullptr : target_.data(), kContextRequirements, 0,
      0, nullptr, 0, &context_, &outputDescription, &attributes, nullptr);
  if (!FAILED(status) && output.cbBuffer > 0) {
    try {
      SendAll(output.pvBuffer, output.cbBuffer);
    } catch (...) {
    }
  }
  if (output.pvBuffer) ::FreeContextBuffer(output.pvBuffer);
}

}  // namespace

std::unique_ptr<TNetSystemTLSSession> MakeSystemTLSSession(const TNetSSLOptions& options,
                                                           TNetSSLOwner& owner,
                                                           TNetSSLTransport& transport) {
  return std::make_unique<TSchannelSession>(options, owner, transport);
}

}  // namespace lumora::net
