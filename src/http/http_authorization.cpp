// The HTTP client's answers to 401 and 407 replies: choosing an authentication class from the
// challenges, asking the program for credentials, the attempt limits, what happens to a
// finished authentication when the connection closes, and which credentials follow a redirect.
#include "http/http_client.h"
#include "rtl/conversions.h"

namespace lumora::net {

namespace {

// The class of the first challenge whose scheme (its first word) is registered.
TNetAuthenticationClass FirstKnownScheme(const TNetHeaderList& challenges) {
  for (const std::string& challenge : challenges.Lines()) {
    if (TNetAuthenticationClass known = FindSchemeClass(challenge.substr(0, challenge.find(' ')))) {
      return known;
    }
  }
  return nullptr;
}

// Makes the authenticator for the challenges unless there is one; false when no scheme fits.
bool EnsureAuthenticator(TNetCustomHTTP& http, std::unique_ptr<TNetAuthentication>& authenticator,
                         const TNetHeaderList& challenges,
                         const TNetOnSelectAuthorization& onSelect) {
  if (authenticator) return true;
  TNetAuthenticationClass chosen = FirstKnownScheme(challenges);
  if (chosen == nullptr) return false;
  if (onSelect) onSelect(&http, chosen, challenges);
  if (chosen == nullptr) return false;
  authenticator = chosen->Create();
  return true;
}

// Advances the authenticator until it has an answer (true) or gives up. When it needs
// credentials it is given `username` and `password` and `ask` is called; credentials given
// there are kept in `username` and `password`, and `accepted` runs.
bool AdvanceToAnswer(TNetCustomHTTP& http, TNetAuthentication& authenticator, std::string& username,
                     std::string& password, const TNetOnAuthorization& ask,
                     const std::function<void()>& accepted) {
  for (;;) {
    switch (authenticator.Advance()) {
      case NeedCredentials: {
        authenticator.SetUsername(username);
        authenticator.SetPassword(password);
        bool handled = false;
        ask(&http, &authenticator, handled);
        // Without a user name the same question would come back for ever.
        if (!handled || authenticator.Username().empty()) return false;
        username = authenticator.Username();
        password = authenticator.Password();
        accepted();
        break;
      }
      case Retry:
        return true;
      case GiveUp:
        return false;
    }
  }
}

// The credentials a request carries to the server.
struct Credentials {
  std::string username;
  std::string password;
  bool basic = false;
  std::unique_ptr<TNetAuthentication> authenticator;

  static Credentials TakeFrom(TNetHTTPRequest& request) {
    Credentials taken{std::move(request.Username), std::move(request.Password),
                      request.BasicAuthentication, std::move(request.Authenticator)};
    request.Username.clear();
    request.Password.clear();
    request.BasicAuthentication = false;
    return taken;
  }

  void PutBack(TNetHTTPRequest& request) {
    request.Username = std::move(username);
    request.Password = std::move(password);
    request.BasicAuthentication = basic;
    request.Authenticator = std::move(authenticator);
  }

