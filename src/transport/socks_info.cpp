/*
 * Negotiates a CONNECT through a SOCKS 4, 4A or 5 proxy over the handler's connection.
 * NegotiateTunnel picks the version. Each negotiation checks its fields, builds the request byte
 * by byte, sends it whole with Send and reads fixed-length replies through ReceiveExactly, whose
 * waits WaitForReply bounds. Version 5 goes through method choice, an optional user name and
 * password exchange, and then the connect request, and it reads away the bound address that
 * follows. Refusal codes map to distinct exception types, and a reply of the wrong version is
 * rejected.
 */
#include "transport/socks_info.h"

#include <chrono>
#include <cstdint>

#include "transport/io_handler.h"

namespace lumora::net {
namespace {

constexpr int kMaxFieldLength = 255;
constexpr char kVersion4 = 4;
constexpr char kVersion5 = 5;
constexpr char kAuthenticationVersion = 1;
constexpr char kCommandConnect = 1;
constexpr char kMethodNone = 0;
constexpr char kMethodUsernamePassword = 2;
constexpr unsigned char kNoAcceptableMethod = 255;
constexpr char kAddressTypeIPv4 = 1;
constexpr char kAddressTypeDomain = 3;
constexpr char kAddressTypeIPv6 = 4;
constexpr const char* kNoResponse = "Socks server did not respond.";
constexpr const char* kUnknownError = "Unknown socks error.";

// Each field goes out behind a one-byte length: a longer one would be cut.
void CheckLength(const std::string& value, const char* what) {
  // A 256-byte value would go out with a length byte of 0, so anything over 255 is refused.
  if (value.size() > kMaxFieldLength) {
    throw ENetSocksError(std::string("The socks ") + what + " is longer than 255 bytes.");
  }
}

// A field behind a length may hold any byte; one ended by NUL (the version 4 ones) may not
// hold a NUL, and a host name holds no control character either.
void CheckField(const std::string& value, const char* what, bool nulTerminated) {
  CheckLength(value, what);
  // When the field is not NUL-ended, this loop rejects nothing and only the length check applies.
  for (unsigned char c : value) {
    if (c == 0 && nulTerminated) {
      throw ENetSocksError(std::string("The socks ") + what + " contains a NUL character.");
    }
  }
}

void CheckHostName(const std::string& host) {
  CheckLength(host, "host name");
  for (unsigned char c : host) {
    // Rejects bytes below 0x20 and the byte 0x7F.
    if (c < 0x20 || c == 0x7F) {
      throw ENetSocksError("The socks host name contains a control character.");
    }
  }
}

// A reply of another protocol version is not an answer to what was asked.
void CheckReplyVersion(const std::string& reply, unsigned char expected) {
  // Callers pass replies of at least two bytes, so the first byte is always there.
  const auto version = static_cast<unsigned char>(reply[0]);
  if (version != expected) {
    throw ENetSocksServerRespondError("Socks server replied with version " +
                                      std::to_string(version) + " instead of " +
                                      std::to_string(expected) + ".");
  }
}

std::string PortBytes(int port) {
  // Big-endian order: port 1080 goes out as the bytes 0x04, 0x38.
  return {char((port >> 8) & 0xFF), char(port & 0xFF)};
}

[[noreturn]] void RaiseVersion4Refusal(unsigned char code) {
  switch (code) {
    // Codes 91 to 93 are the version 4 refusals; the caller has already ruled out 90, which means
    // granted.
    case 91:
      throw ENetSocksRequestFailed("Request rejected or failed.");
    case 92:
      throw ENetSocksRequestServerFailed("Request rejected because SOCKS server cannot connect.");
    case 93:
      throw ENetSocksRequestIdentFailed(
          "Request rejected because the client program and identd report different user-ids.");
    default:
      throw ENetSocksUnknownError(kUnknownError);
  }
}

[[noreturn]] void RaiseVersion5Refusal(unsigned char code) {
  switch (code) {
    case 1:
      throw ENetSocksServerGeneralError("General SOCKS server failure.");
    case 2:
      throw ENetSocksServerPermissionError("Connection not allowed by ruleset.");
    case 3:
      throw ENetSocksServerNetUnreachableError("Network unreachable.");
    case 4:
      throw ENetSocksServerHostUnreachableError("Host unreachable.");
    case 5:
      throw ENetSocksServerConnectionRefusedError("Connection refused.");
    case 6:
      throw ENetSocksServerTTLExpiredError("TTL expired.");
    case 7:
      throw ENetSocksServerCommandError("Command not supported.");
    case 8:
      throw ENetSocksServerAddressError("Address type not supported.");
    default:
      throw ENetSocksUnknownError(kUnknownError);
  }
}

}  // namespace

void TNetSocksInfo::Assign(const TNetSocksInfo& source) {
  Authentication = source.Authentication;
  Host = source.Host;
  Password = source.Password;
  Port = source.Port;
  Username = source.Username;
  Version = source.Version;
}

void TNetSocksInfo::NegotiateTunnel(const std::string& host, int port, int timeout) {
  // Both 0 and kSystemConnectTimeout leave each reply wait without a limit.
  replyTimeout_ = timeout == kSystemConnectTimeout || timeout == 0 ? kNoTimeLimit : timeout;
  switch (Version) {
    case svSocks4:
    case svSocks4A:
      NegotiateVersion4(host, port);
      break;
    case svSocks5:
      NegotiateVersion5(host, port);
      break;
    // No proxy is set, so nothing is sent.
    case svNoSocks:
      break;
  }
}

void TNetSocksInfo::NegotiateVersion4(const std::string& host, int port) {
  CheckField(Username, "user name", true);
  const bool remoteResolve = Version == svSocks4A;
  if (remoteResolve) CheckHostName(host);
  std::string request = {kVersion4, kCommandConnect};
  request += PortBytes(port);
  if (remoteResolve) {
    request += std::string("\0\0\0\1", 4);  // 0.0.0.1: the proxy resolves the name below
  } else {
    // Without 4A, the name is resolved here and its four address bytes go out in order.
    for (uint8_t part : Stack().ParseAddress(Stack().ResolveHostName(host))) request += char(part);
  }
  request += Username;
  request += '\0';
  if (remoteResolve) {
    request += host;
    request += '\0';
  }
  Send(request);
  // A failed read passes on as it is: version 4 has no message of its own for it.
  const std::string reply = ReceiveExactly(8);
  // A version 4 reply is 8 bytes: a version byte that must be 0, the code, then 2 port bytes and 4
  // address bytes.
  CheckReplyVersion(reply, 0);
  const auto code = static_cast<unsigned char>(reply[1]);
  if (code != 90) RaiseVersion4Refusal(code);
}

void TNetSocksInfo::NegotiateVersion5(const std::string& host, int port) {
  const bool withPassword = Authentication == saUsernamePassword;
  if (withPassword) {
    CheckField(Username, "user name", false);
    CheckField(Password, "password", false);
  }
  CheckHostName(host);
  // Exactly one method is offered, so the server must choose it; 255 means it accepted none.
  const char method = withPassword ? kMethodUsernamePassword : kMethodNone;
  Send({kVersion5, 1, method});
  const std::string chosen = ReceiveReply(2);
  CheckReplyVersion(chosen, kVersion5);
  if (chosen[1] != method || static_cast<unsigned char>(chosen[1]) == kNoAcceptableMethod) {
    throw ENetSocksAuthMethodError("Invalid socks authentication method.");
  }
  if (withPassword) Authenticate();

  // The target always goes out as a domain-name address behind a one-byte length, which
  // CheckHostName has kept to 255 or less.
  std::string request = {kVersion5, kCommandConnect, 0, kAddressTypeDomain, char(host.size())};
  request += host;
  request += PortBytes(port);
  Send(request);
  // These 5 bytes are the version, the reply code, a reserved byte, the address type and the first
  // address byte. For a domain, that last byte is the name's length.
  const std::string reply = ReceiveReply(5);
  CheckReplyVersion(reply, kVersion5);
  const auto code = static_cast<unsigned char>(reply[1]);
  if (code != 0) RaiseVersion5Refusal(code);
  // The bound address and port follow; they are not used, but must not stay in the stream.
  switch (reply[3]) {
    case kAddressTypeIPv4:
      // IPv4: 3 more address bytes plus 2 port bytes; IPv6 likewise takes 15 + 2 = 17.
      ReceiveReply(5);
      break;
    case kAddressTypeDomain:
      // A 9-byte domain leaves 9 name bytes plus 2 port bytes, so 11 to read.
      ReceiveReply(static_cast<unsigned char>(reply[4]) + 2);
      break;
    case kAddressTypeIPv6:
      ReceiveReply(17);
      break;
    default:
      throw ENetSocksServerAddressError("Address type not supported.");
  }
}

void TNetSocksInfo::Authenticate() {
  // The user name and password exchange has its own version byte, 1; both lengths were checked to
  // fit one byte.
  std::string request = {1, char(Username.size())};
  request += Username;
  request += char(Password.size());
  request += Password;
  Send(request);
  const std::string reply = ReceiveReply(2);
  CheckReplyVersion(reply, kAuthenticationVersion);
  // Any status other than 0 is a refused login.
  if (reply[1] != 0) throw ENetSocksAuthError("Authentication error to socks server.");
}

void TNetSocksInfo::Send(const std::string& message) {
  TNetIOHandler& handler = *ioHandler_;
  int sent = 0;
  // SendBytes may take only part of the message, so the rest is sent until every byte is out; a
  // result of 0 or less raises the stack's last error.
  while (sent < int(message.size())) {
    const int result = handler.SendBytes(message.data() + sent, int(message.size()) - sent);
    if (result <= 0) Stack().RaiseSocketErrorFor(Stack().LastSocketError());
    sent += result;
  }
}

std::string TNetSocksInfo::ReceiveExactly(int count) {
  TNetIOHandler& handler = *ioHandler_;
  std::string bytes(size_t(count), '\0');
  int received = 0;
  while (received < count) {
    // Waiting before every read means each chunk of the reply gets its own reply time-out.
    WaitForReply();
    const int result = handler.ReceiveBytes(bytes.data() + received, count - received);
    // A result of 0 means the proxy closed the connection.
    if (result == 0) throw ENetConnClosedGracefully("Connection Closed Gracefully.");
    if (result < 0) Stack().RaiseSocketErrorFor(Stack().LastSocketError());
    received += result;
  }
  return bytes;
}

// The reply time-out bounds each wait; the handler's deadline bounds the whole negotiation,
// however slowly the proxy trickles its bytes.
void TNetSocksInfo::WaitForReply() {
  TNetIOHandler& handler = *ioHandler_;
  const auto waitReadable = [&handler](int ms) { return handler.WaitReadable(ms); };
  // A true result means the socket became readable. Otherwise one more wait of replyTimeout_
  // decides, and if it fails ENetReadTimeout is raised.
  if (WaitWithinDeadline(handler.Deadline, replyTimeout_, waitReadable)) return;
  if (!handler.WaitReadable(replyTimeout_)) throw ENetReadTimeout("Read Timeout");
}

std::string TNetSocksInfo::ReceiveReply(int count) {
  try {
    return ReceiveExactly(count);
  } catch (const ENetException&) {
    // The transfer's time limit is reported as such, not as a silent proxy.
    const TNetDeadline& deadline = ioHandler_->Deadline;
    // Once the handler's deadline has passed, the original exception is rethrown unchanged.
    if (deadline && std::chrono::steady_clock::now() >= *deadline) throw;
    // Any other ENetException, including a closed connection, is reported as a proxy that did not
    // respond.
    throw ENetSocksServerRespondError(kNoResponse);
  }
}

}  // namespace lumora::net
