#include "json/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>

#include "json/array.h"
#include "json/container_block.h"
#include "json/member_table.h"
#include "json/number_text.h"
#include "json/parser.h"
#include "json/processing_mark.h"
#include "json/tree_walk.h"

namespace lumora::json {

// The callable of a method value, shared by duplicates of that value.
struct TJsonValue::TCallable {
  std::atomic<std::int32_t> RefCount{1};
  TJsonMethod Method;

  void AddRef() { RefCount.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

namespace {

constexpr std::int64_t kMaxInteger = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinInteger = std::numeric_limits<std::int64_t>::min();

bool IsNumeric(TJsonType type) {
  return type == jtBoolean || type == jtDouble || type == jtCurrency || type == jtInteger;
}

std::int64_t Saturate(__int128 value) {
  if (value > kMaxInteger) return kMaxInteger;
  if (value < kMinInteger) return kMinInteger;
  return static_cast<std::int64_t>(value);
}

std::int64_t DoubleToScaled(double value) {
  return RoundToInteger(value * static_cast<double>(TCurrency::kScale));
}

// A numeric value as an exact count of ten-thousandths (not for doubles).
__int128 ScaledAmount(const TJsonValue& value) {
  switch (value.Type()) {
    case jtBoolean:
      return value.BooleanValue() ? TCurrency::kScale : 0;
    case jtCurrency:
      return value.CurrencyValue().Scaled;
    default:
      return static_cast<__int128>(value.IntegerValue()) * TCurrency::kScale;
  }
}

// The order of two numbers known to differ, or to be equal: 0 less, 1 equal, 2 greater.
template <typename TNumber>
int Order(TNumber x, TNumber y) {
  return x < y ? 0 : (x == y ? 1 : 2);
}

// A double against an exact amount in ten-thousandths, compared as a reader of the two numbers
// would: the double as its shortest decimal text (the one that reads back as the same double),
// so that the double nearest 0.1 equals the currency amount 0.1 and 2^53 stays below 2^53 + 1.
int CompareDoubleWithAmount(double value, __int128 scaled) {
  if (std::isnan(value)) return 3;
  long double x = value;
  long double y = static_cast<long double>(scaled) / TCurrency::kScale;
  // Numbers this far apart are ordered the same whichever way the double is read.
  if (std::isinf(value) || std::fabs(x - y) > 1e-9L * std::max(std::fabs(x), std::fabs(y))) {
    return Order(x, y);
  }
  char text[64];
  auto [end, failed] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  if (failed != std::errc()) return Order(x, y);
  // The text is [-]d[.ddd]e±xx: digits times ten to the exponent less the decimals.
  const char* p = text;
  bool negative = *p == '-';
  if (negative) ++p;
  std::int64_t digits = 0;
  int decimals = -1;
  for (; p < end && *p != 'e'; ++p) {
    if (*p == '.') continue;
    digits = digits * 10 + (*p - '0');
    ++decimals;
  }
  int exponent = 0;
  if (p + 1 < end && p[1] == '+') ++p;
  std::from_chars(p + 1, end, exponent);
  exponent += 4 - decimals;  // in ten-thousandths
  // The two are close, so the side that is scaled up stays near the other: no overflow.
  __int128 left = negative ? -digits : digits;
  __int128 right = scaled;
  for (; exponent > 0; --exponent) left *= 10;
  for (; exponent < 0; ++exponent) right *= 10;
  return Order(left, right);
}

int CompareNumbers(const TJsonValue& a, const TJsonValue& b) {
  bool aDouble = a.Type() == jtDouble;
  bool bDouble = b.Type() == jtDouble;
  if (!aDouble && !bDouble) return Order(ScaledAmount(a), ScaledAmount(b));
  if (aDouble && bDouble) {
    if (std::isnan(a.DoubleValue()) || std::isnan(b.DoubleValue())) return 3;
    return Order(a.DoubleValue(), b.DoubleValue());
  }
  if (aDouble) return CompareDoubleWithAmount(a.DoubleValue(), ScaledAmount(b));
  int order = CompareDoubleWithAmount(b.DoubleValue(), ScaledAmount(a));
  return order == 3 ? 3 : 2 - order;
}

}  // namespace

// A scalar element of an array costs its value and its slot; keep the two within 32 bytes.
// NOLINTNEXTLINE(bugprone-sizeof-expression): a slot is a pointer, its size is meant
static_assert(sizeof(TJsonValue) + sizeof(TJsonValue*) <= 32);

// ---- construction ----

template <typename TPart>
TJsonValue* TJsonValue::NewContainer(TJsonType type) {
  auto* block =
      static_cast<TJsonContainerBlock<TPart>*>(TNodePool<TJsonContainerBlock<TPart>>::Allocate());
  auto* value = ::new (block->Value) TJsonValue(type);
  if constexpr (std::is_same_v<TPart, TJsonArray>) {
    value->value_.Array = ::new (block->Part) TJsonArray;
  } else {
    value->value_.Members = ::new (block->Part) TJsonTableString;
  }
  return value;
}

void TJsonValue::FreeNode() noexcept {
  const TJsonType type = Type();
  this->~TJsonValue();
  if (type == jtArray) {
    TNodePool<TJsonArrayBlock>::Free(this);
  } else if (type == jtObject) {
    TNodePool<TJsonObjectBlock>::Free(this);
  } else {
    TNodePool<TJsonValue>::Free(this);
  }
}

void TJsonValue::ReleasePayload() noexcept {
  switch (type_) {
    case jtObject:
      value_.Members->~TJsonTableString();  // in this value's block
      break;
    case jtArray:
      value_.Array->~TJsonArray();
      break;
    case jtMethod:
      if (value_.Callable) value_.Callable->Release();
      break;
    case jtString:
      delete value_.Text;
      break;
    default:
      break;
  }
  value_.Integer = 0;
}

void TJsonValue::SetString(std::u16string_view value) {
  if (type_ != jtString) return;
  if (value.empty()) {
    delete value_.Text;
    value_.Text = nullptr;
  } else if (value_.Text) {
    value_.Text->Text = value;
  } else {
    value_.Text = new TText(value);
  }
}

void TJsonValue::Free() {
  if (RefCount() != 0) throw EInvalidPointer();
  Destroy();
}

void TJsonValue::Destroy() noexcept {
  // Freeing a container releases what it holds, which may free further containers: that
  // recursion is allowed a few dozen levels (every parsed document fits), and deeper
  // containers wait in a list that the outermost call works through.
  constexpr int kMaxNesting = 64;
  static thread_local int tNesting = 0;
  static thread_local TJsonValue* tWaiting = nullptr;
  if (tNesting >= kMaxNesting) {
    userData_ = tWaiting;
    tWaiting = this;
    return;
  }
  ++tNesting;
  FreeNode();
  --tNesting;
  if (tNesting != 0) return;
  while (tWaiting) {
    TJsonValue* next = tWaiting;
    tWaiting = static_cast<TJsonValue*>(next->userData_);
    ++tNesting;
    next->FreeNode();
    --tNesting;
  }
}

IJsonValue NewJsonValue(TJsonType type) {
  switch (type) {
    case jtArray:
      return IJsonValue::Adopt(TJsonValue::NewContainer<TJsonArray>(type));
    case jtObject:
      return IJsonValue::Adopt(TJsonValue::NewContainer<TJsonTableString>(type));
    default:
      return IJsonValue::Adopt(new TJsonValue(type > jtMethod ? jtNull : type));
  }
}

IJsonValue NewJsonString(std::u16string_view text) {
  IJsonValue result = NewJsonValue(jtString);
  result->SetString(text);
  return result;
}

IJsonValue NewJsonMethod(TJsonMethod method) {
  IJsonValue result = NewJsonValue(jtMethod);
  if (method) result->value_.Callable = new TJsonValue::TCallable{{1}, std::move(method)};
  return result;
}

const TJsonMethod* TJsonValue::Method() const noexcept {
  return type_ == jtMethod && value_.Callable ? &value_.Callable->Method : nullptr;
}

bool TJsonValue::CallMethod(const IJsonValue& holder, const IJsonValue& params,
                            IJsonValue& result) const {
  if (type_ != jtMethod || !value_.Callable) return false;
  struct THeld {
    TCallable* Callable;
    ~THeld() { Callable->Release(); }
  } held{value_.Callable};
  held.Callable->AddRef();
  held.Callable->Method(holder, params, result);
  return true;
}

// ---- conversions ----

bool TJsonValue::ToBoolean() const {
  switch (type_) {
    case jtNull:
      return false;
    case jtBoolean:
      return value_.Boolean;
    case jtDouble:
      return value_.Double != 0;
    case jtCurrency:
      return value_.Currency != 0;
    case jtInteger:
      return value_.Integer != 0;
    case jtString:
      return !StringValue().empty();
    default:
      return true;
  }
}

std::int64_t TJsonValue::ToInteger() const {
  switch (type_) {
    case jtBoolean:
      return value_.Boolean ? 1 : 0;
    case jtDouble:
      return RoundToInteger(value_.Double);
    case jtCurrency:
      return RoundCurrency(CurrencyValue());
    case jtInteger:
      return value_.Integer;
    case jtString:
      return TextToInteger(StringValue()).value_or(0);
    default:
      return 0;
  }
}

double TJsonValue::ToDouble() const {
  switch (type_) {
    case jtBoolean:
      return value_.Boolean ? 1 : 0;
    case jtDouble:
      return value_.Double;
    case jtCurrency:
      return CurrencyToDouble(CurrencyValue());
    case jtInteger:
      return static_cast<double>(value_.Integer);
    case jtString:
      return TextToDouble(StringValue()).value_or(0);
    default:
      return 0;
  }
}

TCurrency TJsonValue::ToCurrency() const {
  switch (type_) {
    case jtBoolean:
      return TCurrency{value_.Boolean ? TCurrency::kScale : 0};
    case jtDouble:
      return TCurrency{DoubleToScaled(value_.Double)};
    case jtCurrency:
      return CurrencyValue();
    case jtInteger:
      return TCurrency{Saturate(static_cast<__int128>(value_.Integer) * TCurrency::kScale)};
    case jtString:
      return TCurrency{DoubleToScaled(TextToDouble(StringValue()).value_or(0))};
    default:
      return TCurrency{};
  }
}

std::u16string TJsonValue::ToText() const {
  if (type_ == jtString) return std::u16string(StringValue());
  return JsonText(false, false);
}

TJsonArrayRef TJsonValue::ToArray() const noexcept {
  return TJsonArrayRef(IJsonValue(const_cast<TJsonValue*>(this)), ArrayPtr());
}

TJsonMembersRef TJsonValue::ToMembers() const noexcept {
  return TJsonMembersRef(IJsonValue(const_cast<TJsonValue*>(this)), MembersPtr());
}

// ---- path operations ----

IJsonValue TJsonValue::Find(std::u16string_view path) {
  return ParseWithOptions(path, {.current = this});
}

bool TJsonValue::FindBoolean(std::u16string_view path) {
  IJsonValue found = Find(path);
  return found && found->ToBoolean();
}

std::int64_t TJsonValue::FindInteger(std::u16string_view path) {
  IJsonValue found = Find(path);
  return found ? found->ToInteger() : 0;
}

double TJsonValue::FindDouble(std::u16string_view path) {
  IJsonValue found = Find(path);
  return found ? found->ToDouble() : 0;
}

TCurrency TJsonValue::FindCurrency(std::u16string_view path) {
  IJsonValue found = Find(path);
  return found ? found->ToCurrency() : TCurrency{};
}

std::u16string TJsonValue::FindText(std::u16string_view path) {
  IJsonValue found = Find(path);
  return found ? found->ToText() : std::u16string();
}

TJsonArrayRef TJsonValue::FindArray(std::u16string_view path) {
  // The path may give a value nothing else holds (a literal, a method's result): the handle
  // keeps it.
  IJsonValue found = Find(path);
  return found ? found->ToArray() : nullptr;
}

IJsonValue TJsonValue::FindOrNull(std::u16string_view path) {
  IJsonValue found = Find(path);
  return found ? found : NewJsonNull();
}

// A path that reads as a literal value (null, -1, [0], 'k') is evaluated without error but
// stores nothing, which is a failure of the store.
bool TJsonValue::Store(std::u16string_view path, const IJsonValue& value) {
  TJsonParseError error;
  ParseWithOptions(path, {.strict = true,
                          .partial = false,
                          .current = this,
                          .options = jpoCreatePath | jpoStoreValue,
                          .valueToStore = value,
                          .error = &error});
  return error.Succeeded() && error.PathApplied;
}

bool TJsonValue::StoreBoolean(std::u16string_view path, bool value) {
  return Store(path, NewJsonBoolean(value));
}

bool TJsonValue::StoreInteger(std::u16string_view path, std::int64_t value) {
  return Store(path, NewJsonInteger(value));
}

bool TJsonValue::StoreDouble(std::u16string_view path, double value) {
  return Store(path, NewJsonDouble(value));
}

bool TJsonValue::StoreCurrency(std::u16string_view path, TCurrency value) {
  return Store(path, NewJsonCurrency(value));
}

bool TJsonValue::StoreText(std::u16string_view path, std::u16string value) {
  return Store(path, NewJsonString(std::move(value)));
}

bool TJsonValue::StoreOrNull(std::u16string_view path, const IJsonValue& value) {
  TJsonParseError error;
  ParseWithOptions(path, {.current = this,
                          .options = jpoCreatePath | jpoStoreValue,
                          .valueToStore = value ? value : NewJsonNull(),
                          .error = &error});
  return error.Succeeded() && error.PathApplied;
}

IJsonValue TJsonValue::MakePath(std::u16string_view path, TJsonType type) {
  return ParseWithOptions(path, {.current = this, .options = jpoCreatePath, .typeCode = type});
}

IJsonValue TJsonValue::RemovePath(std::u16string_view path) {
  TJsonParseError error;
  IJsonValue removed =
      ParseWithOptions(path, {.current = this, .options = jpoRemove, .error = &error});
  return error.PathApplied ? removed : IJsonValue();
}

IJsonValue TJsonValue::Invoke(std::u16string_view path, const IJsonValue& params) {
  return ParseWithOptions(path,
                          {.current = this, .options = jpoCallMethod, .valueToStore = params});
}

// ---- whole-value operations ----

namespace {

// A copy of value without its elements or members.
IJsonValue ShallowCopy(const TJsonValue& value) {
  switch (value.Type()) {
    case jtString:
      return NewJsonString(value.StringValue());
    case jtObject:
    case jtArray:
      return NewJsonValue(value.Type());
    case jtMethod:
      return value.Duplicate();  // shares the callable
    default: {
      IJsonValue copy = NewJsonValue(value.Type());
      copy->SetInteger(value.IntegerValue());
      return copy;
    }
  }
}

}  // namespace

IJsonValue TJsonValue::Duplicate() const {
  if (type_ == jtMethod) {
    IJsonValue copy = NewJsonValue(jtMethod);
    if (value_.Callable) {
      value_.Callable->AddRef();
      copy->value_.Callable = value_.Callable;
    }
    return copy;
  }
  IJsonValue root = ShallowCopy(*this);
  if (!IsContainer(this)) return root;
  // One frame per container being copied: the next element or member to copy, and the end.
  // The members of the objects on the stack are listed in entries, from EntriesStart on.
  struct TFrame {
    const TJsonValue* Source;
    TJsonValue* Target;
    std::size_t Next;
    std::size_t End;
    std::size_t EntriesStart;
  };
  std::vector<TFrame> stack;
  std::vector<TJsonAvlEntry*> entries;
  TOpenContainers open;
  auto enter = [&](const TJsonValue& source, TJsonValue* target) {
    open.Enter(&source);
    std::size_t start = entries.size();
    if (TJsonTableString* members = source.MembersPtr()) {
      AppendMembers(*members, entries);
      stack.push_back({&source, target, start, entries.size(), start});
    } else {
      stack.push_back(
          {&source, target, 0, static_cast<std::size_t>(source.ArrayPtr()->Count()), start});
    }
  };
  enter(*this, root.Get());
  while (!stack.empty()) {
    TFrame& frame = stack.back();
    if (frame.Next == frame.End) {
      entries.resize(frame.EntriesStart);
      open.Leave();
      stack.pop_back();
      continue;
    }
    TJsonAvlEntry* entry = frame.Source->Type() == jtObject ? entries[frame.Next] : nullptr;
    const TJsonValue* child =
        entry ? entry->Value : frame.Source->ArrayPtr()->ItemPtr(static_cast<int>(frame.Next));
    ++frame.Next;
    // A container reached again through a cycle is left out of the copy, as the writer leaves
    // it out of the text.
    if (child && open.Contains(child)) continue;
    IJsonValue copy;
    if (child) copy = ShallowCopy(*child);
    if (entry) {
      frame.Target->MembersPtr()->PutMember(entry->Name, copy);
    } else {
      frame.Target->ArrayPtr()->Append(copy);
    }
    if (copy && IsContainer(child)) enter(*child, copy.Get());
  }
  return root;
}

void TJsonValue::ResetScalar() noexcept {
  if (type_ == jtMethod || type_ == jtString) {
    ReleasePayload();
  } else if (type_ != jtObject && type_ != jtArray) {
    value_.Integer = 0;
  }
}

void TJsonValue::DetachChildren(std::vector<IJsonValue>& values) {
  if (type_ == jtObject) value_.Members->TakeAll(values);
  if (type_ == jtArray) value_.Array->TakeAll(values);
}

void TJsonValue::EmptyDeep(std::vector<IJsonValue>& values) {
  while (!values.empty()) {
    IJsonValue value = std::move(values.back());
    values.pop_back();
    if (!value || value->processing_) continue;
    // Taking the children out first means a cycle back to this value finds it empty.
    value->DetachChildren(values);
    value->ResetScalar();
  }
}

void TJsonValue::Empty(bool deep) {
  if (processing_) return;
  std::vector<IJsonValue> children;
  DetachChildren(children);
  ResetScalar();
  if (deep) EmptyDeep(children);
}

void TJsonValue::SqueezeOwn() {
  if (type_ == jtObject) value_.Members->Squeeze(false);
  if (type_ == jtArray) value_.Array->Squeeze(false);
}

void TJsonValue::Squeeze(bool deep) {
  if (processing_) return;
  SqueezeOwn();
  if (!deep) return;
  // Squeezing releases only empty slots, so the values met stay alive during the walk.
  std::vector<TJsonValue*> pending{this};
  std::unordered_set<const TJsonValue*> squeezed{this};
  while (!pending.empty()) {
    TJsonValue* value = pending.back();
    pending.pop_back();
    auto visit = [&](TJsonValue* child) {
      if (!IsContainer(child) || child->processing_ || !squeezed.insert(child).second) return;
      child->SqueezeOwn();
      pending.push_back(child);
    };
    if (TJsonArray* elements = value->ArrayPtr()) {
      for (std::int32_t i = 0; i < elements->Count(); ++i) visit(elements->ItemPtr(i));
    } else if (TJsonTableString* members = value->MembersPtr()) {
      TJsonAvlIterator it(*members);
      for (TJsonAvlEntry* entry = it.First(); entry; entry = it.Next()) visit(entry->Value);
    }
  }
}

void TJsonValue::MergeScalar(const TJsonValue& source) {
  switch (type_) {
    case jtBoolean:
      value_.Boolean = source.ToBoolean();
      break;
    case jtDouble:
      value_.Double = source.ToDouble();
      break;
    case jtCurrency:
      value_.Currency = source.ToCurrency().Scaled;
      break;
    case jtInteger:
      value_.Integer = source.ToInteger();
      break;
    case jtString:
      SetString(source.ToText());
      break;
    case jtMethod:
      if (source.value_.Callable) source.value_.Callable->AddRef();
      ReleasePayload();
      value_.Callable = source.value_.Callable;
      break;
    default:
      break;
  }
}

namespace {

// Whether target's slot is merged in place rather than replaced.
bool MergesInPlace(const TJsonValue* target, const TJsonValue* source) {
  return target && source && target->Type() == source->Type();
}

IJsonValue Replacement(TJsonValue* source, bool share) {
  if (!source) return {};
  return share ? IJsonValue(source) : source->Duplicate();
}

}  // namespace

void TJsonValue::MergeFrom(const IJsonValue& source, bool share) {
  if (!source || source.Get() == this || source->Type() != Type()) return;
  if (processing_ || source->processing_) return;
  if (!IsContainer(this)) {
    MergeScalar(*source);
    return;
  }
  // Containers merged in place into containers: one frame per pair being merged, both marked
  // as processing meanwhile, so that a cycle does not lead back into them. The members of the
  // sources on the stack are listed in entries, from EntriesStart on.
  struct TFrame {
    IJsonValue Target;
    IJsonValue Source;
    bool Share;
    std::size_t Next;
    std::size_t End;
    std::size_t EntriesStart;
  };
  std::vector<TFrame> stack;
  std::vector<TJsonAvlEntry*> entries;
  auto enter = [&](TJsonValue* target, TJsonValue* from, bool shared) {
    target->processing_ = true;
    from->processing_ = true;
    std::size_t start = entries.size();
    std::size_t end = 0;
    if (TJsonTableString* members = from->MembersPtr()) {
      AppendMembers(*members, entries);
      end = entries.size();
    } else {
      end = static_cast<std::size_t>(from->ArrayPtr()->Count());
    }
    stack.push_back({IJsonValue(target), IJsonValue(from), shared,
                     from->Type() == jtObject ? start : 0, end, start});
  };
  // Clears the marks of the frames still open, also when an allocation fails.
  struct TUnmark {
    std::vector<TFrame>& Stack;
    ~TUnmark() {
      for (TFrame& frame : Stack) frame.Target->processing_ = frame.Source->processing_ = false;
    }
  } unmark{stack};
  enter(this, source.Get(), share);
  while (!stack.empty()) {
    TFrame& frame = stack.back();
    if (frame.Next == frame.End) {
      frame.Target->processing_ = frame.Source->processing_ = false;
      entries.resize(frame.EntriesStart);
      stack.pop_back();
      continue;
    }
    TJsonAvlEntry* entry = frame.Source->Type() == jtObject ? entries[frame.Next] : nullptr;
    auto index = static_cast<std::int32_t>(frame.Next++);
    TJsonValue* from = entry ? entry->Value : frame.Source->ArrayPtr()->ItemPtr(index);
    TJsonValue* existing = entry ? frame.Target->MembersPtr()->GetMemberPtr(entry->Name)
                                 : frame.Target->ArrayPtr()->ItemPtr(index);
    if (!MergesInPlace(existing, from)) {
      if (entry) {
        frame.Target->MembersPtr()->PutMember(entry->Name, Replacement(from, frame.Share));
      } else {
        frame.Target->ArrayPtr()->SetItem(index, Replacement(from, frame.Share));
      }
    } else if (existing != from && !existing->processing_ && !from->processing_) {
      if (IsContainer(existing)) {
        enter(existing, from, false);
      } else {
        existing->MergeScalar(*from);
      }
    }
  }
}

void TJsonValue::MergeFrom(std::u16string_view sourceText, bool share) {
  MergeFrom(ParseText(sourceText), share);
}

int TJsonValue::CompareWith(const IJsonValue& other) const {
  TJsonType mine = Type();
  TJsonType theirs = JsonType(other);
  if (IsNumeric(mine) && IsNumeric(theirs)) return CompareNumbers(*this, *other);
  bool textual = (mine == jtString && (IsNumeric(theirs) || theirs == jtString)) ||
                 (theirs == jtString && IsNumeric(mine));
  if (!textual) return 3;
  int order = ToText().compare(other->ToText());
  return order < 0 ? 0 : (order == 0 ? 1 : 2);
}

int TJsonValue::CompareWith(std::u16string_view otherText) const {
  return CompareWith(ParseText(otherText));
}

std::u16string TJsonValue::FillTemplate(std::u16string_view text, char16_t open, char16_t close) {
  std::u16string result;
  result.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t start = text.find(open, position);
    if (start == std::u16string_view::npos) {
      result.append(text.substr(position));
      break;
    }
    result.append(text.substr(position, start - position));
    std::size_t end = text.find(close, start + 1);
    if (end == std::u16string_view::npos) break;  // an unclosed name drops the rest
    result.append(FindText(text.substr(start + 1, end - start - 1)));
    position = end + 1;
  }
  return result;
}

}  // namespace lumora::json
