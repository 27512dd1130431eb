// Drives the SOCKS negotiation against a proxy whose replies are the input: the first byte picks
// the version (4, 4A, 5, 5 with a password) and how the bytes arrive, the rest is everything
// the proxy sends. Checked: a tunnel is only taken as open after a well-formed success reply of
// the right version, and the negotiation reads exactly that reply, leaving the bytes behind it
// for the tunnelled connection.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory_peer.h"
#include "transport/socks_info.h"

namespace {

using namespace lumora;

constexpr const char* kTarget = "socks_reply";

// The length of the whole successful exchange's replies in `input`, read independently of the
// client; nothing when the input holds no success.
std::optional<size_t> SuccessLength(net::TSocksVersion version, bool password,
                                    std::string_view input) {
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(input[at]); };
  if (version != net::svSocks5) {
    if (input.size() < 8 || byte(0) != 0 || byte(1) != 90) return std::nullopt;
    return 8;
  }
  size_t at = 0;
  if (input.size() < 2 || byte(0) != 5 || byte(1) != (password ? 2 : 0)) return std::nullopt;
  at = 2;
  if (password) {
    if (input.size() < at + 2 || byte(at) != 1 || byte(at + 1) != 0) return std::nullopt;
    at += 2;
  }
  if (input.size() < at + 5 || byte(at) != 5 || byte(at + 1) != 0) return std::nullopt;
  size_t address = 0;
  switch (byte(at + 3)) {
    case 1:
      address = 4;
      break;
    case 3:
      address = 1 + byte(at + 4);
      break;
    case 4:
      address = 16;
      break;
    default:
      return std::nullopt;
  }
  const size_t end = at + 4 + address + 2;
  if (input.size() < end) return std::nullopt;
  return end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  const net::TSocksVersion version = std::vector<net::TSocksVersion>{
      net::svSocks4, net::svSocks4A, net::svSocks5, net::svSocks5}[options & 3];
  const bool password = (options & 3) == 3;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzz::MemoryPeer peer({input}, std::vector<size_t>{1 << 20, 1, 3, 7}[(options >> 2) & 3]);
  peer.OpenClient("proxy.invalid", 1080, "", 0, 0, 0, net::kSystemConnectTimeout);
  net::TNetSocksInfo socks;
  socks.SetIOHandler(&peer);
  socks.Version = version;
  if (password) {
    socks.Authentication = net::saUsernamePassword;
    socks.Username = "user";
    socks.Password = "secret";
  }
  bool opened = false;
  try {
    socks.NegotiateTunnel("127.0.0.1", 443, 1000);
    opened = true;
  } catch (const std::exception&) {
    // Refusals are what most inputs get.
  }
  const std::optional<size_t> success = SuccessLength(version, password, input);
  fuzz::Require(opened == success.has_value(), kTarget,
                opened ? "a tunnel opened without a well-formed success reply"
                       : "a well-formed success reply was refused");
  if (opened) {
    fuzz::Require(input.size() - peer.Unread() == *success, kTarget,
                  "the negotiation did not read exactly its replies");
  }
  return 0;
}
