// Reading an IP address written as text, by the system's own parser.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace lumora::net {

// An IPv4 address in dotted decimal or an IPv6 address as 16 bytes (an IPv4 address in its
// IPv4-mapped IPv6 form, ::ffff:a.b.c.d); nothing for any other text, host names included.
std::optional<std::array<uint8_t, 16>> IpLiteralBytes(const std::string& text);

}  // namespace lumora::net
