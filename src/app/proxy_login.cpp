#include "app/proxy_login.h"

#include "app/text.h"
#include "http/http_client.h"

namespace lumora::app {

void ProxyLogin::Serve(net::TNetCustomHTTP& http) {
  answers_ = 0;
  mostAnswers_ = http.AuthRetries;
  net::TNetProxyConnectionInfo& proxy = http.ProxyParams;
  if (proxy.ProxyServer.empty()) return;
  if (given_) {
    proxy.ProxyUsername = given_->Username;
    proxy.ProxyPassword = given_->Password;
    proxy.BasicAuthentication = true;
  }
  // The box needs the request loop to send the answer; the answer is asked for on the spot.
  http.HTTPOptions.insert(net::hoInProcessAuth);
  const std::string address = proxy.ProxyServer + ":" + std::to_string(proxy.ProxyPort);
  http.OnProxyAuthorization = [this, address](net::TNetBaseComponent*,
                                              net::TNetAuthentication* authentication,
                                              bool& handled) {
    // A user name the client offers is one the proxy has just turned down.
    const bool refused = answers_ > 0 || !authentication->Username().empty();
    std::optional<ProxyCredentials> answer = ask_(address, authentication->Username(), refused);
    if (!answer) {
      given_.reset();
      throw EProxyLoginCancelled();
    }
    ++answers_;
    authentication->SetUsername(answer->Username);
    authentication->SetPassword(answer->Password);
    given_ = std::move(answer);
    handled = true;
  };
}

std::optional<std::u16string> ProxyLogin::FailureText(const std::exception& error) const {
  if (dynamic_cast<const EProxyLoginCancelled*>(&error) != nullptr) {
    return u"没有登录代理服务器 (已取消), 无法连接到服务器.";
  }
  const auto* status = dynamic_cast<const net::ENetHTTPProtocolException*>(&error);
  if (status == nullptr) return std::nullopt;
  const int code = status->ReplyErrorCode();
  // A proxy may refuse with 401 as well; after the last answer the reply is the proxy's.
  if (answers_ >= mostAnswers_ && (code == 407 || code == 401)) {
    return u"代理服务器没有接受所给的用户名和密码 (已试 " + Wide(std::to_string(answers_)) +
           u" 次), 无法连接到服务器.";
  }
  if (code == 407) return u"代理服务器要求登录, 但无法登录 (" + Wide(error.what()) + u").";
  return std::nullopt;
}

}  // namespace lumora::app
