// The login a proxy asks for with 407: the credentials the user gives are kept in memory for the
// rest of the run, sent with every later request through the proxy, and never written anywhere.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace lumora::net {
class TNetCustomHTTP;
}  // namespace lumora::net

namespace lumora::app {

struct ProxyCredentials {
  std::string Username;
  std::string Password;
};

// The user cancelled the proxy's login.
class EProxyLoginCancelled : public std::runtime_error {
 public:
  EProxyLoginCancelled() : std::runtime_error("proxy login cancelled by the user") {}
};

class ProxyLogin {
 public:
  // What the box is asked: the proxy (host:port), the user name to offer, and whether the proxy
  // has just refused the credentials given. None when the user cancels.
  using Asker = std::function<std::optional<ProxyCredentials>(
      const std::string& proxy, const std::string& username, bool refused)>;

  explicit ProxyLogin(Asker ask) : ask_(std::move(ask)) {}

  // For a client whose proxy has been chosen: sends the credentials of this run to its proxy and
  // answers the proxy's challenges through the box (at most the client's AuthRetries times a
  // request). Call before each request; it also starts counting the answers afresh.
  void Serve(net::TNetCustomHTTP& http);

  // The user's words for a failure that the proxy's login caused; none for any other failure.
  std::optional<std::u16string> FailureText(const std::exception& error) const;

 private:
  Asker ask_;
  std::optional<ProxyCredentials> given_;
  int answers_ = 0;      // answers given during the current request
  int mostAnswers_ = 3;  // the client's limit
};

}  // namespace lumora::app
