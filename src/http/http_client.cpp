#include "http/http_client.h"

#include <algorithm>
#include <vector>

#include "rtl/conversions.h"
#include "rtl/convert_error.h"
#include "transport/ssl_io_handler.h"

namespace lumora::net {

namespace {

constexpr const char* kClosedGracefully = "Connection Closed Gracefully.";
// A response head (status line and header lines) larger than this is refused.
constexpr int kMaxHeadLines = 1000;
constexpr int64_t kMaxHeadBytes = 1024 * 1024;
// Redirect and error bodies are read with short waits so a silent server cannot hold the call.
constexpr int kRedirectBodyTimeoutMs = 4000;
constexpr int kErrorBodyTimeoutMs = 2000;

const char* MethodWord(TNetHTTPMethod method) {
  switch (method) {
    case hmHead:
      return "HEAD ";
    case hmGet:
      return "GET ";
    case hmPost:
      return "POST ";
    case hmOptions:
      return "OPTIONS ";
    case hmTrace:
      return "TRACE ";
    case hmPut:
      return "PUT ";
    case hmConnect:
      return "CONNECT ";
    case hmDelete:
      break;
  }
  throw ENetException("DELETE requests are not supported");
}

bool NeedsVersion11(TNetHTTPMethod method) {
  return method == hmOptions || method == hmTrace || method == hmPut || method == hmDelete;
}

bool SendsBody(TNetHTTPMethod method) {
  return method == hmPost || method == hmPut;
}

// Counts the lines of a response head (or of a chunked body's trailer) and refuses one that
// grows past the limits.
class HeadLimit {
 public:
  void Count(const std::string& line) {
    ++lines_;
    bytes_ += int64_t(line.size()) + 2;
    if (lines_ > kMaxHeadLines || bytes_ > kMaxHeadBytes) {
      throw ENetException(rtl::Format("Response header exceeds %d lines or %lld bytes",
                                      kMaxHeadLines, static_cast<long long>(kMaxHeadBytes)));
    }
  }

 private:
  int lines_ = 0;
  int64_t bytes_ = 0;
};

// Sets a value for the duration of a scope and puts the previous one back on every path.
template <typename T>
class ScopedValue {
 public:
  ScopedValue(T& slot, T value) : slot_(slot), saved_(slot) { slot_ = value; }
  ~ScopedValue() { slot_ = saved_; }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& slot_;
  T saved_;
};

// Takes bytes and keeps none of them: the body of a redirect costs no memory however long.
class DiscardingStream : public rtl::TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    written_ = rtl::CheckedSizeSum(written_, std::max<int64_t>(count, 0));
    return count;
  }
  int64_t Seek(int64_t, rtl::TSeekOrigin) override { return written_; }
  int64_t Size() override { return written_; }
  void SetSize(int64_t) override {}

 private:
  int64_t written_ = 0;
};

// The last coding of a Transfer-Encoding value ("gzip, chunked" gives "chunked").
std::string LastTransferCoding(const std::string& value) {
  const size_t comma = value.rfind(',');
  return rtl::Trim(comma == std::string::npos ? value : value.substr(comma + 1));
}

bool SpokenProtocol(const std::string& protocol) {
  return rtl::SameText(protocol, "http") || rtl::SameText(protocol, "https");
}

// A request target goes on the wire with its spaces encoded.
std::string EncodeSpaces(const std::string& target) {
  std::string encoded;
  for (const char c : target) {
    if (c == ' ') {
      encoded += "%20";
    } else {
      encoded += c;
    }
  }
  return encoded;
}

// The port of a URL as a number: decimal digits in the range 1-65535.
int PortNumber(const std::string& text) {
  const std::optional<int64_t> port = rtl::TryDecimalDigits(text);
  if (!port) throw rtl::EConvertError("'" + text + "' is not a valid integer value");
  if (*port < 1 || *port > 65535) {
    throw ENetException("Port " + text + " is out of range (1-65535)");
  }
  return int(*port);
}

}  // namespace

// ---- response -----------------------------------------------------------------------------

