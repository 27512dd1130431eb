#include "json/array.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace lumora::json {

TJsonArray::~TJsonArray() {
  for (std::int32_t i = 0; i < fLength; ++i) {
    // Releasing reads each element; fetching a few ahead overlaps the waits.
    if (i + 4 < fLength) __builtin_prefetch(fSlots[i + 4], 1);
    if (fSlots[i]) fSlots[i]->Release();
  }
  ReleaseSlots();
}

void TJsonArray::ReleaseSlots() noexcept {
  if (fAllocated == kPooledSlots) {
    TSlotPool::Free(fSlots);
  } else {
    std::free(fSlots);
  }
}

IJsonValue TJsonArray::Item(std::int32_t index) const {
  return IJsonValue(ItemPtr(index));
}

void TJsonArray::GrowCapacity(std::int32_t index) {
  std::int64_t capacity = static_cast<std::int64_t>(fCapacity) * 2;
  if (index >= capacity) capacity = static_cast<std::int64_t>(index) + 1;
  fCapacity = static_cast<std::int32_t>(
      std::min<std::int64_t>(capacity, std::numeric_limits<std::int32_t>::max()));
}

// Makes at least count slots addressable, never more than the capacity. The first few slots
// come from the node pool: most arrays are short.
void TJsonArray::EnsureSlots(std::int32_t count) {
  if (count <= fAllocated) return;
  std::int64_t wanted = std::max<std::int64_t>({count, std::int64_t{fAllocated} * 2, kPooledSlots});
  auto allocated = static_cast<std::int32_t>(std::min<std::int64_t>(wanted, fCapacity));
  std::size_t bytes = sizeof(TJsonValue*) * static_cast<std::size_t>(allocated);
  void* slots = nullptr;
  if (allocated == kPooledSlots) {
    slots = TSlotPool::Allocate();
  } else if (fAllocated == kPooledSlots) {
    slots = std::malloc(bytes);
    if (slots) {
      std::memcpy(slots, fSlots, sizeof(TJsonValue*) * kPooledSlots);
      TSlotPool::Free(fSlots);
    }
  } else {
    slots = std::realloc(fSlots, bytes);
  }
  if (!slots) throw std::bad_alloc();
  fSlots = static_cast<TJsonValue**>(slots);
  fAllocated = allocated;
}

void TJsonArray::SetItem(std::int32_t index, IJsonValue value) {
  if (index < 0) return;
  if (index == std::numeric_limits<std::int32_t>::max()) return;  // the length could not grow
  if (index >= fCapacity) GrowCapacity(index);
  EnsureSlots(index + 1);
  TJsonValue* old = nullptr;
  if (index < fLength) {
    old = fSlots[index];
  } else {
    // The slots past the length hold nothing yet; those skipped over become empty.
    std::fill(fSlots + fLength, fSlots + index, nullptr);
    fLength = index + 1;
  }
  fSlots[index] = value.Detach();
  if (old) old->Release();
}

std::int32_t TJsonArray::AppendSlow(IJsonValue value) {
  std::int32_t index = fLength;
  SetItem(index, std::move(value));
  return index;
}

IJsonValue TJsonArray::RemoveAt(std::int32_t index) {
  if (index < 0 || index >= fLength) return {};
  IJsonValue removed = IJsonValue::Adopt(fSlots[index]);
  std::memmove(fSlots + index, fSlots + index + 1, sizeof(TJsonValue*) * (fLength - index - 1));
  --fLength;
  return removed;
}

void TJsonArray::TakeAll(std::vector<IJsonValue>& values) {
  std::int32_t length = fLength;
  fLength = 0;
  for (std::int32_t i = 0; i < length; ++i) {
    if (fSlots[i]) values.push_back(IJsonValue::Adopt(fSlots[i]));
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
  for (std::int32_t i = 0; i < fLength; ++i) {
    if (fSlots[i]) fSlots[kept++] = fSlots[i];
  }
  fLength = kept;
  if (!deep) return;
  for (std::int32_t i = 0; i < fLength; ++i) fSlots[i]->Squeeze(true);
}

}  // namespace lumora::json
