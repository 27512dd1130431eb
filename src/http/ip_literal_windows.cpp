/*
 * Converts address text to 16 bytes with the Winsock text parser, trying dotted IPv4 first, then
 * IPv6; any other text gives nothing.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "http/ip_literal.h"

namespace lumora::net {

std::optional<std::array<uint8_t, 16>> IpLiteralBytes(const std::string& text) {
  std::array<uint8_t, 16> bytes{};
  IN_ADDR ipv4{};
  if (InetPtonA(AF_INET, text.c_str(), &ipv4) == 1) {
    bytes[10] = bytes[11] = 0xFF;
    std::memcpy(bytes.data() + 12, &ipv4, 4);
    return bytes;
  }
  IN6_ADDR ipv6{};
  if (InetPtonA(AF_INET6, text.c_str(), &ipv6) == 1) {
    std::memcpy(bytes.data(), &ipv6, 16);
    return bytes;
  }
  return std::nullopt;
}

}  // namespace lumora::net