int TNetHTTPResponse::StatusCode() const {
  const size_t space = StatusLine.find(' ');
  if (space == std::string::npos) return -1;
  const std::string rest = rtl::Trim(std::string_view(StatusLine).substr(space + 1));
  const std::optional<int64_t> code = rtl::TryDecimalDigits(rest.substr(0, rest.find(' ')));
  return code && *code <= 999 ? int(*code) : -1;
}

TNetHTTPResponse::TBodyFraming TNetHTTPResponse::BodyFraming() const {
  std::vector<std::string> codings;
  HeaderLines.CollectValues("Transfer-Encoding", codings);
  if (codings.empty()) return TBodyFraming::kLength;
  return rtl::SameText(LastTransferCoding(codings.back()), "chunked") ? TBodyFraming::kChunked
                                                                      : TBodyFraming::kToClose;
}

bool TNetHTTPResponse::KeepConnection() {
  if (StatusLine.size() >= 8) {
    const std::string_view version = std::string_view(StatusLine).substr(5, 3);
    if (rtl::SameText(version, "1.0")) HttpVersion = pv1_0;
    if (rtl::SameText(version, "1.1")) HttpVersion = pv1_1;
  }
  http_.CheckDisconnect(IfClosed::kReturn, HeldBytes::kKeepReadable);
  if (!http_.IsConnected()) return false;
  // Bytes beyond the reply are never taken as the next one.
  if (http_.InputBuffer().Size() > 0) return false;
  // A reply that names a length and a transfer coding has been framed two ways; which of them
  // the server meant cannot be told, so the connection ends with it.
  const TBodyFraming framing = BodyFraming();
  if (framing == TBodyFraming::kToClose) return false;
  if (framing == TBodyFraming::kChunked && !HeaderLines.ValueOf("Content-Length").empty()) {
    return false;
  }
  const std::string connection = rtl::Trim(Connection);
  const std::string proxyConnection = rtl::Trim(ProxyConnection);
  if (http_.ProtocolVersion == pv1_0) {
    return rtl::SameText(connection, "KEEP-ALIVE") || rtl::SameText(proxyConnection, "KEEP-ALIVE");
  }
  return !rtl::SameText(connection, "CLOSE") && !rtl::SameText(proxyConnection, "CLOSE");
}

// ---- exchange -----------------------------------------------------------------------------

TNetHTTPProtocol::TNetHTTPProtocol(TNetCustomHTTP& http, TNetHTTPExchangeRules& rules)
    : http_(http), rules_(rules), request_(http), response_(http) {}

void TNetHTTPProtocol::SendRequest() {
  request_.WriteToLines();
  // Proxy credentials go to the proxy only, never through a tunnel to the server.
  if (request_.Route == rkProxy || request_.Verb == hmConnect) {
    http_.ProxyParams.WriteProxyLines(request_.HeaderLines);
  }
  if (request_.Verb != hmConnect) rules_.AddCookieHeader(request_);
  const char* version = http_.ProtocolVersion == pv1_0 ? "1.0" : "1.1";
  for (const std::string& line : request_.HeaderLines.Lines()) {
    RefuseControlCharacters("header line", line, true);
  }
  http_.StartWriteBuffering(-1);
  try {
    http_.WriteLine(MethodWord(request_.Verb) + request_.Target + " HTTP/" + version);
    for (const std::string& line : request_.HeaderLines.Lines()) {
      if (!line.empty()) http_.WriteLine(line);
    }
    http_.WriteLine();
  } catch (...) {
    http_.DiscardWriteBuffering();
    http_.EndWriteBuffering();
    throw;
  }
  http_.EndWriteBuffering();
}

