// Parses arbitrary bytes, as UTF-16 code units and as UTF-8 text, in tolerant and strict mode;
// writes each value back (compact, indented and escaped) and checks that the written text parses
// again to a value that writes the same way. The same text is also used as a path on a copy:
// looked up, removed, stored to, created, invoked (with a method member present), used as a
// template and merged into. Each value is also checked against itself as a schema, with itself as
// the definitions. Plain documents must read the same through the quick pass and the machine.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "json/array.h"
#include "json/member_table.h"
#include "json/parser.h"
#include "json/schema.h"
#include "json/value.h"
#include "rtl/code_page.h"

namespace {

using lumora::json::IJsonValue;
using lumora::json::ParseText;
using lumora::json::ParseWithOptions;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "json_parse: %s\n", what);
  std::abort();
}

// The compact text of a value that came from the parser must survive a second pass unchanged.
void CheckRoundTrip(const IJsonValue& value) {
  std::u16string first = value->JsonText(false, false);
  IJsonValue again =
      ParseWithOptions(first, true, false, nullptr, 0, IJsonValue(), lumora::json::jtNull);
  Require(static_cast<bool>(again), "written text does not parse again in strict mode");
  std::u16string second = again->JsonText(false, false);
  IJsonValue third = ParseText(second);
  Require(third && third->JsonText(false, false) == second, "second pass changed the text");
  IJsonValue escaped = ParseText(again->JsonText(true, true));
  Require(escaped && escaped->JsonText(false, false) == second,
          "indented, escaped text reads differently");
  Require(again->WrittenSize(true, false) ==
              static_cast<std::int64_t>(again->JsonText(true, false).size()),
          "counted size differs from the text");
}

// Indexes in a path become array lengths when stored; keep those small.
bool HasOnlySmallNumbers(std::u16string_view path) {
  int run = 0;
  for (char16_t unit : path) {
    run = unit >= u'0' && unit <= u'9' ? run + 1 : 0;
    if (run > 4) return false;
  }
  return true;
}

void CheckPaths(const IJsonValue& value, std::u16string_view path) {
  value->Find(path);
  IJsonValue copy = value->Duplicate();
  Require(copy && copy->JsonText(false, false) == value->JsonText(false, false),
          "duplicate writes differently");
  copy->RemovePath(path);
  copy->CompareWith(value);
  if (copy->Type() != lumora::json::jtObject || !HasOnlySmallNumbers(path)) return;
  // A method member, so that argument lists in the path reach a callable.
  copy->Store(u"m", lumora::json::NewJsonMethod([](const IJsonValue&, const IJsonValue& params,
                                                   IJsonValue& result) { result = params; }));
  IJsonValue stored = value->Duplicate();
  copy->Find(path);
  copy->Invoke(path, stored);
  copy->StoreOrNull(path, stored);
  copy->MakePath(path, lumora::json::jtArray);
  copy->FillTemplate(path, u'{', u'}');
  copy->MergeFrom(stored, false);
  copy->MergeFrom(value, true);
  copy->JsonText(true, true);
  // The stores may have put a value inside itself (stored["x"] = stored, through a path that
  // reaches stored): counted references cannot free such a cycle, emptying breaks it.
  copy->Empty(true);
  stored->Empty(true);
}

// Whether two trees hold the same types and values in the same places.
bool SameTree(const IJsonValue& a, const IJsonValue& b) {
  if (!a || !b) return !a && !b;
  if (a->Type() != b->Type()) return false;
  if (lumora::json::TJsonArray* elements = a->ArrayPtr()) {
    lumora::json::TJsonArray* others = b->ArrayPtr();
    if (elements->Count() != others->Count()) return false;
    for (int i = 0; i < elements->Count(); ++i) {
      if (!SameTree(elements->Item(i), others->Item(i))) return false;
    }
    return true;
  }
  if (lumora::json::TJsonTableString* members = a->MembersPtr()) {
    lumora::json::TJsonTableString* others = b->MembersPtr();
    if (members->Count() != others->Count()) return false;
    lumora::json::TJsonAvlIterator it(*members);
    for (auto* entry = it.First(); entry; entry = it.Next()) {
      if (!others->HasMember(entry->Name) ||
          !SameTree(IJsonValue(entry->Value), others->GetMember(entry->Name))) {
        return false;
      }
    }
    return true;
  }
  return a->ToText() == b->ToText();
}

void CheckText(std::u16string_view text) {
  // ParseText takes a quick pass over plain documents; it must read as the machine does.
  Require(SameTree(ParseText(text), ParseWithOptions(text, false, true, nullptr, 0, IJsonValue(),
                                                     lumora::json::jtNull)),
          "the quick reading and the machine differ");
  for (bool strict : {false, true}) {
    IJsonValue value =
        ParseWithOptions(text, strict, true, nullptr, 0, IJsonValue(), lumora::json::jtNull);
    if (!value) continue;
    CheckRoundTrip(value);
    CheckPaths(value, text.substr(0, 64));
    lumora::json::CheckAgainstSchema(value, value, value, nullptr, nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string wide(size / 2, u'\0');
  std::memcpy(wide.data(), data, wide.size() * sizeof(char16_t));
  CheckText(wide);
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckText(lumora::rtl::Utf8ToUtf16(bytes));
  return 0;
}
