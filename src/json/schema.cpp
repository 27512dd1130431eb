#include "json/schema.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "json/array.h"
#include "json/member_table.h"
#include "json/parser.h"
#include "json/tree_walk.h"

namespace lumora::json {
namespace {

// The codes of the type names a rule's "type" may give.
enum TRuleType : int {
  rtNone = 0,
  rtStr = 1,
  rtInt = 2,
  rtFloat = 3,
  rtNumber = 4,
  rtText = 5,
  rtBool = 6,
  rtMap = 7,
  rtSeq = 8,
  rtScalar = 9,
  rtAny = 10,
};

// Values can be built deeper than the stack can follow; below this many levels they are not
// checked and count as a failure. A level takes a few hundred bytes of stack (a few KiB in a
// sanitizer build), so the check fits a thread of 1 MiB, the smallest the library runs on;
// parsed documents are far shallower.
constexpr int kMaxCheckDepth = 256;

int TypeCodeOfName(std::u16string_view name) {
  static const std::pair<std::u16string_view, int> kNames[] = {
      {u"str", rtStr},       {u"int", rtInt},   {u"float", rtFloat}, {u"number", rtNumber},
      {u"text", rtText},     {u"bool", rtBool}, {u"map", rtMap},     {u"seq", rtSeq},
      {u"scalar", rtScalar}, {u"any", rtAny}};
  for (const auto& [text, code] : kNames) {
    if (text == name) return code;
  }
  return rtNone;
}

TJsonValue* OwnMember(const TJsonValue* rule, std::u16string_view key) {
  const TJsonTableString* members = rule ? rule->MembersPtr() : nullptr;
  return members ? members->GetMemberPtr(key) : nullptr;
}

bool IsObject(const TJsonValue* value) {
  return value && value->Type() == jtObject;
}

// Appends a step to a path and takes it off again when it goes out of scope.
class TPathStep {
 public:
  TPathStep(std::u16string& path, std::u16string_view name) : path_(path), length_(path.size()) {
    path_ += u'.';
    path_ += name;
  }
  TPathStep(std::u16string& path, std::int32_t index) : path_(path), length_(path.size()) {
    std::string digits = std::to_string(index);
    path_ += u'[';
    path_.append(digits.begin(), digits.end());
    path_ += u']';
  }
  ~TPathStep() { path_.resize(length_); }
  TPathStep(const TPathStep&) = delete;
  TPathStep& operator=(const TPathStep&) = delete;

 private:
  std::u16string& path_;
  std::size_t length_;
};

// What an inherited look-up looks for: a member of the rules, or an entry of their "mapping".
enum class TLookupKind : std::uint8_t { Member, MappingEntry };

struct TLookup {
  const TJsonValue* Rule;
  TLookupKind Kind;
  std::u16string_view Key;
  friend bool operator==(const TLookup&, const TLookup&) = default;
};

struct TLookupHash {
  std::size_t operator()(const TLookup& lookup) const noexcept {
    std::size_t hash = std::hash<std::u16string_view>()(lookup.Key);
    hash ^= std::hash<const void*>()(lookup.Rule) + 0x9E3779B97F4A7C15u + (hash << 6) + (hash >> 2);
    return hash + static_cast<std::size_t>(lookup.Kind);
  }
};

class TSchemaCheck {
 public:
  TSchemaCheck(const TJsonSchemaCallback& callback, void* sender)
      : callback_(callback), sender_(sender) {}

  bool Run(const IJsonValue& value, const IJsonValue& schema, const IJsonValue& definitions);

