/*
 * Works out which HTTP proxy, if any, a URL should use, from curl-style environment variables or
 * from lists in the form of the system's proxy settings, and whether a host bypasses that proxy.
 * ProxyFromEnvironment picks the variable through EnvironmentProxy, checks the host against the
 * no_proxy list with BypassesProxy, and only then turns the value into a TProxySetting with
 * ParseProxy. ProxyFromSystemList and BypassesSystemProxy do the same for system-format lists,
 * splitting them with SystemListEntries and matching hosts with WildcardMatches. IP literals are
 * compared as 16-byte addresses, with IPv4 in its mapped form. UseSystemProxy writes the result
 * into an HTTP client.
 */
#include "http/system_proxy.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <vector>

#include "http/http_client.h"
#include "http/ip_literal.h"
#include "rtl/conversions.h"
#include "transport/net_exceptions.h"

namespace lumora::net {

namespace {

// A proxy named without a port: in the environment as curl takes it, in the system's settings as
// the system's HTTP stack takes it.
constexpr int kEnvironmentProxyPort = 1080;
constexpr int kSystemProxyPort = 80;
// The bypass-list entry that sends loopback through the proxy like any other host.
constexpr std::string_view kThroughLoopback = "<-loopback>";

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
    // A '%' is decoded only when two more characters follow and they read as hex, so "p%40ss"
    // becomes "p@ss" while a lone or malformed '%' stays literal.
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
  // Both brackets must be present; "[::1" is returned unchanged.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return std::string(host);
}

ENetException UnusableProxy(const std::string& value, const std::string& source,
                            const std::string& why) {
  return ENetException("The proxy \"" + rtl::EscapeControlCharacters(value) + "\" in " + source +
                       " " + why);
}

TProxySetting ParseProxy(const std::string& value, const std::string& source, int defaultPort) {
  std::string_view rest = value;
  const auto unusable = [&](const std::string& why) { return UnusableProxy(value, source, why); };
  if (const size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
    if (Lower(rest.substr(0, scheme)) != "http") {
      throw unusable("uses the scheme \"" + std::string(rest.substr(0, scheme)) +
                     "\", which is not supported (only http proxies are)");
    }
    rest.remove_prefix(scheme + 3);
  }
  // Anything from the first '/' on, a path or a trailing slash, is dropped.
  rest = rest.substr(0, rest.find('/'));
  TProxySetting proxy;
  // The last '@' ends the credentials. The username ends at the first ':', so a password may hold
  // ':'. With no ':', Password stays empty.
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) {
    const std::string_view user = rest.substr(0, at);
    const size_t colon = user.find(':');
    proxy.Username = PercentDecoded(user.substr(0, colon));
    if (colon != std::string_view::npos) proxy.Password = PercentDecoded(user.substr(colon + 1));
    rest.remove_prefix(at + 1);
  }
  // The port follows the last colon, unless that colon is inside an IPv6 literal.
  const size_t colon = rest.rfind(':');
  // A port is read only when no ']' follows the last colon and the host is bracketed or has a
  // single colon. "[::1]:8080" gives host "::1" and port 8080; bare "::1" and "[::1]" both have no
  // port.
  const bool hasPort = colon != std::string_view::npos &&
                       rest.find(']', colon) == std::string_view::npos &&
                       (rest.front() == '[' || rest.find(':') == colon);
  proxy.Host = Unbracketed(hasPort ? rest.substr(0, colon) : rest);
  proxy.Port = defaultPort;
  if (hasPort) {
    const std::optional<int64_t> port = rtl::TryDecimalDigits(rest.substr(colon + 1));
    // An empty or non-numeric port, or one outside 1 to 65535, rejects the whole proxy.
    if (!port || *port < 1 || *port > 65535) throw unusable("has no valid port");
    proxy.Port = static_cast<int>(*port);
  }
  if (proxy.Host.empty() || rtl::HoldsControlCharacter(proxy.Host)) {
    throw unusable("names no host");
  }
  return proxy;
}

}  // namespace

