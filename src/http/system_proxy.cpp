#include "http/system_proxy.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "http/http_client.h"
#include "http/ip_literal.h"
#include "rtl/conversions.h"
#include "transport/net_exceptions.h"

namespace lumora::net {

namespace {

constexpr int kDefaultProxyPort = 1080;

std::string Lower(std::string_view text) {
  return rtl::LowerCase(std::string(text));
}

// The value of the first of the names that is set.
std::optional<std::string> FirstSet(const TEnvironmentReader& environment,
                                    std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (std::optional<std::string> value = environment(name)) return value;
  }
  return std::nullopt;
}

std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    const std::optional<int64_t> byte = text[i] == '%' && i + 2 < text.size()
                                            ? rtl::TryHexDigits(text.substr(i + 1, 2))
                                            : std::nullopt;
    if (byte) {
      decoded += static_cast<char>(*byte);
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// A host without the brackets of an IPv6 literal.
std::string Unbracketed(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return std::string(host);
}

TProxySetting ParseProxy(const std::string& value, const char* variable) {
  std::string_view rest = value;
  const auto unusable = [&](const std::string& why) {
    return ENetException(std::string("The proxy \"") + rtl::EscapeControlCharacters(value) +
                         "\" in " + variable + " " + why);
  };
  if (const size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
    if (Lower(rest.substr(0, scheme)) != "http") {
      throw unusable("uses the scheme \"" + std::string(rest.substr(0, scheme)) +
                     "\", which is not supported (only http proxies are)");
    }
    rest.remove_prefix(scheme + 3);
  }
  rest = rest.substr(0, rest.find('/'));
  TProxySetting proxy;
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) {
    const std::string_view user = rest.substr(0, at);
    const size_t colon = user.find(':');
    proxy.Username = PercentDecoded(user.substr(0, colon));
    if (colon != std::string_view::npos) proxy.Password = PercentDecoded(user.substr(colon + 1));
    rest.remove_prefix(at + 1);
  }
  // The port follows the last colon, unless that colon is inside an IPv6 literal.
  const size_t colon = rest.rfind(':');
  const bool hasPort = colon != std::string_view::npos &&
                       rest.find(']', colon) == std::string_view::npos &&
                       (rest.front() == '[' || rest.find(':') == colon);
  proxy.Host = Unbracketed(hasPort ? rest.substr(0, colon) : rest);
  proxy.Port = kDefaultProxyPort;
  if (hasPort) {
    const std::optional<int64_t> port = rtl::TryDecimalDigits(rest.substr(colon + 1));
    if (!port || *port < 1 || *port > 65535) throw unusable("has no valid port");
    proxy.Port = static_cast<int>(*port);
  }
  if (proxy.Host.empty() || rtl::HoldsControlCharacter(proxy.Host)) {
    throw unusable("names no host");
  }
  return proxy;
}

// The host a URL names, without brackets around an IPv6 literal.
std::string HostOf(std::string_view url) {
  const size_t schemeEnd = url.find("://");
  if (schemeEnd != std::string_view::npos) url.remove_prefix(schemeEnd + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (const size_t at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  if (!url.empty() && url.front() == '[') return std::string(url.substr(1, url.find(']') - 1));
  return std::string(url.substr(0, url.find(':')));
}

bool IsLoopback(const std::string& host) {
  if (rtl::SameText(host, "localhost")) return true;
  const std::optional<std::array<uint8_t, 16>> address = IpLiteralBytes(host);
  if (!address) return false;
  static const std::array<uint8_t, 16> kIpv6Loopback{0, 0, 0, 0, 0, 0, 0, 0,
                                                     0, 0, 0, 0, 0, 0, 0, 1};
  const bool mapped =
      std::all_of(address->begin(), address->begin() + 10, [](uint8_t b) { return b == 0; }) &&
      (*address)[10] == 0xFF && (*address)[11] == 0xFF;
  return *address == kIpv6Loopback || (mapped && (*address)[12] == 127);
}

bool InNetwork(const std::array<uint8_t, 16>& address, const std::array<uint8_t, 16>& network,
               int bits) {
  for (int bit = 0; bit < bits; ++bit) {
    const int mask = 0x80 >> (bit % 8);
    if ((address[bit / 8] & mask) != (network[bit / 8] & mask)) return false;
  }
  return true;
}

bool EntryCovers(const std::string& entry, const std::string& host) {
  const size_t slash = entry.find('/');
  const std::optional<std::array<uint8_t, 16>> hostAddress = IpLiteralBytes(host);
  const std::optional<std::array<uint8_t, 16>> entryAddress =
      IpLiteralBytes(Unbracketed(entry.substr(0, slash)));
  if (entryAddress || hostAddress) {
    if (!entryAddress || !hostAddress) return false;
    int bits = 128;
    if (slash != std::string::npos) {
      const std::optional<int64_t> prefix = rtl::TryDecimalDigits(entry.substr(slash + 1));
      const bool ipv4 = entry.find(':') == std::string::npos;
      if (!prefix || *prefix > (ipv4 ? 32 : 128)) return false;
      bits = static_cast<int>(*prefix) + (ipv4 ? 96 : 0);
    }
    return InNetwork(*hostAddress, *entryAddress, bits);
  }
  std::string name = Lower(entry);
  while (!name.empty() && name.front() == '.') name.erase(0, 1);
  if (name.empty()) return false;
  const std::string lowerHost = Lower(host);
  return lowerHost == name ||
         (lowerHost.size() > name.size() &&
          lowerHost.compare(lowerHost.size() - name.size(), name.size(), name) == 0 &&
          lowerHost[lowerHost.size() - name.size() - 1] == '.');
}

}  // namespace

bool BypassesProxy(const std::string& host, const std::string& noProxy) {
  const std::string bare = Unbracketed(host);
  std::string entry;
  for (size_t i = 0; i <= noProxy.size(); ++i) {
    const char c = i < noProxy.size() ? noProxy[i] : ',';
    if (c != ',' && c != ' ' && c != '\t') {
      entry += c;
      continue;
    }
    if (entry == "*" || (!entry.empty() && EntryCovers(entry, bare))) return true;
    entry.clear();
  }
  return false;
}

std::optional<TProxySetting> ProxyFromEnvironment(const std::string& url,
                                                  const TEnvironmentReader& environment,
                                                  const std::optional<std::string>& noProxy) {
  const size_t schemeEnd = url.find("://");
  const bool secure =
      schemeEnd != std::string::npos && rtl::SameText(url.substr(0, schemeEnd), "https");
  const char* variable = secure ? "https_proxy" : "http_proxy";
  std::optional<std::string> proxy =
      secure ? FirstSet(environment, {"https_proxy", "HTTPS_PROXY"}) : environment("http_proxy");
  if (!proxy) {
    variable = "all_proxy";
    proxy = FirstSet(environment, {"all_proxy", "ALL_PROXY"});
  }
  if (!proxy) return std::nullopt;
  const std::string host = HostOf(url);
  if (IsLoopback(host)) return std::nullopt;
  const std::optional<std::string> bypass =
      noProxy ? noProxy : FirstSet(environment, {"no_proxy", "NO_PROXY"});
  if (bypass && BypassesProxy(host, *bypass)) return std::nullopt;
  return ParseProxy(*proxy, variable);
}

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

void UseSystemProxy(TNetCustomHTTP& http, const std::string& url,
                    const std::optional<std::string>& noProxy) {
  const std::optional<TProxySetting> proxy = ProxyFromEnvironment(url, ProcessEnvironment, noProxy);
  TNetProxyConnectionInfo& params = http.ProxyParams;
  params.ProxyServer = proxy ? proxy->Host : "";
  params.ProxyPort = proxy ? proxy->Port : 0;
  if (proxy && !proxy->Username.empty()) {
    params.ProxyUsername = proxy->Username;
    params.ProxyPassword = proxy->Password;
    params.BasicAuthentication = true;
  }
}

}  // namespace lumora::net
