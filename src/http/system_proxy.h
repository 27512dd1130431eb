// The proxy the system names for a URL. On Windows, the current user's proxy settings as the
// system's HTTP stack reads them, unless the environment names a proxy for the URL's scheme; on
// other systems, the environment. The environment is read as curl reads it:
//   http_proxy              for http URLs (never HTTP_PROXY, which a CGI request can set)
//   https_proxy/HTTPS_PROXY for https URLs
//   all_proxy/ALL_PROXY     for either, when the above is not set
//   no_proxy/NO_PROXY       hosts that go direct: names (each also covers the names below
//                           it; a leading dot is ignored), IP addresses, IPv4 and IPv6
//                           networks written as address/bits, or "*" for every host
// A proxy is written [http://][user[:password]@]host[:port][/]; without a port it is 1080.
// Loopback addresses and localhost go direct, unless the bypass list holds the entry
// "<-loopback>", which sends them through the proxy like any other host (a test or a local
// server behind the proxy needs it).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// Whether host is one the no_proxy list sends direct (loopback included, unless the list says
// "<-loopback>").
bool BypassesProxy(const std::string& host, const std::string& noProxy);

// Whether the environment names a proxy for url's scheme (whether or not url bypasses it).
bool EnvironmentNamesProxy(const std::string& url, const TEnvironmentReader& environment);

// The proxy a list in the form of the system's settings names for url: entries separated by
// semicolons or white space, each "[scheme=][http://]host[:port]" (port 80 when none is given).
// The entry of url's scheme is taken, else the first without a scheme; nothing to go direct
// (no such entry, or "DIRECT"). Raises ENetException, naming source, for an entry that cannot be
// used, and when only a SOCKS proxy ("socks=") would serve url ("not supported").
std::optional<TProxySetting> ProxyFromSystemList(const std::string& url, const std::string& list,
                                                 const std::string& source);

// Whether host is one a bypass list in the form of the system's settings sends direct: entries
// separated by semicolons or white space, each a host pattern in which '*' stands for any run of
// characters (an optional "scheme://" before it is ignored), or "<local>" for every name without
// a dot.
bool BypassesSystemProxy(const std::string& host, const std::string& bypass);

// The host url names, without the brackets of an IPv6 literal.
std::string UrlHost(std::string_view url);

// Whether host is a loopback address or localhost, which go direct unless a no_proxy list says
// "<-loopback>".
bool IsLoopbackHost(const std::string& host);

// The proxy the system names for url, as described at the top; nothing to go direct. noProxy,
// when given, sends the hosts it lists direct whatever named the proxy. Raises ENetException for
// a setting that cannot be used.
std::optional<TProxySetting> SystemProxyFor(const std::string& url,
                                            const std::optional<std::string>& noProxy);

// The process's own environment.
std::optional<std::string> ProcessEnvironment(const char* name);

// Points http at the proxy the system names for url (its credentials sent with each request),
// or at none.
void UseSystemProxy(TNetCustomHTTP& http, const std::string& url,
                    const std::optional<std::string>& noProxy = {});

}  // namespace lumora::net
