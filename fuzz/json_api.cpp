// Drives the value API with sequences of calls read from the input: about thirty operations
// over six handles (construction, arrays, member tables, paths, methods that change their holder
// while they run, iteration with changes between its steps, copies, merges, emptying,
// squeezing, comparing, writing and parsing). After the calls that allow it the properties of
// the library are checked: counts agree with what iteration meets, members come in member
// order, a copy writes as the original, text written from a tree without cycles parses back to
// the same text, comparison is symmetric, and once every cycle is broken nothing is left over
// (the leak checker sees to that).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "json/array.h"
#include "json/member_table.h"
#include "json/parser.h"
#include "json/value.h"

namespace {

using namespace lumora::json;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "json_api: %s\n", what);
  std::abort();
}

constexpr int kHandles = 6;
// Calls a method makes on its holder may start further calls; this many levels at most.
constexpr int kMaxCallDepth = 3;
// A session that has met this many containers ends: enough has been tried, and every one of
// them is kept, so that the cycles among them can still be broken.
constexpr std::size_t kMaxKeptContainers = 100000;

const std::u16string_view kNames[] = {u"a",      u"b",
                                      u"c",      u"",
                                      u"m",      std::u16string_view(u"\0", 1),
                                      u"null",   u"long member name",
                                      u"\u00e9", u"1",
                                      u"a.b",    u"[0]"};
const std::u16string_view kPaths[] = {
    u"a",    u"b",      u"a.b",    u"a[0]",   u"a[]",  u"a[1].c", u"m", u"m()",
    u"m(1)", u"a.m()",  u"m(a,b)", u"m().a",  u"[0]",  u"[]",     u"",  u"null",
    u"true", u"-1",     u"'k'",    u"{}",     u"a[2]", u"c.c.c",  u"1", u"a.b.c.d",
    u"b()",  u"[0][0]", u"a[0]()", u"m(m())", u"a.b[]"};

