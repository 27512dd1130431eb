#include "json/array.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace lumora::json {

TJsonArray::~TJsonArray() {
  for (std::int32_t i = 0; i < fLength; ++i) {
    if (fSlots[i]) fSlots[i]->Release();
  }
  std::free(fSlots);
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

// Makes at least count slots addressable, never more than the capacity.
void TJsonArray::EnsureSlots(std::int32_t count) {
  if (count <= fAllocated) return;
  std::int64_t wanted = std::max<std::int64_t>({count, std::int64_t{fAllocated} * 2, 4});
  auto allocated = static_cast<std::int32_t>(std::min<std::int64_t>(wanted, fCapacity));
  void* slots = std::realloc(fSlots, sizeof(TJsonValue*) * static_cast<std::size_t>(allocated));
  if (!slots) throw std::bad_alloc();
  fSlots = static_cast<TJsonValue**>(slots);
  std::memset(fSlots + fAllocated, 0, sizeof(TJsonValue*) * (allocated - fAllocated));
  fAllocated = allocated;
}

void TJsonArray::SetItem(std::int32_t index, IJsonValue value) {
  if (index < 0) return;
  if (index == std::numeric_limits<std::int32_t>::max()) return;  // the length could not grow
  if (index >= fCapacity) GrowCapacity(index);
  EnsureSlots(index + 1);
  TJsonValue* old = fSlots[index];
  fSlots[index] = value.Detach();
  if (index >= fLength) fLength = index + 1;
  if (old) old->Release();
}

std::int32_t TJsonArray::Append(IJsonValue value) {
  std::int32_t index = fLength;
  SetItem(index, std::move(value));
  return index;
}

IJsonValue TJsonArray::RemoveAt(std::int32_t index) {
  if (index < 0 || index >= fLength) return {};
  IJsonValue removed = IJsonValue::Adopt(fSlots[index]);
  std::memmove(fSlots + index, fSlots + index + 1, sizeof(TJsonValue*) * (fLength - index - 1));
  --fLength;
  fSlots[fLength] = nullptr;
  return removed;
}

void TJsonArray::Empty(bool deep) {
  for (std::int32_t i = 0; i < fLength; ++i) {
    TJsonValue* element = fSlots[i];
    if (!element) continue;
    if (deep) element->Empty(true);
    fSlots[i] = nullptr;
    element->Release();
  }
  fLength = 0;
}

void TJsonArray::Squeeze(bool deep) {
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < fLength; ++i) {
    if (fSlots[i]) fSlots[kept++] = fSlots[i];
  }
  std::fill(fSlots + kept, fSlots + fLength, nullptr);
  fLength = kept;
  if (!deep) return;
  for (std::int32_t i = 0; i < fLength; ++i) fSlots[i]->Squeeze(true);
}

}  // namespace lumora::json