void TNetHTTPProtocol::ReadResponseHead() {
  response_.StatusLine = http_.ReadLine();
  if (response_.StatusLine.empty() && http_.ReadLnTimedOut()) {
    // The server closed without answering.
    throw ENetConnClosedGracefully(kClosedGracefully);
  }
  HeadLimit limit;
  limit.Count(response_.StatusLine);
  response_.HeaderLines.Clear();
  try {
    for (std::string line = http_.ReadLine(); !line.empty(); line = http_.ReadLine()) {
      limit.Count(line);
      response_.HeaderLines.Add(std::move(line));
    }
  } catch (const ENetConnClosedGracefully&) {
    // The lines read so far count; what that means is decided from the status.
    http_.CloseConnection();
  }
  response_.ReadFromLines();
  RefuseConflictingLengths();
  // A proxy's answer to a tunnel request must not set cookies for the server behind it.
  if (request_.Verb != hmConnect) rules_.StoreCookies(response_);
}

void TNetHTTPProtocol::RefuseConflictingLengths() {
  std::vector<std::string> lengths;
  response_.HeaderLines.CollectValues("Content-Length", lengths);
  for (const std::string& length : lengths) {
    if (rtl::Trim(length) != rtl::Trim(lengths[0])) {
      http_.CloseConnection();
      throw ENetException("Response has conflicting Content-Length headers");
    }
  }
}

TNetHTTPNextStep TNetHTTPProtocol::DecideNext() {
  TNetHTTPNextStep next = nsUndecided;
  const int code = response_.StatusCode();
  const int kind = code / 100;

  if ((kind == 3 && code != 304) || !response_.Location.empty()) {
    std::string target = response_.Location;
    TNetHTTPMethod method = request_.Verb;
    if (rules_.FollowsNextRedirect()) {
      if (!rules_.AllowFollowedRedirect(target, method)) RaiseStatusError();
      const TNetURI nextUri(target);
      if (!nextUri.Protocol.empty() && !SpokenProtocol(nextUri.Protocol)) {
        throw ENetUnknownProtocol("Redirect to " + rtl::EscapeControlCharacters(target) +
                                  " uses a protocol other than http and https");
      }
      if (!http_.AllowDowngrade && rtl::SameText(nextUri.Protocol, "http") &&
          rtl::SameText(http_.URL().Protocol, "https")) {
        throw ENetException("Refused a redirect from https to http: " +
                            rtl::EscapeControlCharacters(target));
      }
      next = nsFollow;
      request_.Target = target;
      request_.Verb = method;
    } else {
      next = nsDone;
      if (!rules_.AllowReportedRedirect(target, method)) RaiseStatusError();
      response_.Location = target;
    }
    if (http_.IsConnected()) DiscardBody();
    return next;
  }

  // A 401 or 407 that the authenticator can answer is sent again: by the request loop with
  // hoInProcessAuth, otherwise by the caller (or here when the server closed the connection).
  bool retry = false;
  if (kind != 2) {
    const bool proxy = code == 407 || rules_.ProxyRefusedWith401(request_, response_);
    if ((code != 401 && code != 407) || !rules_.Authorize(request_, response_, proxy))
      RaiseStatusError();
    retry = http_.HTTPOptions.count(hoInProcessAuth) > 0;
    next = nsFollow;
  }
  if (http_.IsConnected()) {
    if (retry) {
      DiscardBody();
      next = nsRetryAuth;
    } else {
      if (kind == 2 && http_.OnBeforeBody) http_.OnBeforeBody(response_);
      if (code != 204) ReadBody();
      next = nsDone;
    }
  }
  return next;
}

void TNetHTTPProtocol::ReadBody() {
  rtl::TStream* stream = response_.BodyStream;
  // A reply to HEAD announces the length of a body it never sends.
  if (stream == nullptr || request_.Verb == hmHead) return;
  switch (response_.BodyFraming()) {
    case TNetHTTPResponse::TBodyFraming::kChunked:
      ReadChunked(*stream);
      break;
    case TNetHTTPResponse::TBodyFraming::kToClose:
      ReadToClose(*stream);
      break;
    case TNetHTTPResponse::TBodyFraming::kLength:
      if (response_.ContentLength() > 0) {
        ReadKnownLength(*stream, response_.ContentLength());
      } else if (!response_.ContentLengthKnown()) {
        ReadToClose(*stream);
      }
      break;
  }
}

