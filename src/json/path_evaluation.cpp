// The path evaluation states of the tokenizer: with a current value given, the text is read as a
// path of member names, indexes and method calls that finds, creates, stores or removes values.
#include <cstdint>
#include <limits>

#include "json/array.h"
#include "json/member_table.h"
#include "json/tokenizer.h"

namespace lumora::json {
namespace {

// How far past an array's end a path index may reach (the slots between are left empty).
constexpr std::int64_t kMaxIndexBeyondEnd = 1 << 20;

// The units that lead on to a further path step: a member, an index or a call.
bool IsPathStep(char16_t ch) {
  return ch == u'.' || ch == u'[' || ch == u'(';
}

}  // namespace

TJsonTokenizer::TStep TJsonTokenizer::PathWord(char16_t ch) {
  if (ch == u'\\') {
    Level().SavedState = sWord;
    Level().State = sStringEscape;
    return TStep::Consume;
  }
  // Units of 256 or above always belong to the name; a delimiter below 256 ends it and resolves
  // it.
  if (ch >= 256 || !IsDelimiter(ch)) {
    buffer_.AppendChar(ch);
    return TStep::Consume;
  }
  return ResolveName(ch);
}

TJsonTokenizer::TStep TJsonTokenizer::ResolveName(char16_t ch) {
  TJsonTokenerSrec& level = Level();
  // Without a current value the name resolves against root_; Parent shifts into Grandparent so a
  // method call receives the value holding the method.
  IJsonValue parent = level.Current ? level.Current : IJsonValue(root_);
  TJsonType type = JsonType(parent);
  // On any other parent the delimiter is consumed and reading stays in sWord with the name
  // unresolved.
  if (type != jtObject && type != jtArray && type != jtMethod) return TStep::Consume;
  level.Grandparent = std::move(level.Parent);
  level.Parent = std::move(parent);
  level.Name.assign(buffer_.View());
  if (type == jtObject) return ResolveInObject(ch);
  if (type == jtMethod) return ResolveMethod(ch);
  // An array step with no pending index, as after "[]", works on the last item.
  if (level.PendingKind == TPending::Index) return ResolveIndexed(ch);
  return ResolveLast(ch);
}

TJsonTokenizer::TStep TJsonTokenizer::ContinuePath(char16_t ch) {
  TJsonTokenerSrec& level = Level();
  if (ch == u'.') {
    level.State = sPathProperty;
  } else if (ch == u'[') {
    level.State = sPathIndex;
  } else {
    // Callers pass only IsPathStep units, so any unit here other than '.' or '[' is '('.
    level.State = sPathCall;
  }
  return TStep::Consume;
}

TJsonTokenizer::TStep TJsonTokenizer::EndPath() {
  Level().SavedState = sFinish;
  Level().State = sSkipSpace;
  // Reprocess lets sSkipSpace see the unit that ended the path, then resume in sFinish.
  return TStep::Reprocess;
}

TJsonTokenizer::TStep TJsonTokenizer::ResolveInObject(char16_t ch) {
  TJsonTokenerSrec& level = Level();
  TJsonTableString* members = level.Parent->MembersPtr();
  // An empty name keeps the parent object itself as the current value.
  level.Current = level.Name.empty() ? level.Parent : members->GetMember(level.Name);
  if (IsPathStep(ch)) return ContinuePath(ch);
  // Only the final step stores, removes or creates, in that order of preference; earlier steps
  // only look up.
  if (Option(jpoStoreValue) && NoneOpen()) {
    members->PutMember(level.Name, valueToStore_);
    level.Current = valueToStore_;
    pathApplied_ = true;
  } else if (Option(jpoRemove) && NoneOpen()) {
    level.Current = members->RemoveMember(level.Name);
    pathApplied_ = true;
  } else if (!level.Current && Option(jpoCreatePath)) {
    level.Current = NewJsonValue(typeCode_);
    members->PutMember(level.Name, level.Current);
  }
  return EndPath();
}

TJsonTokenizer::TStep TJsonTokenizer::ResolveIndexed(char16_t ch) {
  TJsonTokenerSrec& level = Level();
  IJsonValue index = std::move(level.Pending);
  level.PendingKind = TPending::None;
  TJsonArray* elements = level.Parent->ArrayPtr();
  // An index far beyond the end would make a store allocate room for every slot up to it.
  if (JsonType(index) != jtInteger || index->IntegerValue() < 0 ||
      index->IntegerValue() > std::int64_t{elements->Count()} + kMaxIndexBeyondEnd ||
      index->IntegerValue() >= std::numeric_limits<std::int32_t>::max()) {
    return Fail(jpePathBadIndex);
  }
  auto position = static_cast<std::int32_t>(index->IntegerValue());
  level.Current = elements->Item(position);
  // AttachIndex lets RequireContainer place a created container at this slot.
  level.AttachIndex = position;
  if (IsPathStep(ch)) return ContinuePath(ch);
  if (Option(jpoStoreValue) && NoneOpen()) {
    elements->SetItem(position, valueToStore_);
    level.Current = valueToStore_;
    pathApplied_ = true;
  } else if (Option(jpoRemove) && NoneOpen()) {
    level.Current = elements->RemoveAt(position);
    pathApplied_ = true;
  } else if (!level.Current && Option(jpoCreatePath)) {
    level.Current = NewJsonValue(typeCode_);
    elements->SetItem(position, level.Current);
  }
  return EndPath();
}

TJsonTokenizer::TStep TJsonTokenizer::ResolveLast(char16_t ch) {
  TJsonTokenerSrec& level = Level();
  TJsonArray* elements = level.Parent->ArrayPtr();
  IJsonValue last = elements->Item(elements->Count() - 1);
  level.AttachIndex = -1;
  if (IsPathStep(ch)) {
    // With jpoStoreValue, a '.' or '[' after a last-item step appends a new object or array to
    // continue into; a '(' leaves no current value for the call.
    if (ch != u'(' && Option(jpoStoreValue)) {
      level.Current = NewJsonValue(ch == u'.' ? jtObject : jtArray);
      elements->Append(level.Current);
    } else if (ch == u'(' && Option(jpoStoreValue)) {
      level.Current = nullptr;
    } else {
      level.Current = std::move(last);
    }
    return ContinuePath(ch);
  }
  if (Option(jpoStoreValue) && NoneOpen()) {
    elements->Append(valueToStore_);
    level.Current = valueToStore_;
    pathApplied_ = true;
  } else {
    // Without a store, only an empty name yields the last item; a name on an array finds nothing.
    level.Current = level.Name.empty() ? std::move(last) : IJsonValue();
  }
  return EndPath();
}

TJsonTokenizer::TStep TJsonTokenizer::ResolveMethod(char16_t ch) {
  TJsonTokenerSrec& level = Level();
  bool end = !IsPathStep(ch);
  // A method that ends the path cannot take a stored value.
  if (end && Option(jpoStoreValue) && NoneOpen()) return Fail(jpePathNotMethod);
  IJsonValue output;
  IJsonValue holder = level.Grandparent;
  // Pending holds what PathCall and CallArgumentStore left: null for "()", the argument itself, or
  // an array of arguments.
  IJsonValue params = std::move(level.Pending);
  level.Parent->CallMethod(holder, params, output);
  level.Pending = nullptr;
  level.PendingKind = TPending::None;
  level.Current = std::move(output);
  if (!end) return ContinuePath(ch);
  return EndPath();
}

// Stores a container created for a missing path step where the step named it.
bool TJsonTokenizer::Attach(TJsonTokenerSrec& level, const IJsonValue& value) {
  // Uses the Parent and Name, or AttachIndex, kept by the last resolved step; AttachIndex -1
  // appends.
  switch (JsonType(level.Parent)) {
    case jtObject:
      level.Parent->MembersPtr()->PutMember(level.Name, value);
      return true;
    case jtArray:
      if (level.AttachIndex >= 0) {
        level.Parent->ArrayPtr()->SetItem(static_cast<std::int32_t>(level.AttachIndex), value);
      } else {
        level.Parent->ArrayPtr()->Append(value);
      }
      return true;
    default:
      return false;
  }
}

TJsonTokenizer::TStep TJsonTokenizer::RequireContainer(TJsonType type, std::uint8_t errorCode) {
  TJsonTokenerSrec& level = Level();
  if (!level.Current) {
    // A missing step value is created only with jpoCreatePath, and only where Attach can store it.
    if (!Option(jpoCreatePath)) return Fail(errorCode);
    IJsonValue created = NewJsonValue(type);
    if (!Attach(level, created)) return Fail(errorCode);
    level.Current = std::move(created);
  } else if (level.Current->Type() != type) {
    return Fail(errorCode);
  }
  buffer_.Reset();
  level.State = type == jtObject ? sWord : sIndexValue;
  return TStep::Reprocess;
}

TJsonTokenizer::TStep TJsonTokenizer::PathCall(char16_t ch) {
  TJsonTokenerSrec& level = Level();
  if (JsonType(level.Current) != jtMethod) return Fail(jpePathNotMethod);
  level.PendingKind = TPending::Arguments;
  buffer_.Reset();
  // An empty argument list leaves Pending null; otherwise each argument is parsed on its own child
  // level into an array.
  if (ch == u')') {
    level.Pending = nullptr;
    level.State = sWord;
    return TStep::Consume;
  }
  level.Pending = NewJsonValue(jtArray);
  level.State = sCallArgument;
  return TStep::Reprocess;
}

TJsonTokenizer::TStep TJsonTokenizer::CallArgumentStore(char16_t ch) {
  TJsonTokenerSrec& level = Level();
  --openArguments_;
  TJsonArray* arguments = level.Pending->ArrayPtr();
  arguments->Append(std::move(finishedChild_));
  if (ch == u',') {
    level.State = sCallArgument;
    return TStep::Consume;
  }
  if (ch != u')') return Fail(jpePathNotMethod);
  // A single argument is passed as itself rather than as a one-item array.
  if (arguments->Count() == 1) level.Pending = arguments->Item(0);
  buffer_.Reset();
  level.SavedState = sWord;
  level.State = sSkipSpace;
  return TStep::Consume;
}

}  // namespace lumora::json
