// Named byte blocks compiled into the program (pictures), served by name. A program registers
// its tables once at start; the controls look pictures up here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::platform {

struct TResource {
  std::string_view Name;
  std::span<const std::uint8_t> Bytes;
};

// Adds a table whose names and bytes live as long as the program. A name registered again
// keeps its first bytes.
void RegisterResources(std::span<const TResource> table);

std::optional<std::span<const std::uint8_t>> FindResource(std::string_view name);

// The resources whose names lie in the folder ("icons/program" finds "icons/program/16"), in
// name order.
std::vector<TResource> ResourcesIn(std::string_view folder);

}  // namespace lumora::platform
