// JSON values: one reference-counted value class for every JSON type.
//
// Typical use (reading a reply such as [{"Ver_Number":"101","Ver_Text":"..."}]):
//
//   IJsonValue root = ParseText(utf16Reply);          // nothing when the text is rejected
//   TJsonArrayRef entries = root ? root->ToArray() : nullptr;  // keeps the array alive
//   for (int i = 0; entries && i < entries->Count(); ++i) {
//     IJsonValue entry = entries->Item(i);            // nothing for an empty slot
//     IJsonValue number = entry ? entry->Find(u"Ver_Number") : IJsonValue();
//     std::u16string text = number ? number->ToText() : u"";  // strings unquoted
//   }
//
// `Find` with a plain member name returns that member of an object value, or nothing.
//
// Threads. Handles (IJsonValue, TJsonArrayRef, TJsonMembersRef) may be copied and released on
// any thread: the counts are atomic, and a tree built on one thread may be released on another.
// A value tree itself has no lock:
// - The const operations (conversions, ToText, JsonText, Write, WrittenSize, the WriteTo...
//   entries, Duplicate, CompareWith, ToArray, ToMembers, IterFirst, and the const members of
//   TJsonArray and TJsonTableString) only read the tree; any number of threads may run them on
//   one tree at once, as long as no thread changes it meanwhile.
// - Everything else may change the tree and needs it to itself: the stores, MakePath,
//   RemovePath, Empty, Squeeze, MergeFrom, the setters, SetItem, Append, RemoveAt, PutMember,
//   RemoveMember, and also Find and the other path reads, Invoke and FillTemplate, because a
//   path can call a method value, which may do anything.
// Operations that walk a tree do so without recursion, so any depth the API can build is safe;
// a value reached again through a cycle is left out: not written (an array's element or an
// object's member that leads back is skipped), not copied, not merged again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json/compact_text.h"
#include "json/node_pool.h"

namespace lumora::json {

// The type code stored in every value.
enum TJsonType : std::uint8_t {
  jtNull = 0,
  jtBoolean = 1,
  jtDouble = 2,
  jtCurrency = 3,
  jtInteger = 4,
  jtObject = 5,
  jtArray = 6,
  jtString = 7,
  jtMethod = 8,
};

// A fixed-point amount with four decimals, held as the value times 10,000.
struct TCurrency {
  std::int64_t Scaled = 0;

  static constexpr std::int64_t kScale = 10000;
  static constexpr TCurrency FromScaled(std::int64_t scaled) { return TCurrency{scaled}; }
  friend bool operator==(TCurrency, TCurrency) = default;
};

// Raised when a value is freed explicitly while references to it remain.
class EInvalidPointer : public std::runtime_error {
 public:
  EInvalidPointer() : std::runtime_error("Invalid pointer") {}
};

class TJsonValue;
class TJsonArray;
class TJsonTableString;
class TJsonWriter;

// Counted handle to a value. An empty handle is "nothing", which differs from a value of
// type null. Copying a handle takes a reference; destroying it releases one.
class IJsonValue {
 public:
  IJsonValue() noexcept = default;
  IJsonValue(std::nullptr_t) noexcept {}
  // Takes a new reference to an existing value.
  explicit IJsonValue(TJsonValue* value) noexcept;
  IJsonValue(const IJsonValue& other) noexcept;
  IJsonValue(IJsonValue&& other) noexcept : value_(other.value_) { other.value_ = nullptr; }
  IJsonValue& operator=(const IJsonValue& other) noexcept;
  IJsonValue& operator=(IJsonValue&& other) noexcept;
  ~IJsonValue();

  // Wraps a reference the caller already owns (no count change).
  static IJsonValue Adopt(TJsonValue* value) noexcept;
  // Gives up the reference without releasing it.
  TJsonValue* Detach() noexcept;

  TJsonValue* Get() const noexcept { return value_; }
  TJsonValue* operator->() const noexcept { return value_; }
  TJsonValue& operator*() const noexcept { return *value_; }
  explicit operator bool() const noexcept { return value_ != nullptr; }
  friend bool operator==(const IJsonValue& a, const IJsonValue& b) { return a.value_ == b.value_; }