// A body that ends with the connection is whole only when the close is the server's own: an
// encrypted connection that ended without the server's closing alert may have been cut by
// anyone on the way.
void TNetHTTPProtocol::ReadToClose(rtl::TStream& stream) {
  http_.ReadToStreamUntilDisconnect(stream);
  const auto* ssl = dynamic_cast<TNetSSLIOHandlerSocket*>(http_.IOHandler());
  if (ssl != nullptr && !ssl->BypassEncryption() && ssl->ClosedWithoutAlert()) {
    throw ENetConnClosedGracefully(
        "The connection ended without the server's closing alert: the body may be cut short");
  }
}

void TNetHTTPProtocol::ReadKnownLength(rtl::TStream& stream, int64_t length) {
  const int64_t start = stream.Position();
  try {
    http_.ReadToStream(stream, length);
  } catch (const ENetConnClosedGracefully&) {
    // Keep every byte that arrived before the close, then report the short body.
    stream.WriteText(http_.TakeBuffered());
    throw;
  }
  if (stream.Position() - start < length) throw ENetConnClosedGracefully(kClosedGracefully);
}

void TNetHTTPProtocol::ReadChunked(rtl::TStream& stream) {
  http_.ReportStatus(hsStatusText, "Chunk Started");
  for (int64_t size = ReadChunkSize(); size > 0; size = ReadChunkSize()) {
    ReadKnownLength(stream, size);
    http_.ReadLine();  // the line end after the chunk data
  }
  // Trailer lines, if any, are read and dropped up to the empty line that ends the body, so
  // that the next reply on the connection starts where it should.
  HeadLimit limit;
  for (std::string line = http_.ReadLine(); !line.empty(); line = http_.ReadLine()) {
    limit.Count(line);
  }
}

int64_t TNetHTTPProtocol::ReadChunkSize() {
  const std::string line = http_.ReadLine();
  if (line.empty() && http_.ReadLnTimedOut()) throw ENetConnClosedGracefully(kClosedGracefully);
  // A chunk extension follows ";", optionally after blanks.
  const std::string_view digits = std::string_view(line).substr(0, line.find_first_of(" \t;"));
  const std::optional<int64_t> size = rtl::TryHexDigits(digits);
  if (!size) throw ENetException("Invalid chunk size line \"" + line + "\"");
  return *size;
}

void TNetHTTPProtocol::DiscardBody() {
  DiscardingStream scratch;
  ScopedValue<rtl::TStream*> bodyStream(response_.BodyStream, &scratch);
  ScopedValue<int> readTimeout(http_.ReadTimeout, kRedirectBodyTimeoutMs);
  try {
    ReadBody();
  } catch (const std::exception&) {
    // The body does not matter, but the connection is no longer at a reply boundary.
    http_.CloseConnection();
  }
}

void TNetHTTPProtocol::RaiseStatusError() {
  rtl::TStringStream errorBody;
  {
    ScopedValue<rtl::TStream*> bodyStream(response_.BodyStream, &errorBody);
    ScopedValue<int> readTimeout(http_.ReadTimeout, kErrorBodyTimeoutMs);
    try {
      ReadBody();
    } catch (const ENetConnClosedGracefully&) {
      // A cut-off error body still goes with the status error.
    }
  }
  throw ENetHTTPProtocolException(response_.StatusCode(), response_.StatusLine,
                                  errorBody.DataString());
}

// ---- component ----------------------------------------------------------------------------

TNetCustomHTTP::TNetCustomHTTP()
    : exchange_(
          std::make_unique<TNetHTTPProtocol>(*this, static_cast<TNetHTTPExchangeRules&>(*this))) {
  SetPort(80);
}

TNetCustomHTTP::~TNetCustomHTTP() = default;

void TNetCustomHTTP::SetHost(const std::string& host) {
  TNetTCPClient::SetHost(host);
  currentUri_.Host = host;
}

void TNetCustomHTTP::SetPort(int port) {
  TNetTCPClient::SetPort(port);
  currentUri_.Port = rtl::IntToStr(port);
}

