// The element store of an array value.
#pragma once

#include <cstdint>

#include "json/value.h"

namespace lumora::json {

// Holds one counted reference per element; an empty slot holds nothing. A new array has
// capacity 32; SetItem beyond the capacity doubles it (or raises it to index + 1 when doubling
// is not enough). The first two slots are part of the array itself, since most arrays are
// short; more are allocated as they are first used, so an array does not pay for the whole
// capacity in memory. An array lives inside its value's block (see container_block.h).
class TJsonArray {
 public:
  static constexpr std::int32_t kInitialCapacity = 32;

  TJsonArray() = default;
  TJsonArray(const TJsonArray&) = delete;
  TJsonArray& operator=(const TJsonArray&) = delete;
  ~TJsonArray();

  std::int32_t Count() const noexcept { return length_; }
  std::int32_t Capacity() const noexcept { return capacity_; }

  // The element at index, or nothing for an empty slot or an index outside 0 .. Count() - 1.
  IJsonValue Item(std::int32_t index) const;
  // The same without taking a reference.
  TJsonValue* ItemPtr(std::int32_t index) const noexcept {
    return index >= 0 && index < length_ ? slots_[index] : nullptr;
  }
  // Stores value at index, growing the array; a negative index is ignored.
  void SetItem(std::int32_t index, IJsonValue value);
  // Stores value after the last element and returns its index.
  std::int32_t Append(IJsonValue value) {
    if (length_ >= allocated_) return AppendSlow(std::move(value));
    slots_[length_] = value.Detach();
    return length_++;
  }
  // Takes the element out and moves the later ones down; nothing for a bad index.
  IJsonValue RemoveAt(std::int32_t index);
  // Releases every element (deep: empties each one first, which breaks cycles). Safe when an
  // element leads back to this array.
  void Empty(bool deep);
  // Moves present elements down over empty slots (deep: squeezes each remaining one).
  void Squeeze(bool deep);
  // Moves every present element out into values, in index order, leaving the array empty.
  void TakeAll(std::vector<IJsonValue>& values);

 private:
  // Two: a pair is a usual short array, and with them the array and its value fill one
  // 64-byte block.
  static constexpr std::int32_t kInlineSlots = 2;

  std::int32_t AppendSlow(IJsonValue value);
  void GrowCapacity(std::int32_t index);
  void ReleaseSlots() noexcept;
  void EnsureSlots(std::int32_t count);

  TJsonValue** slots_ = inline_;  // the first length_ are elements (or empty); the rest unset
  std::int32_t length_ = 0;
  std::int32_t capacity_ = kInitialCapacity;
  std::int32_t allocated_ = kInlineSlots;
  TJsonValue* inline_[kInlineSlots];
};

}  // namespace lumora::json
