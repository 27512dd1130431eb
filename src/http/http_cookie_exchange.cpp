// The HTTP client's side of the cookie store: cookies taken from every reply head and the
// "Cookie" line of every request.
#include "http/http_client.h"

namespace lumora::net {

void TNetCustomHTTP::SetCookieManager(TNetCookieManager* manager) {
  // The early return matters when the owned manager is passed back in: the reset below would free
  // it while cookieManager_ still points at it.
  if (manager == cookieManager_) return;
  // A manager the component made itself was never registered for free notification, so only a
  // borrowed one is unregistered.
  if (cookieManager_ != nullptr && !ownCookieManager_) {
    cookieManager_->RemoveFreeNotification(this);
  }
  ownCookieManager_.reset();
  cookieManager_ = manager;
  if (cookieManager_ != nullptr) cookieManager_->FreeNotification(this);
}

void TNetCustomHTTP::StoreCookies(const TNetHTTPResponse& response) {
  // The store is made on the first reply head, so a request sent before any reply carries no
  // Cookie line.
  if (cookieManager_ == nullptr && AllowCookies) {
    ownCookieManager_ = std::make_unique<TNetCookieManager>();
    cookieManager_ = ownCookieManager_.get();
  }
  if (cookieManager_ == nullptr) return;
  const TNetHeaderList& lines = response.HeaderLines;
  // Cookies are accepted against currentUri_, marked encrypted by the route of the current
  // request.
  const bool encrypted = RunsEncrypted(Request());
  std::vector<std::string> values;
  lines.CollectValues("Set-cookie", values);
  for (const std::string& value : values) {
    cookieManager_->AcceptSetCookie(value, currentUri_, encrypted);
  }
  values.clear();
  lines.CollectValues("Set-cookie2", values);
  for (const std::string& value : values) {
    cookieManager_->AcceptSetCookie2(value, currentUri_, encrypted);
  }
}

bool TNetCustomHTTP::RunsEncrypted(const TNetHTTPRequest& request) {
  return request.Route == rkTls || request.Route == rkTlsProxy;
}

void TNetCustomHTTP::AddCookieHeader(TNetHTTPRequest& request) {
  if (cookieManager_ == nullptr) return;
  const bool encrypted = RunsEncrypted(request);
  const std::string cookies = cookieManager_->BuildCookieHeader(currentUri_, encrypted);
  RefuseControlCharacters("header value", cookies, true);
  // An empty result leaves any Cookie line already in the request untouched.
  if (!cookies.empty()) request.HeaderLines.SetValueOf("Cookie", cookies);
}

}  // namespace lumora::net