void TNetCustomHTTP::GetToStream(const std::string& url, rtl::TStream& destination) {
  PerformRequest(hmGet, url, nullptr, &destination);
}

std::string TNetCustomHTTP::GetText(const std::string& url) {
  rtl::TMemoryStream body;
  GetToStream(url, body);
  return std::string(body.View());
}

void TNetCustomHTTP::PostStream(const std::string& url, rtl::TStream& source,
                                rtl::TStream& destination) {
  if (IsConnected()) CloseConnection();
  const TNetHTTPProtocolVersion version =
      HTTPOptions.count(hoKeepOrigProtocol) ? ProtocolVersion : pv1_0;
  ScopedValue<TNetHTTPProtocolVersion> postVersion(ProtocolVersion, version);
  PerformRequest(hmPost, url, &source, &destination);
}

void TNetCustomHTTP::PostForm(const std::string& url, const rtl::TStringList& fields,
                              rtl::TStream& destination) {
  std::string& contentType = Request().ContentType;
  if (contentType.empty() || rtl::SameText(contentType, "text/html")) {
    contentType = "application/x-www-form-urlencoded";
  }
  rtl::TStringStream body(BuildFormBody(fields));
  PostStream(url, body, destination);
}

std::string TNetCustomHTTP::BuildFormBody(const rtl::TStringList& fields) const {
  rtl::TStringList lines = fields;
  if (HTTPOptions.count(hoForceEncodeParams)) {
    for (int i = 0; i < lines.Count(); ++i) {
      std::string& line = lines[i];
      const size_t equals = line.find('=');
      if (equals == std::string::npos || equals + 1 == line.size()) continue;
      line = line.substr(0, equals + 1) + TNetURI::EncodeFormValue(line.substr(equals + 1));
    }
  }
  std::string text = lines.Text();
  if (lines.Count() >= 2) {
    std::string joined;
    for (const std::string& line : lines) joined += line + "&";
    text = joined;
  }
  return rtl::Trim(text);
}

bool TNetCustomHTTP::FollowsNextRedirect() const {
  return HandleRedirects && redirectCount_ < RedirectMaximum;
}

bool TNetCustomHTTP::AllowRedirect(std::string& target, TNetHTTPMethod& method, int redirectCount) {
  bool handled = HandleRedirects;
  if (OnRedirect) {
    int count = redirectCount;
    OnRedirect(this, target, count, handled, method);
  }
  return handled;
}

void TNetCustomHTTP::PerformRequest(TNetHTTPMethod method, const std::string& url,
                                    rtl::TStream* source, rtl::TStream* destination) {
  if (SendsBody(method) && source == nullptr) {
    throw ENetException("A request body stream is required for POST and PUT");
  }
  const int64_t start = destination != nullptr ? destination->Position() : 0;
  TNetHTTPRequest& request = Request();
  request.Target = url;
  request.Verb = method;
  request.Body = source;
  Response().BodyStream = destination;
  authAttempts_ = 0;
  proxyAuthAttempts_ = 0;

  try {
    for (bool done = false; !done;) {
      ++redirectCount_;
      PrepareTarget();
      SendAndReadHead();
      while (Response().StatusCode() == 100) exchange_->ReadResponseHead();
      switch (exchange_->DecideNext()) {
        case nsFollow:
          // A redirect body never stays in the destination.
          if (destination != nullptr) {
            destination->SetPosition(start);
            destination->SetSize(start);
          }
          authAttempts_ = 0;
          proxyAuthAttempts_ = 0;
          break;
        case nsDone:
          done = true;
          break;
        case nsUndecided:
          throw ENetException("Undefined situation");
        case nsRetryAuth: {
          // An authentication pass is not a redirect. It goes to the URL that was challenged,
          // which after a redirect is not the one first passed in.
          --redirectCount_;
          TNetURI challenged = currentUri_;
          request.Target = challenged.AsText();
          break;
        }
      }
    }
  } catch (const ENetHTTPProtocolException&) {
    CloseAfterFailure(true);
    throw;
  } catch (...) {
    CloseAfterFailure(false);
    throw;
  }
  redirectCount_ = 0;
  if (!Response().KeepConnection()) CloseConnection();
}