 private:
  TJsonValue* value_ = nullptr;
};

// The callable of a method value: called with the value that holds the method, the
// parameters value (possibly nothing) and the result, which it may set.
using TJsonMethod =
    std::function<void(const IJsonValue& holder, const IJsonValue& params, IJsonValue& result)>;

// Key/value iteration over the members of an object value (see TJsonValue::IterFirst).
struct TJsonValueIter;

// The array or member table of a value, with a reference that keeps the value alive as long as
// the handle lives. A handle that stays in scope also reads as a plain pointer; a temporary one
// does not, since that pointer would outlive the value.
template <typename TPart>
class TJsonPartRef {
 public:
  TJsonPartRef() noexcept = default;
  TJsonPartRef(std::nullptr_t) noexcept {}
  TJsonPartRef(IJsonValue owner, TPart* part) noexcept
      : owner_(part ? std::move(owner) : IJsonValue()), part_(part) {}

  TPart* Get() const noexcept { return part_; }
  TPart* operator->() const noexcept { return part_; }
  TPart& operator*() const noexcept { return *part_; }
  explicit operator bool() const noexcept { return part_ != nullptr; }
  operator TPart*() const& noexcept { return part_; }
  operator TPart*() const&& = delete;
  friend bool operator==(const TJsonPartRef& ref, std::nullptr_t) noexcept { return !ref.part_; }

 private:
  IJsonValue owner_;
  TPart* part_ = nullptr;
};
using TJsonArrayRef = TJsonPartRef<TJsonArray>;
using TJsonMembersRef = TJsonPartRef<TJsonTableString>;

// Options of ParseWithOptions.
enum TJsonParseOption : unsigned {
  jpoCreatePath = 1,
  jpoStoreValue = 2,
  jpoRemove = 4,
  jpoCallMethod = 8,
};

class TJsonValue {
 public:
  TJsonValue(const TJsonValue&) = delete;
  TJsonValue& operator=(const TJsonValue&) = delete;
  // Values of the types other than array and object; a container is made in one block with
  // its element store or member table (container_block.h) and freed by FreeNode.
  static void* operator new(std::size_t) { return TNodePool<TJsonValue>::Allocate(); }
  static void operator delete(void* block) noexcept { TNodePool<TJsonValue>::Free(block); }

  // Frees the value explicitly; raises EInvalidPointer while references remain.
  void Free();

