// A text kept in as little room as its length allows: member names and the texts of string
// values. Most are short: those are kept in place, so that their holder costs one block; a
// longer one gets a block of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/node_pool.h"

namespace lumora::json {

class TJsonCompactText {
 public:
  static constexpr std::size_t kInPlace = 12;

  TJsonCompactText() noexcept : inPlace_{} {}
  explicit TJsonCompactText(std::u16string_view text) : inPlace_{} { Assign(text); }
  TJsonCompactText(const TJsonCompactText&) = delete;
  TJsonCompactText& operator=(const TJsonCompactText&) = delete;
  ~TJsonCompactText() {
    if (length_ > kInPlace) Release();  // most texts have nothing to give back
  }

  // Raises std::length_error for a text of 2^32 code units or more, std::bad_alloc.
  void Assign(std::u16string_view text);
  TJsonCompactText& operator=(std::u16string_view text) {
    Assign(text);
    return *this;
  }
  std::u16string_view View() const noexcept {
    return {length_ <= kInPlace ? inPlace_ : outside_, length_};
  }
  operator std::u16string_view() const noexcept { return View(); }

 private:
  // Longer texts up to this many units take a pooled block; longer still, the heap.
  static constexpr std::size_t kPooled = 32;
  using TPooledText = TNodePool<char16_t[kPooled]>;
  void Release() noexcept;

  std::uint32_t length_ = 0;
  union {
    char16_t inPlace_[kInPlace];
    char16_t* outside_;
  };
};

}  // namespace lumora::json