void TNetCustomHTTP::CloseAfterFailure(bool statusError) {
  redirectCount_ = 0;
  authRetryPending_ = false;
  try {
    // After a status error the whole reply has been read and the connection may be reused;
    // any other failure can leave unread reply bytes on it.
    if (!statusError || !Response().KeepConnection()) CloseConnection();
  } catch (const std::exception&) {
    // The failure being reported matters more than one while closing.
  }
}

void TNetCustomHTTP::PrepareTarget() {
  TNetHTTPRequest& request = Request();
  const TNetURI target(request.Target);
  if (!target.Protocol.empty() && !SpokenProtocol(target.Protocol)) {
    throw ENetUnknownProtocol("Unknown protocol \"" +
                              rtl::EscapeControlCharacters(target.Protocol) + "\" in " +
                              rtl::EscapeControlCharacters(request.Target));
  }
  if (!target.Username.empty()) {
    request.Username = target.Username;
    request.Password = target.Password;
  }
  currentUri_.Username = request.Username;
  currentUri_.Password = request.Password;
  currentUri_.Directory = MergePath(currentUri_.Directory, target.Directory, '/');
  currentUri_.Resource = target.Resource;
  currentUri_.Query = target.Query;
  if (!target.Protocol.empty()) {
    // An absolute URL names its own server; one without a host would leave the server to
    // whatever the last request used, under another scheme and port.
    if (target.Host.empty()) {
      throw ENetException("Refused a URL without a host: " +
                          rtl::EscapeControlCharacters(request.Target));
    }
    currentUri_.Protocol = target.Protocol;
    currentUri_.Host = target.Host;
    currentUri_.Port = target.Port.empty() ? DefaultPort(target.Protocol) : target.Port;
  } else {
    // A relative reference stays on the current server, with its scheme and port.
    if (currentUri_.Protocol.empty()) currentUri_.Protocol = "http";
    if (!rtl::TryDecimalDigits(currentUri_.Port).value_or(0)) {
      currentUri_.Port = DefaultPort(currentUri_.Protocol);
    }
  }
  if (currentUri_.Host.empty()) throw ENetException("Refused a request without a host");

  RefuseControlCharacters("host", currentUri_.Host);
  const std::string path = currentUri_.Directory + currentUri_.Resource + currentUri_.Query;
  RefuseControlCharacters("request target", path);
  request.Target = EncodeSpaces(path);
  if (request.Verb == hmOptions && target.Resource == "*") request.Target = "*";
  if (ProtocolVersion == pv1_0 && NeedsVersion11(request.Verb)) {
    throw ENetException("This request method is supported in HTTP 1.1");
  }
  MethodWord(request.Verb);  // refuses a method that has no request line
  request.SetContentLength(SendsBody(request.Verb) ? request.Body->Size() : -1);
  request.Host = currentUri_.Host;
  if (currentUri_.Port != DefaultPort(currentUri_.Protocol)) {
    request.Host += ":" + currentUri_.Port;
  }
  RefuseUnsafeHeaderValues(request);
}

// Values are checked before they are folded into lines, which would turn a line break in a
// value into a header line of its own.
void TNetCustomHTTP::RefuseUnsafeHeaderValues(const TNetHTTPRequest& request) {
  for (const std::string* value :
       {&request.Connection, &request.ContentVersion, &request.ContentEncoding,
        &request.ContentLanguage, &request.ContentType, &request.CacheControl, &request.Pragma,
        &request.ProxyConnection, &request.Host, &request.Accept, &request.AcceptCharSet,
        &request.AcceptEncoding, &request.AcceptLanguage, &request.From, &request.Referer,
        &request.UserAgent}) {
    RefuseControlCharacters("header value", *value, true);
  }
  for (const std::string& line : request.CustomHeaders.Lines()) {
    RefuseControlCharacters("header line", line, true);
  }
}

