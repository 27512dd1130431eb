// The HTTP client's side of the cookie store: cookies taken from every reply head and the
// "Cookie" line of every request.
#include "http/http_client.h"

namespace lumora::net {

void TNetCustomHTTP::SetCookieManager(TNetCookieManager* manager) {
  if (manager == cookie_manager_) return;
  if (cookie_manager_ != nullptr && !own_cookie_manager_) {
    cookie_manager_->RemoveFreeNotification(this);
  }
  own_cookie_manager_.reset();
  cookie_manager_ = manager;
  if (cookie_manager_ != nullptr) cookie_manager_->FreeNotification(this);
}

void TNetCustomHTTP::StoreCookies(const TNetHTTPResponse& response) {
  if (cookie_manager_ == nullptr && AllowCookies) {
    own_cookie_manager_ = std::make_unique<TNetCookieManager>();
    cookie_manager_ = own_cookie_manager_.get();
  }
  if (cookie_manager_ == nullptr) return;
  const TNetHeaderList& lines = response.HeaderLines;
  const bool encrypted = RunsEncrypted(Request());
  std::vector<std::string> values;
  lines.CollectValues("Set-cookie", values);
  for (const std::string& value : values) {
    cookie_manager_->AcceptSetCookie(value, current_uri_, encrypted);
  }
  values.clear();
  lines.CollectValues("Set-cookie2", values);
  for (const std::string& value : values) {
    cookie_manager_->AcceptSetCookie2(value, current_uri_, encrypted);
  }
}

bool TNetCustomHTTP::RunsEncrypted(const TNetHTTPRequest& request) {
  return request.Route == rkTls || request.Route == rkTlsProxy;
}

void TNetCustomHTTP::AddCookieHeader(TNetHTTPRequest& request) {
  if (cookie_manager_ == nullptr) return;
  const bool encrypted = RunsEncrypted(request);
  const std::string cookies = cookie_manager_->BuildCookieHeader(current_uri_, encrypted);
  RefuseControlCharacters("header value", cookies, true);
  if (!cookies.empty()) request.HeaderLines.SetValueOf("Cookie", cookies);
}

}  // namespace lumora::net
