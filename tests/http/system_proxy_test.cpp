// The proxy chosen from the environment, read as curl reads it, and from lists in the form of
// the system's proxy settings.
#include "http/system_proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "transport/net_exceptions.h"

namespace lumora::net {
namespace {

using Environment = std::map<std::string, std::string>;

struct ProxyCase {
  const char* name;
  Environment environment;
  std::string url;
  std::string proxy;  // "host:port" or "user:password@host:port"; empty to go direct
};

void PrintTo(const ProxyCase& c, std::ostream* out) {
  *out << c.name;
}

std::string Shown(const std::optional<TProxySetting>& proxy) {
  if (!proxy) return "";
  std::string text;
  if (!proxy->Username.empty()) text = proxy->Username + ":" + proxy->Password + "@";
  return text + proxy->Host + ":" + std::to_string(proxy->Port);
}

TEnvironmentReader Reader(const Environment& environment) {
  return [&environment](const char* name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    if (found == environment.end() || found->second.empty()) return std::nullopt;
    return found->second;
  };
}

class ProxyChoiceTest : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyChoiceTest, FollowsTheEnvironment) {
  const ProxyCase& c = GetParam();
  EXPECT_EQ(Shown(ProxyFromEnvironment(c.url, Reader(c.environment))), c.proxy);
}

const std::string kHttp = "http://files.example.com/setup.exe";
const std::string kHttps = "https://files.example.com/setup.exe";

INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyChoiceTest,
    ::testing::Values(
        ProxyCase{"none set", {}, kHttp, ""},
        ProxyCase{
            "http_proxy", {{"http_proxy", "http://proxy.lan:3128/"}}, kHttp, "proxy.lan:3128"},
        ProxyCase{"without scheme or port", {{"http_proxy", "proxy.lan"}}, kHttp, "proxy.lan:1080"},
        // A request header "Proxy:" becomes HTTP_PROXY in a CGI program's environment.
        ProxyCase{"HTTP_PROXY is not read", {{"HTTP_PROXY", "proxy.lan:3128"}}, kHttp, ""},
        ProxyCase{"https_proxy for https",
                  {{"http_proxy", "a:1"}, {"HTTPS_PROXY", "b:2"}},
                  kHttps,
                  "b:2"},
        ProxyCase{"all_proxy after the others", {{"ALL_PROXY", "c:3"}}, kHttps, "c:3"},
        ProxyCase{"credentials decoded",
                  {{"http_proxy", "http://pat:p%40ss%3Aword@proxy.lan:8080"}},
                  kHttp,
                  "pat:p@ss:word@proxy.lan:8080"},
        ProxyCase{"IPv6 proxy", {{"http_proxy", "http://[fd00::1]:3128"}}, kHttp, "fd00::1:3128"},
        ProxyCase{"no_proxy name and the names below it",
                  {{"http_proxy", "p:1"}, {"no_proxy", "intranet, example.com"}},
                  kHttp,
                  ""},
        ProxyCase{"no_proxy leading dot",
                  {{"http_proxy", "p:1"}, {"NO_PROXY", ".example.com"}},
                  kHttp,
                  ""},
        ProxyCase{"no_proxy is no suffix match",
                  {{"http_proxy", "p:1"}, {"no_proxy", "ample.com"}},
                  kHttp,
                  "p:1"},
        ProxyCase{"no_proxy star", {{"http_proxy", "p:1"}, {"no_proxy", "*"}}, kHttp, ""},
        ProxyCase{"no_proxy network",
                  {{"http_proxy", "p:1"}, {"no_proxy", "10.0.0.0/8"}},
                  "http://10.20.30.40/a",
                  ""},
        ProxyCase{"no_proxy network misses",
                  {{"http_proxy", "p:1"}, {"no_proxy", "10.0.0.0/8"}},
                  "http://11.0.0.1/a",
                  "p:1"},
        ProxyCase{"no_proxy IPv6 network",
                  {{"http_proxy", "p:1"}, {"no_proxy", "fd00::/8"}},
                  "http://[fd12::5]/a",
                  ""},
        ProxyCase{"loopback name", {{"http_proxy", "p:1"}}, "http://LocalHost:8080/a", ""},
        ProxyCase{"loopback address", {{"http_proxy", "p:1"}}, "http://127.3.2.1/a", ""},
        ProxyCase{"loopback IPv6", {{"http_proxy", "p:1"}}, "http://[::1]:80/a", ""},
        ProxyCase{"<-loopback> sends loopback through",
                  {{"http_proxy", "p:1"}, {"no_proxy", "<-loopback>"}},
                  "http://127.0.0.1:8080/a",
                  "p:1"},
        ProxyCase{"<-loopback> covers localhost",
                  {{"http_proxy", "p:1"}, {"no_proxy", "intranet,<-loopback>"}},
                  "http://localhost/a",
                  "p:1"},
        ProxyCase{"<-loopback> keeps the other entries",
                  {{"http_proxy", "p:1"}, {"no_proxy", "<-loopback> example.com"}},
                  kHttp,
                  ""},
        ProxyCase{"<-loopback> under star",
                  {{"http_proxy", "p:1"}, {"no_proxy", "*,<-loopback>"}},
                  "http://127.0.0.1/a",
                  ""}));

