// The proxy the system names for a URL. The environment is read as curl reads it:
//   http_proxy              for http URLs (never HTTP_PROXY, which a CGI request can set)
//   https_proxy/HTTPS_PROXY for https URLs
//   all_proxy/ALL_PROXY     for either, when the above is not set
//   no_proxy/NO_PROXY       hosts that go direct: names (each also covers the names below
//                           it; a leading dot is ignored), IP addresses, IPv4 and IPv6
//                           networks written as address/bits, or "*" for every host
// A proxy is written [http://][user[:password]@]host[:port][/]; without a port it is 1080.
// Loopback addresses and localhost always go direct.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace lumora::net {

class TNetCustomHTTP;

struct TProxySetting {
  std::string Host;
  int Port = 0;
  std::string Username;  // from the proxy's URL, percent-decoded
  std::string Password;
};

// Looks up an environment variable; nothing when it is not set or empty.
using TEnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// The proxy for url given the environment; nothing to go direct. noProxy, when given, replaces
// no_proxy/NO_PROXY. Raises ENetException for a proxy that cannot be used: one that cannot be
// read, or of a scheme other than http ("not supported").
std::optional<TProxySetting> ProxyFromEnvironment(const std::string& url,
                                                  const TEnvironmentReader& environment,
                                                  const std::optional<std::string>& noProxy = {});

// Whether host is one the no_proxy list sends direct.
bool BypassesProxy(const std::string& host, const std::string& noProxy);

// The process's own environment.
std::optional<std::string> ProcessEnvironment(const char* name);

// Points http at the proxy the system names for url (its credentials sent with each request),
// or at none.
void UseSystemProxy(TNetCustomHTTP& http, const std::string& url,
                    const std::optional<std::string>& noProxy = {});

}  // namespace lumora::net