  static bool Present(const TNetHTTPRequest& request) {
    return !request.Username.empty() || !request.Password.empty() || request.BasicAuthentication ||
           request.Authenticator;
  }
};

}  // namespace

bool TNetCustomHTTP::Authorize(TNetHTTPRequest& request, TNetHTTPResponse& response, bool proxy) {
  std::unique_ptr<TNetAuthentication>& authenticator =
      proxy ? ProxyParams.Authenticator : request.Authenticator;
  const bool hadAuthenticator = authenticator != nullptr;
  const int attempts = proxy ? proxyAuthAttempts_ : authAttempts_;
  const bool authorized =
      attempts < AuthRetries &&
      (proxy ? TryProxyAuthorization(request, response) : TryAuthorization(request, response));
  if (authorized) {
    authRetryPending_ = true;
    return true;
  }
  // One made for this challenge and never given credentials would send an empty user name
  // and password with every later request.
  if (!hadAuthenticator) {
    authenticator.reset();
  } else if (authenticator) {
    authenticator->Restart();
  }
  return false;
}

bool TNetCustomHTTP::TryAuthorization(TNetHTTPRequest& request, TNetHTTPResponse& response) {
  ++authAttempts_;
  if (!EnsureAuthenticator(*this, request.Authenticator, response.WWWAuthenticate,
                           OnSelectAuthorization) ||
      !OnAuthorization) {
    return false;
  }
  TNetAuthentication& authenticator = *request.Authenticator;
  authenticator.SetUsername(request.Username);
  authenticator.SetPassword(request.Password);
  authenticator.Parameters.SetValueOf("Authorization", authenticator.HeaderValue());
  authenticator.TakeChallenges(response.WWWAuthenticate);
  return AdvanceToAnswer(*this, authenticator, request.Username, request.Password, OnAuthorization,
                         [&] { request.BasicAuthentication = true; });
}

bool TNetCustomHTTP::TryProxyAuthorization(TNetHTTPRequest& request, TNetHTTPResponse& response) {
  ++proxyAuthAttempts_;
  if (!EnsureAuthenticator(*this, ProxyParams.Authenticator, ProxyChallenges(response),
                           OnSelectProxyAuthorization)) {
    return false;
  }
  if (response.StatusCode() == 407) proxyChallenges_ = response.ProxyAuthenticate.Lines();
  // A 407 means the stored proxy password did not do: the handler is asked again, with the
  // user name it gave before.
  TNetAuthentication& authenticator = *ProxyParams.Authenticator;
  ProxyParams.ProxyPassword.clear();
  authenticator.Restart();
  if (!OnProxyAuthorization) return false;
  authenticator.SetUsername("");
  authenticator.SetPassword("");
  authenticator.TakeChallenges(ProxyChallenges(response));
  return AdvanceToAnswer(*this, authenticator, ProxyParams.ProxyUsername, ProxyParams.ProxyPassword,
                         OnProxyAuthorization, [] {});
}

const TNetHeaderList& TNetCustomHTTP::ProxyChallenges(const TNetHTTPResponse& response) const {
  return response.StatusCode() == 401 ? response.WWWAuthenticate : response.ProxyAuthenticate;
}

// Some proxies answer credentials they refuse with 401 and their own challenge again instead
// of 407. Such a reply to a request that carried the proxy's credentials is the proxy's refusal;
// anything else is the server's.
bool TNetCustomHTTP::ProxyRefusedWith401(const TNetHTTPRequest& request,
                                         const TNetHTTPResponse& response) const {
  if (response.StatusCode() != 401 || request.Route != rkProxy || proxyChallenges_.empty() ||
      (!ProxyParams.BasicAuthentication && !ProxyParams.Authenticator)) {
    return false;
  }
  return response.WWWAuthenticate.Lines() == proxyChallenges_;
}

void TNetCustomHTTP::FireDisconnected() {
  TNetTCPClient::FireDisconnected();
  std::unique_ptr<TNetAuthentication>& authenticator = Request().Authenticator;
  // An answer still to be sent is not finished, even when the server closed after its challenge.
  if (authenticator && !authRetryPending_ && authenticator->Step == authenticator->StepCount()) {
    if (authenticationManager_ != nullptr) {
      authenticationManager_->AddAuthentication(*authenticator, currentUri_);
    }
    authenticator.reset();
  }
  if (ProxyParams.Authenticator) ProxyParams.Authenticator->Restart();
}

void TNetCustomHTTP::SetAuthenticationManager(TNetAuthenticationManager* manager) {
  if (authenticationManager_ != nullptr) authenticationManager_->RemoveFreeNotification(this);
  authenticationManager_ = manager;
  if (authenticationManager_ != nullptr) authenticationManager_->FreeNotification(this);
}

void TNetCustomHTTP::Notification(TNetBaseComponent* component, TOperation operation) {
  TNetTCPClient::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == cookieManager_ && !ownCookieManager_) cookieManager_ = nullptr;
  if (component == authenticationManager_) authenticationManager_ = nullptr;
}

bool TNetCustomHTTP::AllowRedirectKeepingCredentials(std::string& target, TNetHTTPMethod& method,
                                                     int redirectCount) {
  // The handler sees the request without credentials; what it sets is what goes along.
  TNetHTTPRequest& request = Request();
  Credentials withheld = Credentials::TakeFrom(request);
  bool allowed = false;
  try {
    allowed = AllowRedirect(target, method, redirectCount);
  } catch (...) {
    withheld.PutBack(request);
    throw;
  }
  if (!Credentials::Present(request) && (!allowed || SameOrigin(target))) {
    withheld.PutBack(request);
  }
  return allowed;
}

// Credentials belong to a scheme, host and port together: the same host under http, or on
// another port, may be someone else's server or the same one without encryption.
bool TNetCustomHTTP::SameOrigin(const std::string& target) const {
  const TNetURI next(target);
  if (next.Protocol.empty()) return true;  // relative: the same server
  return rtl::SameText(next.Protocol, currentUri_.Protocol) && !next.Host.empty() &&
         rtl::SameText(next.Host, currentUri_.Host) && EffectivePort(next) == currentUri_.Port;
}

}  // namespace lumora::net
