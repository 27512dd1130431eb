// The byte range a partial reply (206) says it carries, read with 64-bit positions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumora::net {

struct TContentRange {
  int64_t First = 0;
  int64_t Last = 0;
  int64_t Total = -1;  // -1: the server wrote "*", the whole length is not known
  int64_t Length() const { return Last - First + 1; }
};

// Reads "bytes <first>-<last>/<total>" (total may be "*"). Nothing when the value is not of
// that form, when last is before first, or when last lies at or past a known total.
std::optional<TContentRange> ParseContentRange(std::string_view value);

}  // namespace lumora::net
