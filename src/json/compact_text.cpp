#include "json/compact_text.h"

#include <cstring>
#include <stdexcept>

namespace lumora::json {

void TJsonCompactText::Assign(std::u16string_view text) {
  if (text.size() > UINT32_MAX) throw std::length_error("text too long");
  const auto length = static_cast<std::uint32_t>(text.size());
  const std::size_t bytes = length * sizeof(char16_t);
  // The text may be this one's own: it is copied out before the old storage goes, and the
  // in-place units share their bytes with the pointer to a longer text's block.
  if (length <= kInPlace) {
    char16_t copy[kInPlace];
    if (bytes > 0) std::memcpy(copy, text.data(), bytes);
    Release();
    if (bytes > 0) std::memcpy(inPlace_, copy, bytes);
    length_ = length;
    return;
  }
  auto* outside =
      length > kPooled ? new char16_t[length] : static_cast<char16_t*>(TPooledText::Allocate());
  std::memcpy(outside, text.data(), bytes);
  Release();
  outside_ = outside;
  length_ = length;
}

void TJsonCompactText::Release() noexcept {
  if (length_ > kPooled) {
    delete[] outside_;
  } else if (length_ > kInPlace) {
    TPooledText::Free(outside_);
  }
  length_ = 0;
}

}  // namespace lumora::json
