// Content-Range values: any text is read without failing, and a range that is read is a
// sound one (first at or before last, both before a known total), so that no caller's size
// arithmetic can go wrong on it.
#include "http/content_range.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "memory_peer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  constexpr const char* kTarget = "content_range";
  const std::optional<net::TContentRange> range =
      net::ParseContentRange(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!range) return 0;
  fuzz::Require(range->First >= 0 && range->First <= range->Last, kTarget,
                "a range that ends before it starts");
  fuzz::Require(range->Length() > 0, kTarget, "a range of no bytes");
  fuzz::Require(range->Total == -1 || range->Last < range->Total, kTarget,
                "a range past the file's end");
  return 0;
}