 private:
  void Report(int kind, std::optional<std::u16string_view> path) const {
    if (kind == jsvMalformedRule) malformed_ = true;
    if (callback_) callback_(sender_, kind, path);
  }
  void Register(TJsonValue* rule);
  // Forgets what was learnt from inherit chains, which a newly registered name may change.
  void ForgetChains();
  TJsonValue* Inherited(const TJsonValue* rule) const;
  template <typename TTake>
  TJsonValue* FirstInChain(TJsonValue* rule, TLookupKind kind, std::u16string_view key,
                           TTake take) const;
  bool InheritsInCycle(const TJsonValue* rule) const;
  TJsonValue* Lookup(TJsonValue* rule, std::u16string_view key) const {
    return FirstInChain(rule, TLookupKind::Member, key,
                        [key](TJsonValue* link) { return OwnMember(link, key); });
  }
  int TypeCode(TJsonValue* rule) const;
  bool Option(TJsonValue* rule, std::u16string_view name) const;
  TJsonValue* MemberRule(TJsonValue* rule, std::u16string_view name) const;
  const std::vector<std::pair<std::u16string, TJsonValue*>>& MappingEntries(TJsonValue* rule) const;
  const std::unordered_set<std::u16string>& ChoiceTexts(const TJsonValue& choices) const;

  bool Check(TJsonValue* value, TJsonValue* rule, std::u16string& path, int depth);
  bool CheckPresent(TJsonValue& value, TJsonValue* rule, std::u16string& path, int depth);
  bool CheckScalar(TJsonValue& value, TJsonValue* rule, int code, const std::u16string& path);
  bool CheckMap(TJsonValue& value, TJsonValue* rule, std::u16string& path, int depth);
  bool CheckSeq(TJsonValue& value, TJsonValue* rule, std::u16string& path, int depth);
  bool CheckDuplicates(const TJsonArray& elements, const std::u16string* member,
                       std::u16string& path) const;
  bool CheckLength(TJsonValue* rule, std::int64_t length, const std::u16string& path) const;
  bool CheckRange(TJsonValue& value, TJsonValue* rule, const std::u16string& path) const;
  bool CheckEnum(TJsonValue& value, TJsonValue* rule, const std::u16string& path) const;

  const TJsonSchemaCallback& callback_;
  void* sender_;
  std::unordered_map<std::u16string, IJsonValue> named_;
  std::unordered_set<const TJsonValue*> registered_;
  // Containers being checked: a value that holds itself is not followed round again.
  std::unordered_set<const TJsonValue*> open_;
  // A malformed rule fails the check even where it only reads as false (a "required" that is
  // no boolean).
  mutable bool malformed_ = false;

