#include "json/array.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace lumora::json {

TJsonArray::~TJsonArray() {
  for (std::int32_t i = 0; i < length_; ++i) {
    // Releasing reads each element; fetching a few ahead overlaps the waits.
    if (i + 4 < length_) __builtin_prefetch(slots_[i + 4], 1);
    if (slots_[i]) slots_[i]->Release();
  }
  ReleaseSlots();
}

void TJsonArray::ReleaseSlots() noexcept {
  if (slots_ != inline_) std::free(slots_);
}

IJsonValue TJsonArray::Item(std::int32_t index) const {
  return IJsonValue(ItemPtr(index));
}

void TJsonArray::GrowCapacity(std::int32_t index) {
  std::int64_t capacity = static_cast<std::int64_t>(capacity_) * 2;
  if (index >= capacity) capacity = static_cast<std::int64_t>(index) + 1;
  capacity_ = static_cast<std::int32_t>(
      std::min<std::int64_t>(capacity, std::numeric_limits<std::int32_t>::max()));
}

// Makes at least count slots addressable, never more than the capacity.
void TJsonArray::EnsureSlots(std::int32_t count) {
  if (count <= allocated_) return;
  std::int64_t wanted = std::max<std::int64_t>(count, std::int64_t{allocated_} * 2);
  auto allocated = static_cast<std::int32_t>(std::min<std::int64_t>(wanted, capacity_));
  // NOLINTNEXTLINE(bugprone-sizeof-expression): a slot is a pointer, its size is meant
  std::size_t bytes = sizeof(TJsonValue*) * static_cast<std::size_t>(allocated);
  void* slots = nullptr;
  if (slots_ == inline_) {
    slots = std::malloc(bytes);
    // NOLINTNEXTLINE(bugprone-sizeof-expression): a slot is a pointer, its size is meant
    if (slots) std::memcpy(slots, inline_, sizeof(TJsonValue*) * kInlineSlots);
  } else {
    slots = std::realloc(slots_, bytes);
  }
  if (!slots) throw std::bad_alloc();
  slots_ = static_cast<TJsonValue**>(slots);
  allocated_ = allocated;
}

void TJsonArray::SetItem(std::int32_t index, IJsonValue value) {
  if (index < 0) return;
  if (index == std::numeric_limits<std::int32_t>::max()) return;  // the length could not grow
  if (index >= capacity_) GrowCapacity(index);
  EnsureSlots(index + 1);
  TJsonValue* old = nullptr;
  if (index < length_) {
    old = slots_[index];
  } else {
    // The slots past the length hold nothing yet; those skipped over become empty.
    std::fill(slots_ + length_, slots_ + index, nullptr);
    length_ = index + 1;
  }
  slots_[index] = value.Detach();
  if (old) old->Release();
}

std::int32_t TJsonArray::AppendSlow(IJsonValue value) {
  std::int32_t index = length_;
  SetItem(index, std::move(value));
  return index;
}

IJsonValue TJsonArray::RemoveAt(std::int32_t index) {
  if (index < 0 || index >= length_) return {};
  IJsonValue removed = IJsonValue::Adopt(slots_[index]);
  // NOLINTNEXTLINE(bugprone-sizeof-expression): a slot is a pointer, its size is meant
  std::memmove(slots_ + index, slots_ + index + 1, sizeof(TJsonValue*) * (length_ - index - 1));
  --length_;
  return removed;
}

void TJsonArray::TakeAll(std::vector<IJsonValue>& values) {
  std::int32_t length = length_;
  length_ = 0;
  for (std::int32_t i = 0; i < length; ++i) {
    if (slots_[i]) values.push_back(IJsonValue::Adopt(slots_[i]));
  }
}

void TJsonArray::Empty(bool deep) {
  // The elements leave the array before any is emptied or released, so nothing that runs then
  // (an element that holds the array's own value) finds them still in it.
  std::vector<IJsonValue> elements;
  TakeAll(elements);
  if (deep) TJsonValue::EmptyDeep(elements);
}

void TJsonArray::Squeeze(bool deep) {
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < length_; ++i) {
    if (slots_[i]) slots_[kept++] = slots_[i];
  }
  length_ = kept;
  if (!deep) return;
  for (std::int32_t i = 0; i < length_; ++i) slots_[i]->Squeeze(true);
}

}  // namespace lumora::json
