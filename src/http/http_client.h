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

#include "http/authentication.h"
#include "http/cookies.h"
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
  ENetHTTPProtocolException(int32_t statusCode, const std::string& statusLine,
                            std::string errorBody)
      : ENetProtocolReplyError(statusCode, statusLine), errorBody_(std::move(errorBody)) {}
  const std::string& ErrorBody() const { return errorBody_; }

 private:
  std::string errorBody_;
};

// A URL (or a redirect target) whose protocol is neither http nor https.
class ENetUnknownProtocol : public ENetException {
 public:
  explicit ENetUnknownProtocol(const std::string& message = "") : ENetException(message) {}
};

class TNetCustomHTTP;
class TNetSSLIOHandlerSocket;

using TNetHTTPOnRedirectEvent =
    std::function<void(TNetBaseComponent* sender, std::string& dest, int& numRedirect,
                       bool& handled, TNetHTTPMethod& method)>;

// Lets the program replace the authentication class chosen for the challenges in authInfo.
using TNetOnSelectAuthorization =
    std::function<void(TNetBaseComponent* sender, TNetAuthenticationClass& authenticationClass,
                       const TNetHeaderList& authInfo)>;
// Asks the program for credentials: it sets them on authentication and sets handled.
using TNetOnAuthorization = std::function<void(TNetBaseComponent* sender,
                                               TNetAuthentication* authentication, bool& handled)>;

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

// What an exchange needs of its component beyond the component's public face: the cookie,
// redirect and authorization rules the component keeps to itself. The component hands itself
// to its exchange as this.
class TNetHTTPExchangeRules {
 public:
  // Adds the stored cookies that go with the request; takes those the reply sets.
  virtual void AddCookieHeader(TNetHTTPRequest& request) = 0;
  virtual void StoreCookies(const TNetHTTPResponse& response) = 0;
  // Whether the next redirect is followed here (rather than reported to the caller).
  virtual bool FollowsNextRedirect() const = 0;
  // Asks whether the redirect to target is followed, or reported; the program may change the
  // target and the method.
  virtual bool AllowFollowedRedirect(std::string& target, TNetHTTPMethod& method) = 0;
  virtual bool AllowReportedRedirect(std::string& target, TNetHTTPMethod& method) = 0;
  // Whether a 401 is the proxy's refusal; answers a 401 or 407 when the attempts allow it.
  virtual bool ProxyRefusedWith401(const TNetHTTPRequest& request,
                                   const TNetHTTPResponse& response) const = 0;
  virtual bool Authorize(TNetHTTPRequest& request, TNetHTTPResponse& response, bool proxy) = 0;

 protected:
  ~TNetHTTPExchangeRules() = default;
};

// One request/response exchange of a component: writes the request head, reads response
// heads and bodies and decides what happens next.
class TNetHTTPProtocol {
 public:
  TNetHTTPProtocol(TNetCustomHTTP& http, TNetHTTPExchangeRules& rules);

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
  void ReadToClose(rtl::TStream& stream);
  void ReadChunked(rtl::TStream& stream);
  int64_t ReadChunkSize();
  void DiscardBody();
  [[noreturn]] void RaiseStatusError();

  TNetCustomHTTP& http_;
  TNetHTTPExchangeRules& rules_;
  TNetHTTPRequest request_;
  TNetHTTPResponse response_;
};

class TNetCustomHTTP : public TNetTCPClient, private TNetHTTPExchangeRules {
 public:
  TNetCustomHTTP();
  ~TNetCustomHTTP() override;

  // ---- properties ----
  int AuthRetries = 3;       // authorization attempts per request, for server and proxy each
  bool AllowCookies = true;  // make a cookie manager on demand when none is set
  bool HandleRedirects = false;
  TNetHTTPProtocolVersion ProtocolVersion = pv1_1;
  int RedirectMaximum = 15;
  // Follow a redirect from an https URL to an http one; refused by default, as it would
  // carry the rest of the transfer in clear.
  bool AllowDowngrade = false;
  // Milliseconds a connect may take; 0 without limit, kUseReadTimeout (the default) the
  // ReadTimeout.
  int ConnectTimeout = kUseReadTimeout;
  TNetProxyConnectionInfo ProxyParams;
  TNetHTTPOptions HTTPOptions = {hoForceEncodeParams};
  TNetHTTPOnRedirectEvent OnRedirect;
  TNetOnSelectAuthorization OnSelectAuthorization;
  TNetOnSelectAuthorization OnSelectProxyAuthorization;
  TNetOnAuthorization OnAuthorization;
  TNetOnAuthorization OnProxyAuthorization;
  // Called with the head of a successful reply just before its body goes into the destination:
  // the handler may move the destination's position (a body that replaces what an earlier
  // request delivered) or raise to refuse the reply, which closes the connection.
  std::function<void(TNetHTTPResponse& response)> OnBeforeBody;

