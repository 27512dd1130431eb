// Helpers for walking value trees with an explicit stack instead of recursion, so that no depth
// of tree the API can build runs out of stack.
#pragma once

#include <algorithm>
#include <cstddef>
#include <unordered_set>
#include <vector>

#include "json/member_table.h"
#include "json/value.h"

namespace lumora::json {

// The containers a walk has entered and not yet left. A container met again while it is open
// is reached through a cycle. The first levels are searched in a list (documents are shallow);
// deeper ones also go into a hash set, so deep trees stay linear.
class TOpenContainers {
 public:
  bool Contains(const TJsonValue* value) const {
    std::size_t scanned = std::min(path_.size(), kScanned);
    if (std::find(path_.begin(), path_.begin() + static_cast<std::ptrdiff_t>(scanned), value) !=
        path_.begin() + static_cast<std::ptrdiff_t>(scanned)) {
      return true;
    }
    return path_.size() > kScanned && deep_.count(value) != 0;
  }
  void Enter(const TJsonValue* value) {
    if (path_.size() >= kScanned) deep_.insert(value);
    path_.push_back(value);
  }
  void Leave() {
    if (path_.size() > kScanned) deep_.erase(path_.back());
    path_.pop_back();
  }

 private:
  static constexpr std::size_t kScanned = 32;
  std::vector<const TJsonValue*> path_;
  std::unordered_set<const TJsonValue*> deep_;
};

// Appends the entries of table to entries, in member order.
inline void AppendMembers(const TJsonTableString& table, std::vector<TJsonAvlEntry*>& entries) {
  TJsonAvlIterator it(table);
  for (TJsonAvlEntry* entry = it.First(); entry; entry = it.Next()) entries.push_back(entry);
}

inline bool IsContainer(const TJsonValue* value) {
  return value && (value->Type() == jtObject || value->Type() == jtArray);
}

}  // namespace lumora::json
