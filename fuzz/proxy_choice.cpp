// The proxy chosen from the environment: three lines, the proxy variable, the bypass list and
// the URL. Any text is read without crashing; a proxy that is chosen names a host without
// control characters and a usable port, and a bypass list of "*" or a loopback host without
// "<-loopback>" in the list always goes direct.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/system_proxy.h"
#include "memory_peer.h"
#include "rtl/conversions.h"
#include "transport/net_exceptions.h"

namespace {

std::string NextLine(std::string_view& text) {
  const size_t end = text.find('\n');
  std::string line(text.substr(0, end));
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  constexpr const char* kTarget = "proxy_choice";
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string proxy = NextLine(text);
  const std::string bypass = NextLine(text);
  const std::string url(text);
  const net::TEnvironmentReader environment = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "http_proxy" && !proxy.empty()) return proxy;
    return std::nullopt;
  };
  std::optional<net::TProxySetting> chosen;
  try {
    chosen = net::ProxyFromEnvironment(url, environment, bypass);
  } catch (const net::ENetException&) {
    return 0;
  }
  if (!chosen) return 0;
  fuzz::Require(!chosen->Host.empty() && !rtl::HoldsControlCharacter(chosen->Host), kTarget,
                "a proxy without a host, or with control characters in it");
  fuzz::Require(chosen->Port >= 1 && chosen->Port <= 65535, kTarget, "a port out of range");
  fuzz::Require(bypass != "*", kTarget, "a proxy despite a bypass list of *");
  fuzz::Require(
      bypass.find("<-loopback>") != std::string::npos || net::BypassesProxy("127.0.0.1", bypass),
      kTarget, "loopback through the proxy without <-loopback>");
  return 0;
}