  // The cookie store; one made on demand is owned by the component. Setting another frees
  // that one; a manager set here is forgotten when it is destroyed.
  TNetCookieManager* CookieManager() const { return cookieManager_; }
  void SetCookieManager(TNetCookieManager* manager);
  // Receives the authentications finished when a connection closes; none by default.
  TNetAuthenticationManager* AuthenticationManager() const { return authenticationManager_; }
  void SetAuthenticationManager(TNetAuthenticationManager* manager);

  TNetHTTPRequest& Request() { return exchange_->Request(); }
  // Copies the settings of another request (accept, agent, credentials and the like).
  void SetRequest(const TNetHTTPRequest& request) { Request().Assign(request); }
  TNetHTTPResponse& Response() { return exchange_->Response(); }
  const std::string& ResponseText() { return Response().StatusLine; }
  int ResponseCode() { return Response().StatusCode(); }
  // The URL of the request in progress (or the last one): the base for relative URLs.
  const TNetURI& URL() const { return currentUri_; }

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
  // Asks OnRedirect whether to follow a redirect (handled starts as HandleRedirects); the
  // handler may change the target and the method.
  virtual bool AllowRedirect(std::string& target, TNetHTTPMethod& method, int redirectCount);
  // Prepare the request's (or the proxy's) authenticator for the challenges of a 401 (407)
  // reply; true when the request can be sent again with it.
  virtual bool TryAuthorization(TNetHTTPRequest& request, TNetHTTPResponse& response);
  virtual bool TryProxyAuthorization(TNetHTTPRequest& request, TNetHTTPResponse& response);

  // A finished authentication is handed to the authentication manager and freed; the proxy's
  // starts again.
  void FireDisconnected() override;
  void Notification(TNetBaseComponent* component, TOperation operation) override;

 private:
  void PrepareTarget();
  // Refuses a request whose header values hold a control character other than TAB.
  static void RefuseUnsafeHeaderValues(const TNetHTTPRequest& request);
  TNetHTTPRouteKind ChooseRoute();
  TNetSSLIOHandlerSocket* SSLHandlerFor(TNetHTTPRouteKind route);
  void SetDirectEncryption(TNetSSLIOHandlerSocket& ssl, bool encrypted);
  void OpenTunnel(TNetSSLIOHandlerSocket& ssl);
  void RefuseTunnelBytes(TNetHTTPResponse& reply);
  void SendAndReadHead();
  void OpenAndSend();
  void EnsureConnection(TNetHTTPResponse& previous);
  // The connect's time limit, shortened to what is left before the deadline.
  int ConnectLimit() const;
  bool MaySendAgain(const ENetException& failure);
  void CloseAfterFailure(bool statusError);

  // Cookies: stored from every reply head and sent with every request, a tunnel's excepted.
  void StoreCookies(const TNetHTTPResponse& response) override;
  static bool RunsEncrypted(const TNetHTTPRequest& request);
  void AddCookieHeader(TNetHTTPRequest& request) override;
  // Answers a 401 (or 407) within the attempt limit; a refusal restarts the authenticator.
  bool Authorize(TNetHTTPRequest& request, TNetHTTPResponse& response, bool proxy) override;
  // The challenges of the proxy in a 407, or in a 401 that ProxyRefusedWith401 recognised.
  const TNetHeaderList& ProxyChallenges(const TNetHTTPResponse& response) const;
  bool ProxyRefusedWith401(const TNetHTTPRequest& request,
                           const TNetHTTPResponse& response) const override;
  // Redirects are followed while HandleRedirects is set and RedirectMaximum not reached.
  bool FollowsNextRedirect() const override;
  bool AllowFollowedRedirect(std::string& target, TNetHTTPMethod& method) override {
    return AllowRedirectKeepingCredentials(target, method, redirectCount_);
  }
  bool AllowReportedRedirect(std::string& target, TNetHTTPMethod& method) override {
    return AllowRedirect(target, method, redirectCount_);
  }
  // AllowRedirect for a redirect that is followed: credentials go along only to the same
  // scheme, host and port, unless OnRedirect supplies them again.
  bool AllowRedirectKeepingCredentials(std::string& target, TNetHTTPMethod& method,
                                       int redirectCount);
  bool SameOrigin(const std::string& target) const;

  TNetCookieManager* cookieManager_ = nullptr;
  std::unique_ptr<TNetCookieManager> ownCookieManager_;
  TNetAuthenticationManager* authenticationManager_ = nullptr;
  int authAttempts_ = 0;
  int proxyAuthAttempts_ = 0;
  // The proxy's challenge lines of the last 407 answered.
  std::vector<std::string> proxyChallenges_;
  // Between an accepted challenge and the request sent again with its answer.
  bool authRetryPending_ = false;

  TNetURI currentUri_;
  std::unique_ptr<TNetHTTPProtocol> exchange_;
  std::string originalUrl_;
  int redirectCount_ = 0;
  bool sentOnKeptConnection_ = false;
  std::string tunnelOrigin_;  // host:port the encrypted tunnel through the proxy leads to
};

// The component as the application uses it.
class TNetHTTP : public TNetCustomHTTP {};

}  // namespace lumora::net