  void AddRef() noexcept { refCount_.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept {
    // A count of 1 seen by a holder means no other reference exists that could change it, so
    // the last release needs no read-modify-write.
    if (refCount_.load(std::memory_order_acquire) == 1 ||
        refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // Only a container can hold further values, so only freeing one can recurse.
      if (type_ == jtObject || type_ == jtArray) {
        Destroy();
      } else {
        delete this;
      }
    }
  }
  std::int32_t RefCount() const noexcept { return refCount_.load(std::memory_order_relaxed); }

  TJsonType Type() const noexcept { return static_cast<TJsonType>(type_); }
  bool Processing() const noexcept { return processing_; }
  void* UserData() const noexcept { return userData_; }
  void SetUserData(void* data) noexcept { userData_ = data; }

  // Typed conversions; they never fail (see the .cpp for the rules of each).
  bool ToBoolean() const;
  std::int64_t ToInteger() const;
  double ToDouble() const;
  TCurrency ToCurrency() const;
  // A string gives its bare text; every other type its JSON text (writer, no indent, minimal
  // escaping), or the empty text when writing fails.
  std::u16string ToText() const;
  // An array value's elements and an object value's members, held (nothing for other types).
  TJsonArrayRef ToArray() const noexcept;
  TJsonMembersRef ToMembers() const noexcept;
  // The same borrowed, for code that holds a reference to this value for as long as it uses
  // the result.
  TJsonArray* ArrayPtr() const noexcept { return type_ == jtArray ? value_.Array : nullptr; }
  TJsonTableString* MembersPtr() const noexcept {
    return type_ == jtObject ? value_.Members : nullptr;
  }
  // The text of a string value; the empty text for other types. The view lasts until the
  // text is changed or the value freed; its data is never null, so it may be copied from.
  std::u16string_view StringValue() const noexcept {
    return type_ == jtString && value_.Text ? value_.Text->Text.View() : std::u16string_view(u"");
  }
  const TJsonMethod* Method() const noexcept;
  // Calls the callable of a method value; false when there is none. The callable is held for
  // the duration of the call, so the call may empty or replace the value that holds it.
  bool CallMethod(const IJsonValue& holder, const IJsonValue& params, IJsonValue& result) const;

  // Path operations: the path is evaluated against this value by the parser.
  IJsonValue Find(std::u16string_view path);
  bool FindBoolean(std::u16string_view path);
  std::int64_t FindInteger(std::u16string_view path);
  double FindDouble(std::u16string_view path);
  TCurrency FindCurrency(std::u16string_view path);
  std::u16string FindText(std::u16string_view path);
  TJsonArrayRef FindArray(std::u16string_view path);
  IJsonValue FindOrNull(std::u16string_view path);
  // Stores return true when the path could be evaluated.
  bool Store(std::u16string_view path, const IJsonValue& value);
  bool StoreBoolean(std::u16string_view path, bool value);
  bool StoreInteger(std::u16string_view path, std::int64_t value);
  bool StoreDouble(std::u16string_view path, double value);
  bool StoreCurrency(std::u16string_view path, TCurrency value);
  bool StoreText(std::u16string_view path, std::u16string value);
  bool StoreOrNull(std::u16string_view path, const IJsonValue& value);
  IJsonValue MakePath(std::u16string_view path, TJsonType type);
  IJsonValue RemovePath(std::u16string_view path);
  IJsonValue Invoke(std::u16string_view path, const IJsonValue& params);

  // Whole-value operations.
  IJsonValue Duplicate() const;
  void Empty(bool deep);
  void Squeeze(bool deep);
  void MergeFrom(const IJsonValue& source, bool share);
  void MergeFrom(std::u16string_view sourceText, bool share);
  // 0 less, 1 equal, 2 greater, 3 not comparable.
  int CompareWith(const IJsonValue& other) const;
  int CompareWith(std::u16string_view otherText) const;
  std::u16string FillTemplate(std::u16string_view text, char16_t open, char16_t close);

  // Member iteration; on a value that is not an object it yields nothing.
  bool IterFirst(TJsonValueIter& iter) const;

  // Writing (implemented in writer.cpp). Write returns the sink's last result (negative on
  // failure); the others follow the conventions noted in writer.h.
  std::int64_t Write(TJsonWriter& sink, bool indent, bool escape, int level) const;
  std::u16string JsonText(bool indent, bool escape) const;
  std::int64_t WrittenSize(bool indent, bool escape) const;

  // Scalar setters used by the library (the type stays unchanged). They do nothing on a value
  // whose payload is a pointer (object, array, string, method), which they would overwrite.
  void SetBoolean(bool value) noexcept {
    if (HoldsNumber()) value_.Boolean = value;
  }
  void SetDouble(double value) noexcept {
    if (HoldsNumber()) value_.Double = value;
  }
  void SetCurrency(TCurrency value) noexcept {
    if (HoldsNumber()) value_.Currency = value.Scaled;
  }
  void SetInteger(std::int64_t value) noexcept {
    if (HoldsNumber()) value_.Integer = value;
  }
  // Only a string value holds a text: on other types this does nothing.
  void SetString(std::u16string_view value);

  bool BooleanValue() const noexcept { return value_.Boolean; }
  double DoubleValue() const noexcept { return value_.Double; }
  TCurrency CurrencyValue() const noexcept { return TCurrency{value_.Currency}; }
  std::int64_t IntegerValue() const noexcept { return value_.Integer; }

 private:
  struct TCallable;
  // A string value's text, kept apart from the value so that the many values of other types
  // do not carry room for it.
  struct TText {
    static void* operator new(std::size_t) { return TNodePool<TText>::Allocate(); }
    static void operator delete(void* block) noexcept { TNodePool<TText>::Free(block); }
    explicit TText(std::u16string_view text) : Text(text) {}
    TJsonCompactText Text;
  };
  friend IJsonValue NewJsonValue(TJsonType type);
  friend IJsonValue NewJsonNull();
  friend IJsonValue NewJsonBoolean(bool value);
  friend IJsonValue NewJsonInteger(std::int64_t value);
  friend IJsonValue NewJsonDouble(double value);
  friend IJsonValue NewJsonCurrency(TCurrency value);
  friend IJsonValue NewJsonString(std::u16string_view text);
  friend IJsonValue NewJsonMethod(TJsonMethod method);
  friend class TProcessingMark;
  friend class TJsonArray;
  friend class TJsonTableString;

  explicit TJsonValue(TJsonType type) : type_(type) { value_.Integer = 0; }
  ~TJsonValue() {
    if (type_ >= jtObject) ReleasePayload();  // the types whose payload is a pointer
  }
  // A new array or object value, with its part in the same block.
  template <typename TPart>
  static TJsonValue* NewContainer(TJsonType type);
  // Frees the value once its last reference is gone, without recursing deeper than a bounded
  // number of levels however deep the tree.
  void Destroy() noexcept;
  // Destroys the value and gives its block back to the pool it came from.
  void FreeNode() noexcept;
  void ReleasePayload() noexcept;
  void ResetScalar() noexcept;
  // Moves the elements or members out into values (the container stays, empty).
  void DetachChildren(std::vector<IJsonValue>& values);
  // Empties each value and everything it holds, in turn, without recursion.
  static void EmptyDeep(std::vector<IJsonValue>& values);
  void SqueezeOwn();
  // Takes source's value; for types other than object and array.
  void MergeScalar(const TJsonValue& source);
  bool HoldsNumber() const noexcept { return type_ <= jtInteger; }

  std::atomic<std::int32_t> refCount_{1};
  bool processing_ = false;
  std::uint8_t type_;
  void* userData_ = nullptr;  // also links the values waiting to be destroyed
  union {
    bool Boolean;
    double Double;
    std::int64_t Currency;
    std::int64_t Integer;
    TJsonTableString* Members;
    TJsonArray* Array;
    TCallable* Callable;
    TText* Text;  // nothing for the empty text
  } value_;
};

// Construction; each returns a new value with its own reference.
IJsonValue NewJsonValue(TJsonType type);
IJsonValue NewJsonString(std::u16string_view text);
IJsonValue NewJsonMethod(TJsonMethod method);
// The scalars are made inline, since reading a document makes one for most of its values.
inline IJsonValue NewJsonNull() {
  return IJsonValue::Adopt(new TJsonValue(jtNull));
}
inline IJsonValue NewJsonBoolean(bool value) {
  auto* result = new TJsonValue(jtBoolean);
  result->value_.Boolean = value;
  return IJsonValue::Adopt(result);
}
inline IJsonValue NewJsonInteger(std::int64_t value) {
  auto* result = new TJsonValue(jtInteger);
  result->value_.Integer = value;
  return IJsonValue::Adopt(result);
}
inline IJsonValue NewJsonDouble(double value) {
  auto* result = new TJsonValue(jtDouble);
  result->value_.Double = value;
  return IJsonValue::Adopt(result);
}
inline IJsonValue NewJsonCurrency(TCurrency value) {
  auto* result = new TJsonValue(jtCurrency);
  result->value_.Currency = value.Scaled;
  return IJsonValue::Adopt(result);
}

// The type of a possibly missing value: nothing counts as null.
inline TJsonType JsonType(const IJsonValue& value) {
  return value ? value->Type() : jtNull;
}

inline IJsonValue::IJsonValue(TJsonValue* value) noexcept : value_(value) {
  if (value_) value_->AddRef();
}
inline IJsonValue::IJsonValue(const IJsonValue& other) noexcept : value_(other.value_) {
  if (value_) value_->AddRef();
}
inline IJsonValue& IJsonValue::operator=(const IJsonValue& other) noexcept {
  if (other.value_) other.value_->AddRef();
  TJsonValue* old = value_;
  value_ = other.value_;
  if (old) old->Release();
  return *this;
}
inline IJsonValue& IJsonValue::operator=(IJsonValue&& other) noexcept {
  if (this != &other) {
    TJsonValue* old = value_;
    value_ = other.value_;
    other.value_ = nullptr;
    if (old) old->Release();
  }
  return *this;
}
inline IJsonValue::~IJsonValue() {
  if (value_) value_->Release();
}
inline IJsonValue IJsonValue::Adopt(TJsonValue* value) noexcept {
  IJsonValue handle;
  handle.value_ = value;
  return handle;
}
inline TJsonValue* IJsonValue::Detach() noexcept {
  TJsonValue* value = value_;
  value_ = nullptr;
  return value;
}

}  // namespace lumora::json
