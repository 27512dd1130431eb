#include "json/compact_text.h"

#include <cstring>
#include <stdexcept>

namespace lumora::json {

namespace {

// Copies count units, at most twelve, from source to target with a few fixed-size moves (two
// that may overlap), where a general copy would be a call for the few bytes of a usual name.
void CopyFewUnits(char16_t* target, const char16_t* source, std::size_t count) noexcept {
  auto copyEnds = [&](auto word) {
    constexpr std::size_t kUnits = sizeof word / sizeof(char16_t);
    decltype(word) head;
    decltype(word) tail;
    std::memcpy(&head, source, sizeof word);
    std::memcpy(&tail, source + count - kUnits, sizeof word);
    std::memcpy(target, &head, sizeof word);
    std::memcpy(target + count - kUnits, &tail, sizeof word);
  };
  if (count >= 8) {
    struct TSixteenBytes {
      std::uint64_t Low, High;
    };
    copyEnds(TSixteenBytes{});
  } else if (count >= 4) {
    copyEnds(std::uint64_t{});
  } else if (count >= 2) {
    copyEnds(std::uint32_t{});
  } else if (count == 1) {
    *target = *source;
  }
}

}  // namespace

void TJsonCompactText::Assign(std::u16string_view text) {
  if (text.size() > UINT32_MAX) throw std::length_error("text too long");
  const auto length = static_cast<std::uint32_t>(text.size());
  const std::size_t bytes = length * sizeof(char16_t);
  // A new holder's empty text has no storage that the given text could be part of.
  if (length_ == 0 && length <= kInPlace) {
    CopyFewUnits(inPlace_, text.data(), length);
    length_ = length;
    return;
  }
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