TEST(ProxyChoiceTest, AProxyThatCannotBeUsedFailsLoudly) {
  struct Case {
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"socks5://proxy.lan:1080",
       "The proxy \"socks5://proxy.lan:1080\" in http_proxy uses the scheme \"socks5\", which is "
       "not supported (only http proxies are)"},
      {"https://proxy.lan:443",
       "The proxy \"https://proxy.lan:443\" in http_proxy uses the scheme \"https\", which is not "
       "supported (only http proxies are)"},
      {"proxy.lan:99999", "The proxy \"proxy.lan:99999\" in http_proxy has no valid port"},
      {"http://:3128", "The proxy \"http://:3128\" in http_proxy names no host"},
  };
  for (const Case& c : cases) {
    const Environment environment{{"http_proxy", c.value}};
    try {
      ProxyFromEnvironment(kHttp, Reader(environment));
      ADD_FAILURE() << c.value;
    } catch (const ENetException& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(ProxyChoiceTest, AGivenListTakesThePlaceOfNoProxy) {
  const Environment environment{{"http_proxy", "p:1"}, {"no_proxy", "example.com"}};
  EXPECT_EQ(Shown(ProxyFromEnvironment(kHttp, Reader(environment), std::string())), "p:1");
  EXPECT_EQ(Shown(ProxyFromEnvironment(kHttp, Reader(environment), std::string("*"))), "");
}

struct SystemListCase {
  const char* name;
  std::string list;
  std::string url;
  std::string proxy;  // "host:port"; empty to go direct
};

void PrintTo(const SystemListCase& c, std::ostream* out) {
  *out << c.name;
}

class SystemProxyListTest : public ::testing::TestWithParam<SystemListCase> {};

TEST_P(SystemProxyListTest, TakesTheEntryOfTheScheme) {
  const SystemListCase& c = GetParam();
  EXPECT_EQ(Shown(ProxyFromSystemList(c.url, c.list, "the settings")), c.proxy);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemProxyListTest,
    ::testing::Values(
        SystemListCase{"one proxy for every scheme", "proxy.lan:3128", kHttps, "proxy.lan:3128"},
        SystemListCase{"without a port", "proxy.lan", kHttp, "proxy.lan:80"},
        SystemListCase{"with the http scheme", "http://proxy.lan:8080", kHttp, "proxy.lan:8080"},
        SystemListCase{"per scheme, http", "http=a.lan:1;https=b.lan:2;ftp=c.lan:3", kHttp,
                       "a.lan:1"},
        SystemListCase{"per scheme, https", "HTTP=a.lan:1 HTTPS=b.lan:2", kHttps, "b.lan:2"},
        SystemListCase{"no entry for the scheme", "ftp=c.lan:3", kHttp, ""},
        SystemListCase{"a scheme's own entry before the general one", "a.lan:1;https=b.lan:2",
                       kHttps, "b.lan:2"},
        SystemListCase{"first of several", "a.lan:1; b.lan:2", kHttp, "a.lan:1"},
        SystemListCase{"a script's DIRECT", "DIRECT", kHttp, ""},
        SystemListCase{"empty entries", " ;;a.lan:1;", kHttp, "a.lan:1"}));

TEST(SystemProxyListTest, AnEntryThatCannotBeUsedFailsLoudly) {
  struct Case {
    const char* list;
    const char* message;
  };
  const Case cases[] = {
      {"socks=s.lan:1080",
       "The proxy \"socks=s.lan:1080\" in the settings is a SOCKS proxy, which is not supported "
       "(only http proxies are)"},
      {"https=b.lan:2;socks=s.lan:1080",
       "The proxy \"socks=s.lan:1080\" in the settings is a SOCKS proxy, which is not supported "
       "(only http proxies are)"},
      {"http=a.lan:0", "The proxy \"a.lan:0\" in the settings has no valid port"},
      {"https://a.lan:443",
       "The proxy \"https://a.lan:443\" in the settings uses the scheme \"https\", which is not "
       "supported (only http proxies are)"},
  };
  for (const Case& c : cases) {
    try {
      ProxyFromSystemList(kHttp, c.list, "the settings");
      ADD_FAILURE() << c.list;
    } catch (const ENetException& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(SystemProxyListTest, BypassListSendsMatchingHostsDirect) {
  struct Case {
    const char* host;
    const char* bypass;
    bool direct;
  };
  const Case cases[] = {
      {"intranet", "<local>", true},
      {"files.example.com", "<local>", false},
      {"::1", "<LOCAL>", false},  // an address is no local name
      {"files.example.com", "*.example.com", true},
      {"example.com", "*.example.com", false},
      {"FILES.Example.COM", "*.example.com", true},
      {"files.example.com.evil.net", "*.example.com", false},
      {"files.example.com", "files.*.com", true},
      {"10.1.2.3", "10.*", true},
      {"110.1.2.3", "10.*", false},
      {"files.example.com", "http://files.example.com", true},
      {"fd00::5", "[fd00::5]", true},
      {"files.example.com", "other.net; *.com ;", true},
      {"files.example.com", "", false},
      {"files.example.com", "*", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BypassesSystemProxy(c.host, c.bypass), c.direct) << c.host << " / " << c.bypass;
  }
}

}  // namespace
}  // namespace lumora::net