TNetHTTPRouteKind TNetCustomHTTP::ChooseRoute() {
  const bool secure = rtl::SameText(currentUri_.Protocol, "https");
  if (!ProxyParams.ProxyServer.empty()) {
    if (IsConnected() &&
        (!rtl::SameText(Host(), ProxyParams.ProxyServer) || Port() != ProxyParams.ProxyPort)) {
      CloseConnection();
    }
    // The connection goes to the proxy; the current URL keeps naming the origin server.
    TNetTCPClient::SetHost(ProxyParams.ProxyServer);
    TNetTCPClient::SetPort(ProxyParams.ProxyPort);
    return secure ? rkTlsProxy : rkProxy;
  }
  const int port = PortNumber(currentUri_.Port);
  if (!rtl::SameText(Host(), currentUri_.Host) || Port() != port) {
    if (IsConnected()) CloseConnection();
    SetHost(currentUri_.Host);
    SetPort(port);
  }
  return secure ? rkTls : rkDirect;
}

// The encrypting handler, or null when the component has another one (or none yet). An https
// route without one fails: its request must never go out in clear.
TNetSSLIOHandlerSocket* TNetCustomHTTP::SSLHandlerFor(TNetHTTPRouteKind route) {
  auto* ssl = dynamic_cast<TNetSSLIOHandlerSocket*>(IOHandler());
  if (!ssl && (route == rkTls || route == rkTlsProxy)) {
    throw ENetIOHandlerPropInvalid("IOHandler value is not valid");
  }
  return ssl;
}

// Direct routes encrypt exactly for https. A kept connection whose encryption is not the one
// wanted is closed rather than switched in the middle of its stream.
void TNetCustomHTTP::SetDirectEncryption(TNetSSLIOHandlerSocket& ssl, bool encrypted) {
  const bool sessionRunning = ssl.SessionStarted();
  if (IsConnected() && sessionRunning != encrypted) CloseConnection();
  ssl.SetBypassEncryption(!encrypted);
}

void TNetCustomHTTP::EnsureConnection(TNetHTTPResponse& previous) {
  if (!previous.KeepConnection()) CloseConnection();
  PollForClose(false);
  // Whatever the server sent while the connection was idle answers no request of ours.
  if (InputBuffer().Size() > 0) CloseConnection();
  sentOnKeptConnection_ = IsConnected();
  if (sentOnKeptConnection_) return;
  try {
    OpenConnection(ConnectLimit());
  } catch (const ENetSSLProtocolReplyError&) {
    CloseConnection();
    throw;
  }
}

// Asks the proxy for a tunnel to the origin server and starts encryption through it; a tunnel
// kept from the last request to the same server is used again.
void TNetCustomHTTP::OpenTunnel(TNetSSLIOHandlerSocket& ssl) {
  const std::string origin = currentUri_.Host + ":" + currentUri_.Port;
  if (IsConnected() && ssl.SessionStarted() && tunnelOrigin_ == origin) {
    if (!Response().KeepConnection()) CloseConnection();
    PollForClose(false);
    if (IsConnected() && InputBuffer().Size() == 0) {
      sentOnKeptConnection_ = true;
      return;
    }
  }
  // The request for the tunnel goes out in clear, on a fresh connection if the last one ran a
  // session (with another server, or one that has ended).
  if (IsConnected() && ssl.SessionStarted()) CloseConnection();
  tunnelOrigin_.clear();
  ssl.SetBypassEncryption(true);

  TNetHTTPProtocol tunnel(*this, *this);
  TNetHTTPRequest& connect = tunnel.Request();
  connect.UserAgent = Request().UserAgent;
  connect.Host = Request().Host;
  connect.SetContentLength(Request().ContentLength());
  connect.Pragma = "no-cache";
  connect.Target = origin;
  connect.Verb = hmConnect;
  connect.ProxyConnection = "keep-alive";
  rtl::TMemoryStream replyBody;
  tunnel.Response().BodyStream = &replyBody;
  for (;;) {
    EnsureConnection(tunnel.Response());
    tunnel.SendRequest();
    tunnel.ReadResponseHead();
    TNetHTTPResponse& reply = tunnel.Response();
    if (reply.StatusCode() == 200) {
      RefuseTunnelBytes(reply);
      break;
    }
    // Errors raise here; only a proxy authorization to send makes the request worth repeating.
    const TNetHTTPNextStep step = tunnel.DecideNext();
    if (reply.StatusCode() != 407 || (step != nsFollow && step != nsRetryAuth)) {
      throw ENetSSLProtocolReplyError(reply.StatusCode(), reply.StatusLine);
    }
  }
  ssl.SetPeerHostName(currentUri_.Host);
  ssl.SetBypassEncryption(false);
  tunnelOrigin_ = origin;
  sentOnKeptConnection_ = false;
}

