// The HTTP/1.0 and HTTP/1.1 client component: one call (get this URL into this stream, post
// this form) becomes a complete exchange over a kept-alive or fresh TCP connection, with
// redirects, status errors and bodies by length, by chunks or up to the close.
//
// Typical use:
//   TNetHTTP http;
//   http.Request().ContentType = "application/x-www-form-urlencoded";
//   http.OnWork = [](TNetComponent*, TWorkMode, int32_t count) { ... };
//   std::string text = http.GetText("http://host/dir/ver.php?ver=all");
//   http.GetToStream("http://host/Download/Client/setup.exe", memory_stream);
//   http.Response().ContentLength(), http.Response().ContentType, http.Response().HeaderLines
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "http/header_info.h"
#include "http/uri.h"
#include "rtl/stream.h"
#include "rtl/string_list.h"
#include "transport/net_exceptions.h"
#include "transport/tcp_client.h"

namespace lumora::net {

enum TNetHTTPMethod { hmHead, hmGet, hmPost, hmOptions, hmTrace, hmPut, hmDelete, hmConnect };
enum TNetHTTPOption { hoInProcessAuth, hoKeepOrigProtocol, hoForceEncodeParams };
using TNetHTTPOptions = std::set<TNetHTTPOption>;
enum TNetHTTPProtocolVersion { pv1_0, pv1_1 };
enum TNetHTTPRouteKind { rkDirect, rkTls, rkProxy, rkTlsProxy };
enum TNetHTTPNextStep { nsFollow, nsDone, nsUndecided, nsRetryAuth };

// A reply whose status the client does not accept: the message is the status line, the reply
// code is the status code and ErrorBody the text of the reply's body.
class ENetHTTPProtocolException : public ENetProtocolReplyError {
 public:
  ENetHTTPProtocolException(int32_t status_code, const std::string& status_line,
                            std::string error_body)
      : ENetProtocolReplyError(status_code, status_line), error_body_(std::move(error_body)) {}
  const std::string& ErrorBody() const { return error_body_; }

 private:
  std::string error_body_;
};

// A URL (or a redirect target) whose protocol is neither http nor https.
class ENetUnknownProtocol : public ENetException {
 public:
  explicit ENetUnknownProtocol(const std::string& message = "") : ENetException(message) {}
};

class TNetCustomHTTP;

using TNetHTTPOnRedirectEvent =
    std::function<void(TNetBaseComponent* Sender, std::string& dest, int& NumRedirect,
                       bool& Handled, TNetHTTPMethod& VMethod)>;

class TNetHTTPRequest : public TNetRequestHeaderInfo {
 public:
  explicit TNetHTTPRequest(TNetCustomHTTP& http) : http_(http) {}

  TNetCustomHTTP& HTTP() const { return http_; }

  std::string Target;  // the URL as passed, then the path written in the request line
  TNetHTTPMethod Verb = hmGet;
  rtl::TStream* Body = nullptr;  // the source of POST and PUT, borrowed
  TNetHTTPRouteKind Route = rkDirect;

 private:
  TNetCustomHTTP& http_;
};

class TNetHTTPResponse : public TNetResponseHeaderInfo {
 public:
  explicit TNetHTTPResponse(TNetCustomHTTP& http) : http_(http) {}

  TNetCustomHTTP& HTTP() const { return http_; }

  // The code in the status line (decimal digits); -1 when it holds none.
  int StatusCode() const;
  // Whether the connection stays open after this reply: it must still be open with nothing
  // unread in its input buffer, the body's end must be known from its framing, and the reply
  // must allow it under the protocol version the component sent.
  bool KeepConnection();

  // How the body is delimited. A transfer coding ending in "chunked" wins over a length; with
  // any other last coding the body runs to the close.
  enum class TBodyFraming { kLength, kChunked, kToClose };
  TBodyFraming BodyFraming() const;
  bool Chunked() const { return BodyFraming() == TBodyFraming::kChunked; }

  std::string StatusLine;
  TNetHTTPProtocolVersion HttpVersion = pv1_1;  // as the status line gives it; informational
  rtl::TStream* BodyStream = nullptr;           // receives the body, borrowed