  // What the inherit chains gave so far, so that each link of a chain is followed once per key
  // however long the chains and however many values are checked. The inherit names found
  // unregistered are kept: registering one of them (or another rule under a name already
  // registered) changes chains, and everything learnt is forgotten.
  mutable std::unordered_map<TLookup, TJsonValue*, TLookupHash> found_;
  mutable std::unordered_map<const TJsonValue*, bool> inCycle_;
  mutable std::unordered_map<const TJsonValue*, std::vector<std::pair<std::u16string, TJsonValue*>>>
      mappingEntries_;
  mutable std::unordered_set<std::u16string> unresolved_;
  // The texts of each "enum" met, made once per check.
  mutable std::unordered_map<const TJsonValue*, std::unordered_set<std::u16string>> choices_;
};

bool TSchemaCheck::Run(const IJsonValue& value, const IJsonValue& schema,
                       const IJsonValue& definitions) {
  if (JsonType(definitions) == jtArray) {
    TJsonArray* rules = definitions->ArrayPtr();
    for (std::int32_t i = 0; i < rules->Count(); ++i) {
      TJsonValue* rule = rules->ItemPtr(i);
      if (!IsObject(rule)) {
        Report(jsvMalformedRule, std::nullopt);
        return false;
      }
      Register(rule);
    }
  }
  if (!IsObject(schema.Get())) {
    Report(jsvMalformedRule, std::nullopt);
    return false;
  }
  Register(schema.Get());
  std::u16string path;
  return Check(value.Get(), schema.Get(), path, 0) && !malformed_;
}

// Registers rule and the rules nested in its "mapping" or "sequence", each once, in the order
// they appear (a later rule of the same name replaces an earlier one).
void TSchemaCheck::Register(TJsonValue* rule) {
  std::vector<TJsonValue*> pending{rule};
  while (!pending.empty()) {
    TJsonValue* next = pending.back();
    pending.pop_back();
    if (!registered_.insert(next).second) continue;
    // The rule's own name: an inherited one would register it in place of the rule it names.
    TJsonValue* name = OwnMember(next, u"name");
    if (name && name->Type() == jtString) {
      std::u16string text(name->StringValue());
      IJsonValue& named = named_[text];
      if (named || unresolved_.count(text) != 0) ForgetChains();
      named = IJsonValue(next);
    }
    std::vector<TJsonValue*> nested;
    int code = TypeCode(next);
    TJsonValue* mapping = code == rtMap ? Lookup(next, u"mapping") : nullptr;
    if (IsObject(mapping)) {
      TJsonAvlIterator it(*mapping->MembersPtr());
      for (TJsonAvlEntry* entry = it.First(); entry; entry = it.Next()) {
        if (IsObject(entry->Value)) nested.push_back(entry->Value);
      }
    }
    TJsonValue* sequence = code == rtSeq ? Lookup(next, u"sequence") : nullptr;
    if (IsObject(sequence)) nested.push_back(sequence);
    pending.insert(pending.end(), nested.rbegin(), nested.rend());
  }
}

void TSchemaCheck::ForgetChains() {
  found_.clear();
  inCycle_.clear();
  mappingEntries_.clear();
  unresolved_.clear();
}

TJsonValue* TSchemaCheck::Inherited(const TJsonValue* rule) const {
  TJsonValue* name = OwnMember(rule, u"inherit");
  if (!name || name->Type() != jtString) return nullptr;
  std::u16string text(name->StringValue());
  auto found = named_.find(text);
  if (found != named_.end()) return found->second.Get();
  unresolved_.insert(std::move(text));
  return nullptr;
}

// Whether a walk along inherit links that has passed `passed` rules has come back to one of
// them: after the first rule, every link is a different registered rule until one repeats.
bool CameRound(std::size_t passed, std::size_t registered) {
  return passed > registered;
}

// The first result of take along rule and the rules it inherits from; a chain that comes back
// to a rule it passed ends there. Every link passed gets the same answer (from it the walk meets
// the same rules up to the answer), so each is remembered.
template <typename TTake>
TJsonValue* TSchemaCheck::FirstInChain(TJsonValue* rule, TLookupKind kind, std::u16string_view key,
                                       TTake take) const {
  std::vector<const TJsonValue*> walked;
  TJsonValue* result = nullptr;
  for (TJsonValue* link = rule; link; link = Inherited(link)) {
    auto known = found_.find({link, kind, key});
    if (known != found_.end()) {
      result = known->second;
      break;
    }
    if (CameRound(walked.size(), named_.size())) break;
    walked.push_back(link);
    if ((result = take(link)) != nullptr) break;
  }
  for (const TJsonValue* link : walked) found_.emplace(TLookup{link, kind, key}, result);
  return result;
}

bool TSchemaCheck::InheritsInCycle(const TJsonValue* rule) const {
  std::vector<const TJsonValue*> walked;
  bool cycle = false;
  for (const TJsonValue* link = rule; link; link = Inherited(link)) {
    auto known = inCycle_.find(link);
    if (known != inCycle_.end()) {
      cycle = known->second;
      break;
    }
    if (CameRound(walked.size(), named_.size())) {
      cycle = true;
      break;
    }
    walked.push_back(link);
  }
  for (const TJsonValue* link : walked) inCycle_.emplace(link, cycle);
  return cycle;
}

int TSchemaCheck::TypeCode(TJsonValue* rule) const {
  TJsonValue* type = Lookup(rule, u"type");
  return type && type->Type() == jtString ? TypeCodeOfName(type->StringValue()) : rtNone;
}

bool TSchemaCheck::Option(TJsonValue* rule, std::u16string_view name) const {
  TJsonValue* option = Lookup(rule, name);
  if (!option) return false;
  if (option->Type() == jtBoolean) return option->BooleanValue();
  Report(jsvMalformedRule, name);
  return false;
}

TJsonValue* TSchemaCheck::MemberRule(TJsonValue* rule, std::u16string_view name) const {
  TJsonValue* entry =
      FirstInChain(rule, TLookupKind::MappingEntry, name, [name](TJsonValue* link) -> TJsonValue* {
        TJsonValue* mapping = OwnMember(link, u"mapping");
        if (!IsObject(mapping)) return nullptr;
        return mapping->MembersPtr()->GetMemberPtr(name);
      });
  return IsObject(entry) ? entry : nullptr;
}

// The entries of the rule's "mapping" and of the mappings it inherits, a name's first entry
// counting, in member order of each mapping along the chain; made once per rule.
const std::vector<std::pair<std::u16string, TJsonValue*>>& TSchemaCheck::MappingEntries(
    TJsonValue* rule) const {
  auto known = mappingEntries_.find(rule);
  if (known != mappingEntries_.end()) return known->second;
  std::vector<std::pair<std::u16string, TJsonValue*>> entries;
  std::unordered_set<std::u16string_view> names;
  std::unordered_set<const TJsonValue*> passed;
  for (TJsonValue* link = rule; link && passed.insert(link).second; link = Inherited(link)) {
    TJsonValue* mapping = OwnMember(link, u"mapping");
    if (!IsObject(mapping)) continue;
    TJsonAvlIterator it(*mapping->MembersPtr());
    for (TJsonAvlEntry* entry = it.First(); entry; entry = it.Next()) {
      if (names.insert(entry->Name.View()).second) {
        entries.emplace_back(std::u16string(entry->Name.View()), entry->Value);
      }
    }
  }
  return mappingEntries_.emplace(rule, std::move(entries)).first->second;
}

const std::unordered_set<std::u16string>& TSchemaCheck::ChoiceTexts(
    const TJsonValue& choices) const {
  auto known = choices_.find(&choices);
  if (known != choices_.end()) return known->second;
  std::unordered_set<std::u16string> texts;
  const TJsonArray& elements = *choices.ArrayPtr();
  for (std::int32_t i = 0; i < elements.Count(); ++i) {
    if (const TJsonValue* choice = elements.ItemPtr(i)) texts.insert(choice->ToText());
  }
  return choices_.emplace(&choices, std::move(texts)).first->second;
}

bool TSchemaCheck::Check(TJsonValue* value, TJsonValue* rule, std::u16string& path, int depth) {
  if (InheritsInCycle(rule) || depth > kMaxCheckDepth) {
    Report(jsvMalformedRule, path);
    return false;
  }
  if (!value) {
    if (!Option(rule, u"required")) return true;
    Report(jsvRequiredMissing, path);
    return false;
  }
  if (open_.count(value) != 0) return true;  // checked further up
  return CheckPresent(*value, rule, path, depth) && CheckEnum(*value, rule, path);
}

bool TSchemaCheck::CheckPresent(TJsonValue& value, TJsonValue* rule, std::u16string& path,
                                int depth) {
  int code = TypeCode(rule);
  switch (code) {
    case rtMap:
      return CheckMap(value, rule, path, depth);
    case rtSeq:
      return CheckSeq(value, rule, path, depth);
    case rtAny:
      return true;
    case rtNone:
      Report(jsvMalformedRule, path);
      return false;
    default:
      return CheckScalar(value, rule, code, path);
  }
}

bool TSchemaCheck::CheckScalar(TJsonValue& value, TJsonValue* rule, int code,
                               const std::u16string& path) {
  TJsonType type = value.Type();
  bool numeric = type == jtDouble || type == jtCurrency || type == jtInteger;
  bool fits = false;
  bool measured = false;  // whether the length check applies to the value's text
  switch (code) {
    case rtStr:
      fits = type == jtString;
      measured = true;
      break;
    case rtInt:
      fits = type == jtInteger;
      break;
    case rtFloat:
      fits = type == jtDouble || type == jtCurrency;
      break;
    case rtNumber:
      fits = numeric;
      break;
    case rtText:
      fits = numeric || type == jtString;
      measured = true;
      break;
    case rtBool:
      fits = type == jtBoolean;
      break;
    case rtScalar:
      fits = numeric || type == jtString || type == jtBoolean;
      measured = true;
      break;
    default:
      break;
  }
  if (!fits) {
    Report(jsvWrongType, path);
    return false;
  }
  if (measured) {
    auto length = static_cast<std::int64_t>(type == jtString ? value.StringValue().size()
                                                             : value.ToText().size());
    if (!CheckLength(rule, length, path)) return false;
  }
  return CheckRange(value, rule, path);
}

bool TSchemaCheck::CheckMap(TJsonValue& value, TJsonValue* rule, std::u16string& path, int depth) {
  if (value.Type() == jtNull) return true;
  if (value.Type() != jtObject) {
    Report(jsvMalformedRule, path);
    return false;
  }
  bool passed = true;
  TJsonTableString* members = value.MembersPtr();
  open_.insert(&value);
  // The members are listed on the heap: an iterator's stack of nodes would cost every level
  // of a nested check half a KiB of the thread's stack.
  std::vector<TJsonAvlEntry*> entries;
  AppendMembers(*members, entries);
  for (TJsonAvlEntry* entry : entries) {
    TPathStep step(path, entry->Name);
    if (TJsonValue* memberRule = MemberRule(rule, entry->Name)) {
      passed = Check(entry->Value, memberRule, path, depth + 1) && passed;
    } else {
      Report(jsvMemberNotAllowed, path);
      passed = false;
    }
  }
  open_.erase(&value);
  for (const auto& [name, memberRule] : MappingEntries(rule)) {
    if (members->HasMember(name)) continue;
    TPathStep step(path, name);
    Report(jsvMemberMissing, path);
    passed = false;
  }
  return passed;
}

bool TSchemaCheck::CheckSeq(TJsonValue& value, TJsonValue* rule, std::u16string& path, int depth) {
  if (value.Type() != jtArray) {
    Report(jsvMalformedRule, path);
    return false;
  }
  bool passed = true;
  TJsonArray* elements = value.ArrayPtr();
  if (TJsonValue* sequence = Lookup(rule, u"sequence")) {
    if (!IsObject(sequence)) {
      Report(jsvMalformedRule, path);
      return false;
    }
    open_.insert(&value);
    for (std::int32_t i = 0; i < elements->Count(); ++i) {
      TPathStep step(path, i);
      passed = Check(elements->ItemPtr(i), sequence, path, depth + 1) && passed;
    }
    open_.erase(&value);
    if (Option(sequence, u"unique")) passed = CheckDuplicates(*elements, nullptr, path) && passed;
    if (TypeCode(sequence) == rtMap) {
      for (const auto& [name, memberRule] : MappingEntries(sequence)) {
        if (IsObject(memberRule) && Option(memberRule, u"unique")) {
          passed = CheckDuplicates(*elements, &name, path) && passed;
        }
      }
    }
  }
  return passed && CheckLength(rule, elements->Count(), path);
}

// Reports every element (or element's member) whose non-empty text an earlier one had.
bool TSchemaCheck::CheckDuplicates(const TJsonArray& elements, const std::u16string* member,
                                   std::u16string& path) const {
  bool passed = true;
  std::unordered_set<std::u16string> seen;
  for (std::int32_t i = 0; i < elements.Count(); ++i) {
    TJsonValue* compared = elements.ItemPtr(i);
    if (member) compared = IsObject(compared) ? OwnMember(compared, *member) : nullptr;
    if (!compared) continue;
    std::u16string text = compared->ToText();
    if (text.empty() || seen.insert(std::move(text)).second) continue;
    TPathStep index(path, i);
    if (member) {
      TPathStep name(path, *member);
      Report(jsvDuplicate, path);
    } else {
      Report(jsvDuplicate, path);
    }
    passed = false;
  }
  return passed;
}

bool TSchemaCheck::CheckLength(TJsonValue* rule, std::int64_t length,
                               const std::u16string& path) const {
  TJsonValue* bounds = Lookup(rule, u"length");
  if (!bounds) return true;
  if (!IsObject(bounds)) {
    Report(jsvMalformedRule, std::nullopt);
    return false;
  }
  // Whether length lies outside the bound of that name.
  struct TBound {
    std::u16string_view Name;
    bool (*Outside)(std::int64_t length, std::int64_t bound);
  };
  static constexpr TBound kBounds[] = {
      {u"min", [](std::int64_t n, std::int64_t b) { return n < b; }},
      {u"max", [](std::int64_t n, std::int64_t b) { return n > b; }},
      {u"minex", [](std::int64_t n, std::int64_t b) { return n <= b; }},
      {u"maxex", [](std::int64_t n, std::int64_t b) { return n >= b; }},
  };
  bool passed = true;
  for (const TBound& bound : kBounds) {
    TJsonValue* limit = OwnMember(bounds, bound.Name);
    if (!limit || !bound.Outside(length, limit->ToInteger())) continue;
    Report(jsvLengthOutside, path);
    passed = false;
  }
  return passed;
}

bool TSchemaCheck::CheckRange(TJsonValue& value, TJsonValue* rule,
                              const std::u16string& path) const {
  TJsonValue* bounds = Lookup(rule, u"range");
  if (!bounds) return true;
  if (!IsObject(bounds)) {
    Report(jsvMalformedRule, std::nullopt);
    return false;
  }
  // CompareWith gives 0 less, 1 equal, 2 greater (3: not comparable, which never fails); a
  // bound fails when the bound's order against the value is one of the two listed.
  struct TBound {
    std::u16string_view Name;
    int Fails;
    int AlsoFails;
  };
  static constexpr TBound kBounds[] = {
      {u"min", 2, 2}, {u"max", 0, 0}, {u"minex", 2, 1}, {u"maxex", 0, 1}};
  IJsonValue held(&value);
  bool passed = true;
  for (const TBound& bound : kBounds) {
    TJsonValue* limit = OwnMember(bounds, bound.Name);
    if (!limit) continue;
    int order = limit->CompareWith(held);
    if (order != bound.Fails && order != bound.AlsoFails) continue;
    Report(jsvRangeOutside, path);
    passed = false;
  }
  return passed;
}

bool TSchemaCheck::CheckEnum(TJsonValue& value, TJsonValue* rule,
                             const std::u16string& path) const {
  TJsonValue* choices = Lookup(rule, u"enum");
  if (!choices) return true;
  if (choices->Type() != jtArray) {
    Report(jsvMalformedRule, std::nullopt);
    return false;
  }
  if (ChoiceTexts(*choices).count(value.ToText()) != 0) return true;
  Report(jsvNotInEnum, path);
  return false;
}

}  // namespace

bool CheckAgainstSchema(const IJsonValue& value, const IJsonValue& schema,
                        const IJsonValue& definitions, const TJsonSchemaCallback& callback,
                        void* sender) {
  TSchemaCheck check(callback, sender);
  return check.Run(value, schema, definitions);
}

bool CheckAgainstSchema(const IJsonValue& value, std::u16string_view schema,
                        std::u16string_view definitions, const TJsonSchemaCallback& callback,
                        void* sender) {
  return CheckAgainstSchema(value, ParseText(schema), ParseText(definitions), callback, sender);
}

}  // namespace lumora::json
