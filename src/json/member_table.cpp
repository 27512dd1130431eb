#include "json/member_table.h"

#include <utility>
#include <vector>

namespace lumora::json {
namespace {

// Negative: the key belongs on the less side of the node; positive: on the greater side.
int CompareKey(std::uint32_t hash, std::u16string_view name, const TJsonAvlEntry& node) noexcept {
  if (hash != node.Hash) return hash > node.Hash ? -1 : 1;
  return name.compare(node.Name.View());
}

// Rotations keep the balance factors of the two nodes involved up to date for the cases
// insertion and removal need; the callers fix the factors of double rotations.
TJsonAvlEntry* RotateTowardsGreater(TJsonAvlEntry* node) noexcept {
  TJsonAvlEntry* pivot = node->Less;
  node->Less = pivot->Greater;
  pivot->Greater = node;
  return pivot;
}

TJsonAvlEntry* RotateTowardsLess(TJsonAvlEntry* node) noexcept {
  TJsonAvlEntry* pivot = node->Greater;
  node->Greater = pivot->Less;
  pivot->Less = node;
  return pivot;
}

// Sets the factors after a double rotation whose new top was `top` with factor `topBalance`.
void BalanceAfterDouble(TJsonAvlEntry* top, int topBalance) noexcept {
  top->Less->Balance = topBalance > 0 ? -1 : 0;
  top->Greater->Balance = topBalance < 0 ? 1 : 0;
  top->Balance = 0;
}

// Restores a node whose less side is two levels higher. Returns whether the height of the
// subtree dropped compared with before the restoring.
bool FixLessHeavy(TJsonAvlEntry*& node) noexcept {
  TJsonAvlEntry* child = node->Less;
  if (child->Balance <= 0) {
    bool heightDrops = child->Balance != 0;
    node = RotateTowardsGreater(node);
    if (heightDrops) {
      node->Balance = 0;
      node->Greater->Balance = 0;
    } else {
      node->Balance = 1;
      node->Greater->Balance = -1;
    }
    return heightDrops;
  }
  int topBalance = child->Greater->Balance;
  node->Less = RotateTowardsLess(child);
  node = RotateTowardsGreater(node);
  BalanceAfterDouble(node, topBalance);
  return true;
}

bool FixGreaterHeavy(TJsonAvlEntry*& node) noexcept {
  TJsonAvlEntry* child = node->Greater;
  if (child->Balance >= 0) {
    bool heightDrops = child->Balance != 0;
    node = RotateTowardsLess(node);
    if (heightDrops) {
      node->Balance = 0;
      node->Less->Balance = 0;
    } else {
      node->Balance = -1;
      node->Less->Balance = 1;
    }
    return heightDrops;
  }
  int topBalance = child->Less->Balance;
  node->Greater = RotateTowardsGreater(child);
  node = RotateTowardsLess(node);
  BalanceAfterDouble(node, topBalance);
  return true;
}

// Adds entry to the tree under root, or returns the entry of the same name that is there. The
// way down is chosen without branching on the comparison of hashes, which goes either way as
// good as at random; the balance is then restored on the way back up.
TJsonAvlEntry* Insert(TJsonAvlEntry*& root, TJsonAvlEntry* entry) noexcept {
  TJsonAvlEntry** links[TJsonAvlTree::kMaxHeight];
  bool towardsGreater[TJsonAvlTree::kMaxHeight];
  int depth = 0;
  TJsonAvlEntry** link = &root;
  while (TJsonAvlEntry* node = *link) {
    bool greater = entry->Hash < node->Hash;  // a greater hash comes first
    if (entry->Hash == node->Hash) {
      int order = entry->Name.View().compare(node->Name.View());
      if (order == 0) return node;
      greater = order > 0;
    }
    links[depth] = link;
    towardsGreater[depth] = greater;
    ++depth;
    link = greater ? &node->Greater : &node->Less;
  }
  *link = entry;
  // Each subtree on the way grew by a level, up to the first node that it leaves balanced or
  // that a rotation brings back to its former height.
  while (depth-- > 0) {
    TJsonAvlEntry*& node = *links[depth];
    node->Balance = static_cast<std::int8_t>(node->Balance + (towardsGreater[depth] ? 1 : -1));
    if (node->Balance == 0) break;
    if (node->Balance == 2) {
      FixGreaterHeavy(node);
      break;
    }
    if (node->Balance == -2) {
      FixLessHeavy(node);
      break;
    }
  }
  return nullptr;
}

// After the less side of node shrank: returns whether node's subtree shrank.
bool LessShrank(TJsonAvlEntry*& node) noexcept {
  if (++node->Balance == 2) return FixGreaterHeavy(node);
  return node->Balance == 0;
}

bool GreaterShrank(TJsonAvlEntry*& node) noexcept {
  if (--node->Balance == -2) return FixLessHeavy(node);
  return node->Balance == 0;
}

// Unlinks the first entry (in member order) of the subtree into `first`.
bool RemoveFirst(TJsonAvlEntry*& node, TJsonAvlEntry*& first) noexcept {
  if (!node->Less) {
    first = node;
    node = node->Greater;
    return true;
  }
  if (!RemoveFirst(node->Less, first)) return false;
  return LessShrank(node);
}

bool Remove(TJsonAvlEntry*& node, std::uint32_t hash, std::u16string_view name,
            TJsonAvlEntry*& removed) noexcept {
  if (!node) return false;
  int side = CompareKey(hash, name, *node);
  if (side < 0) return Remove(node->Less, hash, name, removed) && LessShrank(node);
  if (side > 0) return Remove(node->Greater, hash, name, removed) && GreaterShrank(node);
  removed = node;
  if (!node->Less || !node->Greater) {
    node = node->Less ? node->Less : node->Greater;
    return true;
  }
  TJsonAvlEntry* successor = nullptr;
  bool shrank = RemoveFirst(node->Greater, successor);
  successor->Less = node->Less;
  successor->Greater = node->Greater;
  successor->Balance = node->Balance;
  node = successor;
  return shrank && GreaterShrank(node);
}

void DeleteSubtree(TJsonAvlEntry* node) noexcept {
  while (node) {
    // The value and the greater side are needed once the less side is done: fetch them now.
    __builtin_prefetch(node->Value, 1);
    __builtin_prefetch(node->Greater, 1);
    DeleteSubtree(node->Less);
    TJsonAvlEntry* next = node->Greater;
    if (node->Value) node->Value->Release();
    delete node;
    node = next;
  }
}

}  // namespace

std::uint32_t JsonNameHash(std::u16string_view name) noexcept {
  constexpr std::uint32_t kStep = 0x9E370001u;
  constexpr std::uint32_t k129Squared = 129u * 129u;
  constexpr std::uint32_t k129Cubed = k129Squared * 129u;
  constexpr std::uint32_t k129Fourth = k129Cubed * 129u;
  std::uint32_t hash = 0;
  std::size_t i = 0;
  // Four units a step, as the same sum of powers of 129 (mod 2^32): the four products do not
  // wait on each other, where the unit-by-unit form waits on every step.
  for (; i + 4 <= name.size(); i += 4) {
    hash = hash * k129Fourth + (name[i] + kStep) * k129Cubed + (name[i + 1] + kStep) * k129Squared +
           (name[i + 2] + kStep) * 129u + (name[i + 3] + kStep);
  }
  for (; i < name.size(); ++i) hash = hash * 129u + name[i] + kStep;
  return hash;
}

TJsonAvlTree::~TJsonAvlTree() {
  DeleteAll();
}

TJsonAvlEntry* TJsonAvlTree::InsertEntry(TJsonAvlEntry* entry) {
  TJsonAvlEntry* existing = Insert(root_, entry);
  if (!existing) {
    ++count_;
    ++changes_;
  }
  return existing;
}

TJsonAvlEntry* TJsonAvlTree::FindEntry(std::uint32_t hash,
                                       std::u16string_view name) const noexcept {
  TJsonAvlEntry* node = root_;
  while (node) {
    int side = CompareKey(hash, name, *node);
    if (side == 0) return node;
    node = side < 0 ? node->Less : node->Greater;
  }
  return nullptr;
}

TJsonAvlEntry* TJsonAvlTree::RemoveEntry(std::uint32_t hash, std::u16string_view name) {
  TJsonAvlEntry* removed = nullptr;
  Remove(root_, hash, name, removed);
  if (removed) {
    --count_;
    ++changes_;
    removed->Less = removed->Greater = nullptr;
  }
  return removed;
}

void TJsonAvlTree::DeleteAll() noexcept {
  TJsonAvlEntry* root = root_;
  root_ = nullptr;
  count_ = 0;
  ++changes_;
  DeleteSubtree(root);
}

void TJsonTableString::PutMember(std::u16string_view name, IJsonValue value) {
  auto* entry = new TJsonAvlEntry;
  try {
    entry->Name.Assign(name);
  } catch (...) {
    delete entry;
    throw;
  }
  entry->Hash = JsonNameHash(name);
  entry->Value = value.Detach();
  if (TJsonAvlEntry* existing = InsertEntry(entry)) {
    // The name is present: the existing node takes the new value, the new node the old one.
    std::swap(existing->Value, entry->Value);
    if (entry->Value) entry->Value->Release();
    delete entry;
  }
}

TJsonValue* TJsonTableString::GetMemberPtr(std::u16string_view name) const noexcept {
  TJsonAvlEntry* entry = FindEntry(JsonNameHash(name), name);
  return entry ? entry->Value : nullptr;
}

IJsonValue TJsonTableString::GetMember(std::u16string_view name) const {
  return IJsonValue(GetMemberPtr(name));
}

bool TJsonTableString::HasMember(std::u16string_view name) const noexcept {
  return FindEntry(JsonNameHash(name), name) != nullptr;
}

IJsonValue TJsonTableString::RemoveMember(std::u16string_view name) {
  TJsonAvlEntry* entry = RemoveEntry(JsonNameHash(name), name);
  if (!entry) return {};
  IJsonValue value = IJsonValue::Adopt(entry->Value);
  delete entry;
  return value;
}

void TJsonTableString::TakeAll(std::vector<IJsonValue>& values) {
  std::vector<TJsonAvlEntry*> entries;
  TJsonAvlIterator it(*this);
  for (TJsonAvlEntry* entry = it.First(); entry; entry = it.Next()) entries.push_back(entry);
  root_ = nullptr;
  count_ = 0;
  ++changes_;
  for (TJsonAvlEntry* entry : entries) {
    if (entry->Value) values.push_back(IJsonValue::Adopt(entry->Value));
    delete entry;
  }
}

void TJsonTableString::Empty(bool deep) {
  // The members leave the table before any value is emptied or released, so nothing that runs
  // then (a value that holds the table's own value) walks entries being freed.
  std::vector<IJsonValue> values;
  TakeAll(values);
  if (deep) TJsonValue::EmptyDeep(values);
}

void TJsonTableString::Squeeze(bool deep) {
  std::vector<TJsonAvlEntry*> hollow;
  TJsonAvlIterator it(*this);
  for (TJsonAvlEntry* entry = it.First(); entry; entry = it.Next()) {
    if (!entry->Value) hollow.push_back(entry);
  }
  for (TJsonAvlEntry* entry : hollow) delete RemoveEntry(entry->Hash, entry->Name.View());
  if (!deep) return;
  for (TJsonAvlEntry* entry = it.First(); entry; entry = it.Next()) entry->Value->Squeeze(true);
}

void TJsonAvlIterator::DescendLess(TJsonAvlEntry* node) noexcept {
  while (node && depth_ < TJsonAvlTree::kMaxHeight) {
    stack_[depth_++] = node;
    node = node->Less;
  }
}

TJsonAvlEntry* TJsonAvlIterator::First() noexcept {
  depth_ = 0;
  DescendLess(tree_->Root());
  return Next();
}

TJsonAvlEntry* TJsonAvlIterator::Next() noexcept {
  if (depth_ == 0) return current_ = nullptr;
  current_ = stack_[--depth_];
  DescendLess(current_->Greater);
  return current_;
}

TJsonAvlEntry* TJsonAvlIterator::NextAfter(std::uint32_t hash, std::u16string_view name) noexcept {
  // The stack holds the nodes after the key on the way down, as First would have left it once
  // the key was passed.
  depth_ = 0;
  TJsonAvlEntry* node = tree_->Root();
  while (node && depth_ < TJsonAvlTree::kMaxHeight) {
    if (CompareKey(hash, name, *node) < 0) {
      stack_[depth_++] = node;
      node = node->Less;
    } else {
      node = node->Greater;
    }
  }
  return Next();
}

const TJsonAvlTree& TJsonValueIter::EmptyTree() {
  static const TJsonAvlTree kEmpty;
  return kEmpty;
}

TJsonValueIter& TJsonValueIter::operator=(const TJsonValueIter& other) {
  if (this == &other) return *this;
  Value = other.Value;
  object_ = other.object_;
  iterator_ = other.iterator_;
  key_ = other.key_;
  keyHash_ = other.keyHash_;
  changes_ = other.changes_;
  Key = other.Key.data() ? std::u16string_view(key_) : std::u16string_view();
  return *this;
}

bool TJsonValueIter::Take(TJsonAvlEntry* entry) {
  if (!entry) {
    Key = {};
    Value = nullptr;
    object_ = nullptr;
    return false;
  }
  key_.assign(entry->Name.View());
  keyHash_ = entry->Hash;
  Key = key_;
  Value = IJsonValue(entry->Value);
  return true;
}

bool TJsonValueIter::Next() {
  if (!object_) return Take(nullptr);
  const TJsonTableString& members = *object_->MembersPtr();
  if (members.Changes() == changes_) return Take(iterator_.Next());
  // Entries on the remembered path may have been freed: find the way again from the root.
  changes_ = members.Changes();
  return Take(iterator_.NextAfter(keyHash_, key_));
}

bool TJsonValue::IterFirst(TJsonValueIter& iter) const {
  TJsonTableString* members = MembersPtr();
  if (!members) return iter.Take(nullptr);
  iter.object_ = IJsonValue(const_cast<TJsonValue*>(this));
  iter.iterator_ = TJsonAvlIterator(*members);
  iter.changes_ = members->Changes();
  return iter.Take(iter.iterator_.First());
}

}  // namespace lumora::json