 private:
  TNetCustomHTTP& http_;
};

// One request/response exchange of a component: writes the request head, reads response
// heads and bodies and decides what happens next.
class TNetHTTPProtocol {
 public:
  explicit TNetHTTPProtocol(TNetCustomHTTP& http);

  TNetHTTPRequest& Request() { return request_; }
  TNetHTTPResponse& Response() { return response_; }

  // Writes the request line and header lines as one block.
  void SendRequest();
  // Reads the status line and the header lines into the response record.
  void ReadResponseHead();
  // Decides from the status code whether the exchange is done, to be repeated, or failed;
  // reads or discards the body accordingly.
  TNetHTTPNextStep DecideNext();
  // Reads the body into the response's BodyStream (nothing without one).
  void ReadBody();

 private:
  // Refuses a reply whose Content-Length lines disagree, closing the connection.
  void RefuseConflictingLengths();
  void ReadKnownLength(rtl::TStream& stream, int64_t length);
  void ReadChunked(rtl::TStream& stream);
  int64_t ReadChunkSize();
  void DiscardBody();
  [[noreturn]] void RaiseStatusError();

  TNetCustomHTTP& http_;
  TNetHTTPRequest request_;
  TNetHTTPResponse response_;
};

class TNetCustomHTTP : public TNetTCPClient {
 public:
  TNetCustomHTTP();
  ~TNetCustomHTTP() override;

  // ---- properties ----
  bool HandleRedirects = false;
  TNetHTTPProtocolVersion ProtocolVersion = pv1_1;
  int RedirectMaximum = 15;
  TNetProxyConnectionInfo ProxyParams;
  TNetHTTPOptions HTTPOptions = {hoForceEncodeParams};
  TNetHTTPOnRedirectEvent OnRedirect;

  TNetHTTPRequest& Request() { return exchange_->Request(); }
  // Copies the settings of another request (accept, agent, credentials and the like).
  void SetRequest(const TNetHTTPRequest& request) { Request().Assign(request); }
  TNetHTTPResponse& Response() { return exchange_->Response(); }
  const std::string& ResponseText() { return Response().StatusLine; }
  int ResponseCode() { return Response().StatusCode(); }
  // The URL of the request in progress (or the last one): the base for relative URLs.
  const TNetURI& URL() const { return current_uri_; }

  // Setting Host or Port also sets them in the current URL.
  void SetHost(const std::string& host) override;
  void SetPort(int port) override;

  // ---- operations; all block the calling thread ----
  void GetToStream(const std::string& url, rtl::TStream& destination);
  std::string GetText(const std::string& url);
  // Posts over a fresh connection with HTTP/1.0 unless hoKeepOrigProtocol is set.
  void PostStream(const std::string& url, rtl::TStream& source, rtl::TStream& destination);
  // Posts the name=value lines URL-encoded (values encoded with hoForceEncodeParams).
  void PostForm(const std::string& url, const rtl::TStringList& fields, rtl::TStream& destination);
  // The request loop. A source is required for hmPost and hmPut; the destination may be null.
  virtual void PerformRequest(TNetHTTPMethod method, const std::string& url, rtl::TStream* source,
                              rtl::TStream* destination);

  // The body PostForm sends for the given lines.
  std::string BuildFormBody(const rtl::TStringList& fields) const;

 protected:
  // Asks OnRedirect whether to follow a redirect (Handled starts as HandleRedirects); the
  // handler may change the target and the method.
  virtual bool AllowRedirect(std::string& target, TNetHTTPMethod& method, int redirect_count);

 private:
  friend class TNetHTTPProtocol;

  void PrepareTarget();
  // Refuses a request whose header values hold a control character other than TAB.
  static void RefuseUnsafeHeaderValues(const TNetHTTPRequest& request);
  TNetHTTPRouteKind ChooseRoute();
  void SendAndReadHead();
  void OpenAndSend();
  void EnsureConnection();
  int ConnectTimeout() const;
  bool MaySendAgain(const ENetException& failure);
  void CloseAfterFailure(bool status_error);

  TNetURI current_uri_;
  std::unique_ptr<TNetHTTPProtocol> exchange_;
  std::string original_url_;
  int redirect_count_ = 0;
  bool sent_on_kept_connection_ = false;
};

// The component as the application uses it.
class TNetHTTP : public TNetCustomHTTP {};

}  // namespace lumora::net