// Reads the input a byte at a time; zeros once it is used up.
class TInput {
 public:
  TInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return position_ >= size_; }
  std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  int Below(int limit) { return Byte() % limit; }
  std::int64_t Integer() {
    std::int64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | Byte();
    return value;
  }
  std::u16string Text() {
    std::u16string text;
    for (int length = Below(12); length > 0; --length) {
      std::uint8_t low = Byte();
      text += static_cast<char16_t>(Byte() < 16 ? 0xD800 + low : low);
    }
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Whether a container leads back to itself, how deep the tree goes, and how many values the
// writer meets in it (a shared value each time it is reached; a container reached again while
// it is open is left out, as the writer leaves it out). A value put into an array twice, and
// that array into another twice, and so on, doubles the text at each level: past kMaxValues a
// tree is not written or copied, and nothing is merged into it or from it.
constexpr int kMaxValues = 1000;

struct TShape {
  bool Cycle = false;
  bool Method = false;
  int Depth = 0;
  int Values = 0;
  bool Small() const { return Values <= kMaxValues; }
};

void Children(const TJsonValue* value, std::vector<const TJsonValue*>& children) {
  if (const TJsonArray* elements = value->ArrayPtr()) {
    for (std::int32_t i = 0; i < elements->Count(); ++i) children.push_back(elements->ItemPtr(i));
  } else if (const TJsonTableString* members = value->MembersPtr()) {
    TJsonAvlIterator it(*members);
    for (TJsonAvlEntry* entry = it.First(); entry; entry = it.Next()) {
      children.push_back(entry->Value);
    }
  }
}

TShape ShapeOf(const TJsonValue* root) {
  TShape shape;
  struct TFrame {
    const TJsonValue* Value;
    std::vector<const TJsonValue*> Children;
    std::size_t Next = 0;
  };
  std::vector<TFrame> stack;
  std::unordered_set<const TJsonValue*> open;
  auto enter = [&](const TJsonValue* value) {
    ++shape.Values;
    if (value->Type() == jtMethod) shape.Method = true;
    if (value->Type() != jtObject && value->Type() != jtArray) return;
    if (!open.insert(value).second) {
      shape.Cycle = true;
      return;
    }
    stack.push_back({value, {}, 0});
    Children(value, stack.back().Children);
    shape.Depth = std::max(shape.Depth, static_cast<int>(stack.size()));
  };
  enter(root);
  while (!stack.empty() && shape.Small()) {
    TFrame& frame = stack.back();
    if (frame.Next == frame.Children.size()) {
      open.erase(frame.Value);
      stack.pop_back();
      continue;
    }
    const TJsonValue* child = frame.Children[frame.Next++];
    if (child) enter(child);
  }
  return shape;
}

// Whether a tree holds the given value. A tree that holds the value merged into would copy that
// value as it grows, once for each member: the copies double at each member.
bool Holds(const TJsonValue* root, const TJsonValue* wanted) {
  std::vector<const TJsonValue*> pending{root};
  std::unordered_set<const TJsonValue*> seen;
  while (!pending.empty()) {
    const TJsonValue* value = pending.back();
    pending.pop_back();
    if (value == wanted) return true;
    if (value && seen.insert(value).second) Children(value, pending);
  }
  return false;
}

// A merge the session makes: between small trees. A source that holds the target copies the
// target as it grows, each time it holds it: the target can double at every member, so such a
// merge is made only between very small trees.
constexpr int kMaxValuesInASelfMerge = 8;

bool Mergeable(const IJsonValue& target, const IJsonValue& source) {
  const TShape targetShape = ShapeOf(target.Get());
  const TShape sourceShape = source ? ShapeOf(source.Get()) : TShape{};
  if (!targetShape.Small() || !sourceShape.Small()) return false;
  if (!source || !Holds(source.Get(), target.Get())) return true;
  return targetShape.Values <= kMaxValuesInASelfMerge &&
         sourceShape.Values <= kMaxValuesInASelfMerge;
}

bool ComesAfter(const TJsonAvlEntry& entry, std::uint32_t hash, std::u16string_view name) {
  return entry.Hash != hash ? entry.Hash < hash : std::u16string_view(entry.Name) > name;
}

class TSession {
 public:
  explicit TSession(TInput& input) : in_(input) {}

  void Run() {
    while (!in_.Done() && containers_.size() < kMaxKeptContainers) Step(0);
    CheckAll();
    // Break every cycle, then let go: the leak checker finds anything left over.
    for (IJsonValue& container : containers_) container->Empty(true);
    containers_.clear();
    for (IJsonValue& handle : handles_) handle = nullptr;
  }

 private:
  IJsonValue& Handle() { return handles_[in_.Below(kHandles)]; }
  std::u16string_view Name() { return kNames[in_.Below(std::size(kNames))]; }
  std::u16string Path() {
    if (in_.Below(4) != 0) return std::u16string(kPaths[in_.Below(std::size(kPaths))]);
    return in_.Text();
  }
  // Every container the session meets is also kept, so that the cycles among them can be
  // broken at the end. After each call, the tree of the value called (where the call adds
  // containers) is looked through, and what the handles hold that is not kept yet.
  void KeepReachable(const IJsonValue& called) {
    constexpr std::size_t kMaxWalk = 4096;
    std::vector<std::pair<const TJsonValue*, bool>> pending;  // value, whether to look inside
    std::unordered_set<const TJsonValue*> seen;
    if (called) pending.emplace_back(called.Get(), true);
    for (const IJsonValue& handle : handles_) {
      if (handle) pending.emplace_back(handle.Get(), false);
    }
    std::vector<const TJsonValue*> children;
    while (!pending.empty() && seen.size() < kMaxWalk) {
      auto [value, inside] = pending.back();
      pending.pop_back();
      if (!value || (value->Type() != jtObject && value->Type() != jtArray)) continue;
      if (!seen.insert(value).second) continue;
      bool known = !kept_.insert(value).second;
      if (!known) containers_.push_back(IJsonValue(const_cast<TJsonValue*>(value)));
      if (known && !inside) continue;
      children.clear();
      Children(value, children);
      for (const TJsonValue* child : children) pending.emplace_back(child, inside);
    }
  }

  IJsonValue NewValue() {
    switch (in_.Below(9)) {
      case 0:
        return NewJsonNull();
      case 1:
        return NewJsonBoolean(in_.Byte() & 1);
      case 2:
        return NewJsonInteger(in_.Integer());
      case 3: {
        double number = static_cast<double>(in_.Integer()) / (1 + in_.Byte());
        return NewJsonDouble(std::isfinite(number) ? number : 0);
      }
      case 4:
        return NewJsonCurrency(TCurrency::FromScaled(in_.Integer()));
      case 5:
        return NewJsonString(in_.Text());
      case 6:
        return NewJsonValue(jtObject);
      case 7:
        return NewJsonValue(jtArray);
      default:
        return NewMethod();
    }
  }

  // A method that does one thing chosen now, to its holder or with its parameters.
  IJsonValue NewMethod() {
    int action = in_.Below(7);
    int other = in_.Below(kHandles);
    std::u16string capture(40, u'x');  // held on the heap, read after the action
    return NewJsonMethod([this, action, other, capture](const IJsonValue& holder,
                                                        const IJsonValue& params,
                                                        IJsonValue& result) {
      if (holder) {
        switch (action) {
          case 0:
            holder->Empty(true);
            break;
          case 1:
            if (Mergeable(holder, handles_[other])) holder->MergeFrom(handles_[other], false);
            break;
          case 2:
            holder->Store(u"m", NewJsonInteger(1));
            break;
          case 3:
            holder->Store(u"self", holder);
            break;
          case 4:
            if (callDepth_ < kMaxCallDepth) {
              ++callDepth_;
              Step(callDepth_);
              --callDepth_;
            }
            break;
          default:
            break;
        }
      }
      Require(capture.size() == 40 && capture[39] == u'x', "a method's capture changed");
      result = action == 5 ? params : NewJsonString(capture);
    });
  }

  // One call. The value called is held meanwhile, as any caller holds what it calls: the call
  // may run a method that lets go of every handle.
  void Step(int depth) {
    IJsonValue& slot = Handle();
    IJsonValue target = slot;
    switch (in_.Below(30)) {
      case 0:
        slot = NewValue();
        break;
      case 1:
        slot = Handle();
        break;
      case 2:
        slot = nullptr;
        break;
      case 3:
        slot = ParseText(in_.Text());
        break;
      default:
        if (target) Call(target, depth);
        break;
    }
    KeepReachable(target);
  }

  // The input is read in a fixed order (never in the arguments of one call, whose order of
  // evaluation differs between compilers), so an input does the same in every build.
  void Call(const IJsonValue& target, int depth) {
    int operation = in_.Below(26);
    TJsonArrayRef elements = target->ToArray();
    TJsonMembersRef members = target->ToMembers();
    switch (operation) {
      case 0:
        if (elements) elements->Append(Handle());
        break;
      case 1:
        if (elements) {
          int index = in_.Below(40) - 2;
          elements->SetItem(index, Handle());
        }
        break;
      case 2:
        if (elements) {
          int index = in_.Below(10) - 1;
          Handle() = elements->RemoveAt(index);
        }
        break;
      case 3:
        if (elements) {
          int index = in_.Below(10) - 1;
          Handle() = elements->Item(index);
        }
        break;
      case 4:
        if (members) {
          std::u16string name(Name());
          members->PutMember(name, Handle());
        }
        break;
      case 5:
        if (members) {
          std::u16string_view name = Name();
          Handle() = members->GetMember(name);
        }
        break;
      case 6:
        if (members) {
          std::u16string_view name = Name();
          Handle() = members->RemoveMember(name);
        }
        break;
      case 7: {
        std::u16string path = Path();
        Handle() = target->Find(path);
        break;
      }
      case 8: {
        std::u16string path = Path();
        IJsonValue value = Handle();
        target->Store(path, value);
        break;
      }
      case 9: {
        std::u16string path = Path();
        auto type = static_cast<TJsonType>(in_.Below(9));
        Handle() = target->MakePath(path, type);
        break;
      }
      case 10: {
        std::u16string path = Path();
        Handle() = target->RemovePath(path);
        break;
      }
      case 11: {
        std::u16string path = Path();
        IJsonValue params = Handle();
        Handle() = target->Invoke(path, params);
        break;
      }
      case 12:
        if (ShapeOf(target.Get()).Small()) Handle() = CheckedDuplicate(*target);
        break;
      case 13:
        target->Empty(in_.Byte() & 1);
        break;
      case 14:
        target->Squeeze(in_.Byte() & 1);
        break;
      case 15: {
        IJsonValue source = Handle();
        bool share = in_.Byte() & 1;
        if (Mergeable(target, source)) target->MergeFrom(source, share);
        break;
      }
      case 16:
        CheckComparison(*target, Handle());
        break;
      case 17:
        CheckText(target);
        break;
      case 18:
        Iterate(target, depth);
        break;
      case 19:
        CheckCounts(*target);
        break;
      case 20:
        if (ShapeOf(target.Get()).Small()) target->FillTemplate(Path(), u'{', u'}');
        break;
      case 21:
        if (!ShapeOf(target.Get()).Small()) break;
        target->ToBoolean();
        target->ToInteger();
        target->ToDouble();
        target->ToCurrency();
        target->ToText();
        break;
      case 22:
        if (elements) elements->Empty(in_.Byte() & 1);
        if (members) members->Empty(in_.Byte() & 1);
        break;
      case 23:
        if (members) members->PutMember(std::u16string(Name()), IJsonValue());  // hollow
        break;
      case 24: {
        std::u16string path = Path();
        IJsonValue value = Handle();
        target->StoreOrNull(path, value);
        break;
      }
      default:
        target->CompareWith(in_.Text());
        break;
    }
  }

  // Steps through the members of an object with other calls between the steps; the members met
  // keep coming in member order whatever those calls change.
  void Iterate(const IJsonValue& object, int depth) {
    TJsonValueIter iter;
    bool more = object->IterFirst(iter);
    Require(more == (object->Type() == jtObject && object->ToMembers()->Count() > 0),
            "iteration starts on a member exactly when there is one");
    std::u16string previous;
    std::uint32_t previousHash = 0;
    bool first = true;
    for (int steps = 0; more && steps < 64; ++steps) {
      std::uint32_t hash = JsonNameHash(iter.Key);
      if (!first) {
        TJsonAvlEntry probe;
        probe.Hash = hash;
        probe.Name = iter.Key;
        Require(ComesAfter(probe, previousHash, previous), "members out of member order");
      }
      if (iter.Value) Require(iter.Value->Type() <= jtMethod, "a member of no known type");
      previous.assign(iter.Key);
      previousHash = hash;
      first = false;
      if (depth < kMaxCallDepth && in_.Below(3) == 0) Step(depth + 1);
      Require(iter.Key == previous, "the current key changed under the iteration");
      more = iter.Next();
    }
  }

  void CheckCounts(const TJsonValue& value) {
    if (const TJsonTableString* members = value.MembersPtr()) {
      std::int32_t met = 0;
      TJsonValueIter iter;
      for (bool more = value.IterFirst(iter); more; more = iter.Next()) ++met;
      Require(met == members->Count(), "member count differs from the members met");
    }
    if (const TJsonArray* elements = value.ArrayPtr()) {
      Require(elements->Count() >= 0 && elements->Count() <= elements->Capacity(),
              "array length outside its capacity");
    }
  }

  IJsonValue CheckedDuplicate(const TJsonValue& value) {
    IJsonValue copy = value.Duplicate();
    Require(copy && copy->JsonText(false, false) == value.JsonText(false, false),
            "a copy writes differently from the original");
    return copy;
  }

  static void CheckComparison(const TJsonValue& value, const IJsonValue& other) {
    int order = value.CompareWith(other);
    Require(order >= 0 && order <= 3, "comparison result out of range");
    if (!other) return;
    int reverse = other->CompareWith(IJsonValue(const_cast<TJsonValue*>(&value)));
    Require(order == 3 ? reverse == 3 : reverse == 2 - order, "comparison is not symmetric");
  }

  // Text written from a tree without cycles or methods, shallow enough for the parser, parses
  // back to a value that writes the same text.
  static void CheckText(const IJsonValue& value) {
    TShape shape = ShapeOf(value.Get());
    if (!shape.Small()) return;
    std::u16string text = value->JsonText(false, false);
    Require(value->WrittenSize(false, false) == static_cast<std::int64_t>(text.size()),
            "counted size differs from the text");
    if (shape.Cycle || shape.Method || shape.Depth >= 32 || text.empty()) return;
    IJsonValue again = ParseText(text);
    Require(again && again->JsonText(false, false) == text, "written text reads differently");
  }

  void CheckAll() {
    for (IJsonValue& handle : handles_) {
      if (!handle) continue;
      CheckCounts(*handle);
      CheckText(handle);
    }
  }

  TInput& in_;
  IJsonValue handles_[kHandles];
  std::vector<IJsonValue> containers_;
  std::unordered_set<const TJsonValue*> kept_;
  int callDepth_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  TInput input(data, size);
  TSession(input).Run();
  return 0;
}