// Once the tunnel is open, everything read from the connection is taken as the server's
// answer through the session. Plain bytes already buffered behind the proxy's reply, or a body
// the reply announces, would come first and were never encrypted by the server: the proxy
// itself would be answering.
void TNetCustomHTTP::RefuseTunnelBytes(TNetHTTPResponse& reply) {
  const bool announcesBody =
      reply.BodyFraming() != TNetHTTPResponse::TBodyFraming::kLength || reply.ContentLength() > 0;
  if (announcesBody || InputBuffer().Size() > 0) {
    CloseConnection();
    throw ENetSSLProtocolReplyError(reply.StatusCode(),
                                    "The proxy sent data after its tunnel reply; refused: " +
                                        rtl::EscapeControlCharacters(reply.StatusLine));
  }
}

int TNetCustomHTTP::ConnectLimit() const {
  const int limit = ConnectTimeout == kUseReadTimeout ? ReadTimeout : ConnectTimeout;
  const int left = DeadlineLeftMs();
  if (left < 0) return limit;
  return limit > 0 ? std::min(limit, left) : left;
}

void TNetCustomHTTP::SendAndReadHead() {
  try {
    OpenAndSend();
    exchange_->ReadResponseHead();
  } catch (const ENetException& failure) {
    if (!MaySendAgain(failure)) throw;
    // The server closed the kept connection while it was idle, before the request reached it.
    CloseConnection();
    OpenAndSend();
    exchange_->ReadResponseHead();
  }
}

// A request that went out on a kept connection and got not a single byte back, because the
// connection was closed or reset, is sent once more on a new connection. POST bodies are never
// sent twice.
bool TNetCustomHTTP::MaySendAgain(const ENetException& failure) {
  if (!sentOnKeptConnection_ || Request().Verb == hmPost || InputBuffer().Size() > 0) {
    return false;
  }
  if (dynamic_cast<const ENetConnClosedGracefully*>(&failure) != nullptr) return true;
  const auto* socketError = dynamic_cast<const ENetSocketError*>(&failure);
  if (socketError == nullptr) return false;
  const int error = socketError->LastError();
  return error == kErrorConnectionAborted || error == kErrorConnectionReset ||
         error == kErrorShutdown;
}

void TNetCustomHTTP::OpenAndSend() {
  TNetHTTPRequest& request = Request();
  request.Route = ChooseRoute();
  TNetSSLIOHandlerSocket* ssl = SSLHandlerFor(request.Route);
  if (request.Route == rkProxy) request.Target = EncodeSpaces(currentUri_.AsText());
  if (request.Route == rkTls || request.Route == rkTlsProxy) {
    request.Connection.clear();
  } else if (ProtocolVersion == pv1_0 && request.Connection.empty()) {
    if (request.Route == rkDirect) request.Connection = "keep-alive";
    if (request.Route == rkProxy) request.ProxyConnection = "keep-alive";
  }
  if (request.Route == rkTlsProxy) {
    OpenTunnel(*ssl);
  } else {
    if (ssl) SetDirectEncryption(*ssl, request.Route == rkTls);
    EnsureConnection(Response());
  }
  exchange_->SendRequest();
  authRetryPending_ = false;
  if (SendsBody(request.Verb)) WriteWholeStream(*request.Body);
}

}  // namespace lumora::net