std::string UrlHost(std::string_view url) {
  const size_t schemeEnd = url.find("://");
  if (schemeEnd != std::string_view::npos) url.remove_prefix(schemeEnd + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (const size_t at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  if (!url.empty() && url.front() == '[') return std::string(url.substr(1, url.find(']') - 1));
  return std::string(url.substr(0, url.find(':')));
}

// This matches "localhost" in any case, ::1, or any 127.x.x.x address held in IPv4-mapped form
// (bytes 0 to 9 zero, bytes 10 and 11 0xFF). Names such as "a.localhost" do not match.
bool IsLoopbackHost(const std::string& host) {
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

namespace {

bool InNetwork(const std::array<uint8_t, 16>& address, const std::array<uint8_t, 16>& network,
               int bits) {
  for (int bit = 0; bit < bits; ++bit) {
    // Bits are taken most significant first. Bit 9, for example, tests byte 1 with mask 0x40. With
    // zero bits, every address is in the network.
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
  // An IP entry only covers an IP host, and an IP host is only covered by an IP entry; there is no
  // name lookup.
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

// Calls visit with each entry of a bypass list (separated by commas and blanks) until it
// returns true; true when one did.
bool AnyEntry(const std::string& list, const std::function<bool(const std::string&)>& visit) {
  std::string entry;
  // The loop runs one step past the end with a synthetic ',' so that the last entry is visited.
  // Runs of separators yield no empty entries.
  for (size_t i = 0; i <= list.size(); ++i) {
    const char c = i < list.size() ? list[i] : ',';
    if (c != ',' && c != ' ' && c != '\t') {
      entry += c;
      continue;
    }
    if (!entry.empty() && visit(entry)) return true;
    entry.clear();
  }
  return false;
}

bool LoopbackThroughProxy(const std::string& noProxy) {
  return AnyEntry(noProxy, [](const std::string& entry) { return entry == kThroughLoopback; });
}

}  // namespace

bool BypassesProxy(const std::string& host, const std::string& noProxy) {
  const std::string bare = Unbracketed(host);
  // Loopback is decided before the list. "*" still sends loopback direct even when "<-loopback>"
  // is present.
  if (IsLoopbackHost(bare) && !LoopbackThroughProxy(noProxy)) return true;
  return AnyEntry(noProxy, [&](const std::string& entry) {
    // "<-loopback>" is never treated as a host name.
    return entry == "*" || (entry != kThroughLoopback && EntryCovers(entry, bare));
  });
}

namespace {

// The value of the variable that names the proxy for url, and that variable's name.
std::optional<std::string> EnvironmentProxy(const std::string& url,
                                            const TEnvironmentReader& environment,
                                            const char*& variable) {
  const size_t schemeEnd = url.find("://");
  // The scheme is compared case-insensitively. Any scheme other than https, including no scheme,
  // uses http_proxy, and only its lower-case form is read. The reported variable name is always
  // the lower-case one, even when the upper-case variable supplied the value.
  const bool secure =
      schemeEnd != std::string::npos && rtl::SameText(url.substr(0, schemeEnd), "https");
  variable = secure ? "https_proxy" : "http_proxy";
  std::optional<std::string> proxy =
      secure ? FirstSet(environment, {"https_proxy", "HTTPS_PROXY"}) : environment("http_proxy");
  if (!proxy) {
    variable = "all_proxy";
    proxy = FirstSet(environment, {"all_proxy", "ALL_PROXY"});
  }
  return proxy;
}

// Whether text matches pattern, in which '*' stands for any run of characters; letters in
// either case.
bool WildcardMatches(std::string_view pattern, std::string_view text) {
  const std::string lowerPattern = Lower(pattern);
  const std::string lowerText = Lower(text);
  size_t p = 0, t = 0;
  // Where the last star was seen, and the text position it currently stands until.
  size_t star = std::string::npos, starEnd = 0;
  // On a mismatch the last star absorbs one more character and matching resumes after it. For
  // "*.corp" against "a.corp", the star first takes nothing, fails at 'a', then takes "a".
  // Trailing stars match the empty rest. An empty pattern matches only empty text.
  while (t < lowerText.size()) {
    if (p < lowerPattern.size() && lowerPattern[p] == '*') {
      star = p++;
      starEnd = t;
    } else if (p < lowerPattern.size() && lowerPattern[p] == lowerText[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++starEnd;
    } else {
      return false;
    }
  }
  while (p < lowerPattern.size() && lowerPattern[p] == '*') ++p;
  return p == lowerPattern.size();
}

// The entries of one of the system's lists, which are separated by semicolons or white space.
std::vector<std::string> SystemListEntries(std::string_view list) {
  std::vector<std::string> entries;
  std::string entry;
  for (size_t i = 0; i <= list.size(); ++i) {
    // A synthetic ';' at the end flushes the last entry.
    const char c = i < list.size() ? list[i] : ';';
    if (c != ';' && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      entry += c;
    } else if (!entry.empty()) {
      entries.push_back(std::move(entry));
      entry.clear();
    }
  }
  return entries;
}

}  // namespace

std::optional<TProxySetting> ProxyFromEnvironment(const std::string& url,
                                                  const TEnvironmentReader& environment,
                                                  const std::optional<std::string>& noProxy) {
  const char* variable = nullptr;
  const std::optional<std::string> proxy = EnvironmentProxy(url, environment, variable);
  if (!proxy) return std::nullopt;
  // A given noProxy replaces both environment lists even when it is empty, leaving only the
  // loopback rule.
  const std::optional<std::string> bypass =
      noProxy ? noProxy : FirstSet(environment, {"no_proxy", "NO_PROXY"});
  // The bypass is checked before parsing, so a malformed proxy value never raises for a host that
  // goes direct.
  if (BypassesProxy(UrlHost(url), bypass.value_or(""))) return std::nullopt;
  return ParseProxy(*proxy, variable, kEnvironmentProxyPort);
}

// This neither parses the value nor checks the bypass, so it does not raise for a malformed proxy.
bool EnvironmentNamesProxy(const std::string& url, const TEnvironmentReader& environment) {
  const char* variable = nullptr;
  return EnvironmentProxy(url, environment, variable).has_value();
}

std::optional<TProxySetting> ProxyFromSystemList(const std::string& url, const std::string& list,
                                                 const std::string& source) {
  const size_t schemeEnd = url.find("://");
  const std::string scheme =
      Lower(schemeEnd == std::string::npos ? "http" : url.substr(0, schemeEnd));
  std::optional<std::string> forAnyScheme;
  std::optional<std::string> socks;
  for (const std::string& entry : SystemListEntries(list)) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      if (!forAnyScheme) forAnyScheme = entry;
      continue;
    }
    const std::string entryScheme = Lower(std::string_view(entry).substr(0, equals));
    const std::string value = entry.substr(equals + 1);
    // The entry for the URL's scheme wins wherever it stands. For an https URL, "p1;https=p2"
    // gives p2 on port 80.
    if (entryScheme == scheme) {
      return ParseProxy(value, source, kSystemProxyPort);
    }
    // Only the first SOCKS entry is kept, and it is only reported when no other entry serves the
    // URL.
    if (entryScheme == "socks" && !socks) socks = entry;
  }
  if (forAnyScheme) {
    // "DIRECT" is matched in any case.
    if (rtl::SameText(*forAnyScheme, "DIRECT")) return std::nullopt;
    return ParseProxy(*forAnyScheme, source, kSystemProxyPort);
  }
  // Without a proxy of its own, a scheme goes through the SOCKS proxy when one is named.
  if (socks) {
    throw UnusableProxy(*socks, source,
                        "is a SOCKS proxy, which is not supported (only http "
                        "proxies are)");
  }
  return std::nullopt;
}

bool BypassesSystemProxy(const std::string& host, const std::string& bypass) {
  const std::string bare = Unbracketed(host);
  for (std::string entry : SystemListEntries(bypass)) {
    if (rtl::SameText(entry, "<local>")) {
      // An IPv6 literal such as "::1" has no dot but is not counted as a local name.
      if (bare.find('.') == std::string::npos && !IpLiteralBytes(bare)) return true;
      continue;
    }
    if (const size_t scheme = entry.find("://"); scheme != std::string::npos) {
      entry.erase(0, scheme + 3);
    }
    // Brackets on both the pattern and the host are removed, so "[::1]" matches the host "[::1]".
    if (WildcardMatches(Unbracketed(entry), bare)) return true;
  }
  return false;
}

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as unset.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

void UseSystemProxy(TNetCustomHTTP& http, const std::string& url,
                    const std::optional<std::string>& noProxy) {
  // An exception from SystemProxyFor leaves every field of http untouched.
  const std::optional<TProxySetting> proxy = SystemProxyFor(url, noProxy);
  TNetProxyConnectionInfo& params = http.ProxyParams;
  params.ProxyServer = proxy ? proxy->Host : "";
  params.ProxyPort = proxy ? proxy->Port : 0;
  // The credential fields are written only when the proxy carries a username; otherwise they keep
  // whatever http already held.
  if (proxy && !proxy->Username.empty()) {
    params.ProxyUsername = proxy->Username;
    params.ProxyPassword = proxy->Password;
    params.BasicAuthentication = true;
  }
}

}  // namespace lumora::net
