// The member table of an object value: a height-balanced search tree keyed by name.
//
// Members are ordered by the hash of their name first (a greater hash, compared unsigned,
// comes first) and by the name second (code unit by code unit, a prefix first). Enumeration
// and writing follow that order; the order of insertion plays no part.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/compact_text.h"
#include "json/value.h"

namespace lumora::json {

// h := h * 129 + u + 0x9E370001 (mod 2^32) over the UTF-16 code units; the empty name hashes to 0.
std::uint32_t JsonNameHash(std::u16string_view name) noexcept;

// A member's name.
using TJsonMemberName = TJsonCompactText;

struct TJsonAvlEntry {
  static void* operator new(std::size_t) { return TNodePool<TJsonAvlEntry>::Allocate(); }
  static void operator delete(void* block) noexcept { TNodePool<TJsonAvlEntry>::Free(block); }
  TJsonAvlEntry* Less = nullptr;
  TJsonAvlEntry* Greater = nullptr;
  std::int8_t Balance = 0;  // height of the greater side minus height of the less side
  std::uint32_t Hash = 0;
  TJsonMemberName Name;
  TJsonValue* Value = nullptr;  // one counted reference, or nothing
};

class TJsonAvlTree {
 public:
  // Deep enough for any tree the 32-bit member count allows.
  static constexpr int kMaxHeight = 64;

  TJsonAvlTree() = default;
  TJsonAvlTree(const TJsonAvlTree&) = delete;
  TJsonAvlTree& operator=(const TJsonAvlTree&) = delete;
  ~TJsonAvlTree();

  std::int32_t Count() const noexcept { return count_; }
  TJsonAvlEntry* Root() const noexcept { return root_; }
  // Counts the entries added and removed, so an iteration can tell that its path may be gone.
  std::uint32_t Changes() const noexcept { return changes_; }

 protected:
  // Inserts entry; when an entry with the same name exists, that one is returned instead and
  // entry is left out of the tree.
  TJsonAvlEntry* InsertEntry(TJsonAvlEntry* entry);
  TJsonAvlEntry* FindEntry(std::uint32_t hash, std::u16string_view name) const noexcept;
  // Unlinks the entry with that name and returns it (nothing when absent).
  TJsonAvlEntry* RemoveEntry(std::uint32_t hash, std::u16string_view name);
  void DeleteAll() noexcept;

  TJsonAvlEntry* root_ = nullptr;
  std::int32_t count_ = 0;
  std::uint32_t changes_ = 0;
};

class TJsonTableString : public TJsonAvlTree {
 public:
  static void* operator new(std::size_t) { return TNodePool<TJsonTableString>::Allocate(); }
  static void operator delete(void* block) noexcept { TNodePool<TJsonTableString>::Free(block); }
  // Stores value under name; an existing member of that name gets the new value.
  void PutMember(std::u16string_view name, IJsonValue value);
  IJsonValue GetMember(std::u16string_view name) const;
  // The same without taking a reference.
  TJsonValue* GetMemberPtr(std::u16string_view name) const noexcept;
  bool HasMember(std::u16string_view name) const noexcept;
  IJsonValue RemoveMember(std::u16string_view name);
  // Removes every member (deep: empties each value first, which breaks cycles). Safe when a
  // member leads back to this table.
  void Empty(bool deep);
  // Moves every member's value out into values, in member order, leaving the table empty.
  void TakeAll(std::vector<IJsonValue>& values);
  // Removes the members that hold nothing (deep: squeezes each remaining value).
  void Squeeze(bool deep);
};

// Walks a tree in member order: First(), then Next() until it returns nothing.
class TJsonAvlIterator {
 public:
  explicit TJsonAvlIterator(const TJsonAvlTree& tree) noexcept : tree_(&tree) {}
  TJsonAvlEntry* First() noexcept;
  TJsonAvlEntry* Next() noexcept;
  // Goes on from the first entry that comes after the key (hash, name) in member order, whether
  // or not the key is still in the tree.
  TJsonAvlEntry* NextAfter(std::uint32_t hash, std::u16string_view name) noexcept;
  TJsonAvlEntry* Current() const noexcept { return current_; }
  bool End() const noexcept { return current_ == nullptr; }

 private:
  void DescendLess(TJsonAvlEntry* node) noexcept;

  const TJsonAvlTree* tree_;
  TJsonAvlEntry* current_ = nullptr;
  TJsonAvlEntry* stack_[TJsonAvlTree::kMaxHeight];
  int depth_ = 0;
};

// Key/value iteration record: value->IterFirst(iter), then iter.Next() while it gives true.
// The object may change between the steps: members are added, removed or emptied out from under
// the iteration. Key views the record's own copy of the name and Value holds its value, so both
// stay valid; Next goes on with the member that now follows Key, or ends.
struct TJsonValueIter {
  std::u16string_view Key;
  IJsonValue Value;

  TJsonValueIter() = default;
  TJsonValueIter(const TJsonValueIter& other) { *this = other; }
  TJsonValueIter& operator=(const TJsonValueIter& other);

  bool Next();

 private:
  friend class TJsonValue;
  bool Take(TJsonAvlEntry* entry);
  IJsonValue object_;  // keeps the table alive while iterating
  TJsonAvlIterator iterator_{EmptyTree()};
  std::u16string key_;
  std::uint32_t keyHash_ = 0;
  std::uint32_t changes_ = 0;  // the table's change count when the iterator's path was taken
  static const TJsonAvlTree& EmptyTree();
};

}  // namespace lumora::json
