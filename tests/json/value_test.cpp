// The value model: member table, arrays, conversions and whole-value operations.
#include "json/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "json/array.h"
#include "json/member_table.h"
#include "test_text.h"

namespace lumora::json {
namespace {

using testing::Parse;
using testing::Show;
using testing::U16;

// Collects member names in the order the table's iterator yields them, which the tests below
// compare against expected orders.
std::vector<std::u16string> MemberNames(const TJsonTableString& table) {
  std::vector<std::u16string> names;
  TJsonAvlIterator it(table);
  for (TJsonAvlEntry* entry = it.First(); entry; entry = it.Next()) {
    names.emplace_back(entry->Name.View());
  }
  return names;
}

// The hash starts at 0 and takes h * 129 + unit + 0x9E370001 for each unit, wrapping at 32 bits:
// "A" gives 0 * 129 + 0x41 + 0x9E370001 = 0x9E370042.
TEST(MemberHash, KnownValues) {
  EXPECT_EQ(JsonNameHash(u""), 0u);
  EXPECT_EQ(JsonNameHash(u"A"), 0x9E370042u);
  EXPECT_EQ(JsonNameHash(u"AB"), (0x9E370042u * 129u + 0x42u + 0x9E370001u));
  // Longer names are hashed several units a step; the result is the unit-by-unit one, also for
  // units beyond ASCII.
  std::u16string name;
  std::uint32_t expected = 0;
  for (char16_t unit : u"profile_image_url_https\uFFFF\u4E2D") {
    EXPECT_EQ(JsonNameHash(name), expected) << name.size();
    name.push_back(unit);
    // Unsigned 32-bit arithmetic wraps the same way as the hash.
    expected = expected * 129u + unit + 0x9E370001u;
  }
}

TEST(MemberTable, OrderIsDescendingHashThenName) {
  TJsonTableString table;
  table.PutMember(u"a", NewJsonInteger(1));
  table.PutMember(u"b", NewJsonInteger(2));
  // b hashes higher than a, so it comes first.
  EXPECT_EQ(MemberNames(table), (std::vector<std::u16string>{u"b", u"a"}));

  // Two-unit names collide when u1 * 129 + u2 is equal: (1, 129) and (2, 0). Equal hashes
  // order by name.
  std::u16string first{char16_t{1}, char16_t{129}};
  std::u16string second{char16_t{2}, char16_t{0}};
  // With h = 0x9E370001, both give (1 + h) * 129 + 129 + h = (2 + h) * 129 + h.
  ASSERT_EQ(JsonNameHash(first), JsonNameHash(second));
  TJsonTableString colliding;
  colliding.PutMember(second, NewJsonInteger(2));
  colliding.PutMember(first, NewJsonInteger(1));
  // Though inserted second, first still comes first because its first unit, 1, sorts before 2.
  EXPECT_EQ(MemberNames(colliding), (std::vector<std::u16string>{first, second}));
}

TEST(MemberTable, PutTwiceKeepsOneMemberWithTheSecondValue) {
  TJsonTableString table;
  IJsonValue first = NewJsonInteger(1);
  table.PutMember(u"k", first);
  table.PutMember(u"k", NewJsonInteger(2));
  EXPECT_EQ(table.Count(), 1);
  EXPECT_EQ(table.GetMember(u"k")->IntegerValue(), 2);
  // The count of 1 is only the test's own handle.
  EXPECT_EQ(first->RefCount(), 1);  // the table released the replaced value
}

// Checks the balance factors and heights of a subtree; returns its height.
int CheckedHeight(const TJsonAvlEntry* node) {
  if (!node) return 0;
  int less = CheckedHeight(node->Less);
  int greater = CheckedHeight(node->Greater);
  EXPECT_EQ(node->Balance, greater - less);
  EXPECT_LE(std::abs(greater - less), 1);
  return 1 + std::max(less, greater);
}

TEST(MemberTable, StaysBalancedAndOrderedThroughInsertsAndRemovals) {
  std::mt19937 random(7);
  TJsonTableString table;
  // The reference map sorts by hash and then name, both descending through std::greater, so its
  // names are re-sorted below to put names ascending within one hash.
  std::map<std::pair<std::uint32_t, std::u16string>, int, std::greater<>> reference;
  auto key = [](const std::u16string& name) { return std::make_pair(JsonNameHash(name), name); };
  for (int step = 0; step < 4000; ++step) {
    // Names come from a pool of 600, so puts often replace and removes often miss; seed 7 makes
    // the run repeatable.
    std::u16string name = u"m" + U16(std::to_string(random() % 600));
    if (random() % 3 == 0) {
      IJsonValue removed = table.RemoveMember(name);
      // RemoveMember returns the removed value, or an empty one when the name was absent.
      EXPECT_EQ(static_cast<bool>(removed), reference.erase(key(name)) == 1);
    } else {
      table.PutMember(name, NewJsonInteger(step));
      reference[key(name)] = step;
    }
  }
  ASSERT_EQ(table.Count(), static_cast<std::int32_t>(reference.size()));
  // Checks balance and heights at every node of the final tree.
  CheckedHeight(table.Root());
  // Reference order: hash descending, then name ascending within one hash.
  std::vector<std::u16string> expected;
  for (auto& [k, v] : reference) expected.push_back(k.second);
  std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) {
    return JsonNameHash(a) != JsonNameHash(b) ? JsonNameHash(a) > JsonNameHash(b) : a < b;
  });
  EXPECT_EQ(MemberNames(table), expected);
  for (auto& [k, step] : reference) EXPECT_EQ(table.GetMember(k.second)->IntegerValue(), step);
}

TEST(MemberTable, SqueezeRemovesHollowMembers) {
  IJsonValue object = Parse(R"({"a":1,"b":[1,2],"c":3})");
  TJsonMembersRef members = object->ToMembers();
  // Putting an empty value keeps the member but leaves it hollow; SetItem(5) below leaves indexes
  // 2 to 4 of b hollow.
  members->PutMember(u"a", IJsonValue());
  members->PutMember(u"c", IJsonValue());
  object->FindArray(u"b")->SetItem(5, NewJsonInteger(6));
  // Deep squeezing drops the hollow members a and c and also closes the gaps inside b.
  object->Squeeze(true);
  EXPECT_EQ(members->Count(), 1);
  EXPECT_EQ(Show(object), R"({"b":[1,2,6]})");
}

TEST(MemberTable, NamesOfEveryLengthAreKeptWhole) {
  // Lengths on both sides of where a name leaves the entry and where it leaves the pooled block.
  TJsonTableString members;
  std::vector<std::u16string> names;
  for (std::size_t length : {0, 1, 12, 13, 32, 33, 1000}) {
    std::u16string name(length, u'a');
    for (std::size_t i = 0; i < length; ++i) name[i] = static_cast<char16_t>(u'a' + i % 26);
    names.push_back(name);
    members.PutMember(name, NewJsonInteger(static_cast<std::int64_t>(length)));
  }
  for (const std::u16string& name : names) {
    ASSERT_TRUE(members.HasMember(name)) << name.size();
    EXPECT_EQ(members.GetMember(name)->IntegerValue(), static_cast<std::int64_t>(name.size()));
  }
  TJsonAvlIterator it(members);
  std::size_t seen = 0;
  for (TJsonAvlEntry* entry = it.First(); entry; entry = it.Next()) {
    EXPECT_NE(std::find(names.begin(), names.end(), entry->Name.View()), names.end());
    // Renaming in either direction keeps the new text whole, whatever the old one was, and a
    // name given its own text keeps it.
    TJsonMemberName renamed;
    for (const std::u16string& other : names) {
      renamed = other;
      EXPECT_EQ(renamed.View(), other);
      // Assigning a name from its own View covers the case where the source text lives in the name
      // being replaced.
      renamed = renamed.View();
      EXPECT_EQ(renamed.View(), other);
    }
    ++seen;
  }
  EXPECT_EQ(seen, names.size());
  for (const std::u16string& name : names) EXPECT_TRUE(members.RemoveMember(name)) << name.size();
  EXPECT_EQ(members.Count(), 0);
}

TEST(StringValues, TextsOfEveryLengthAreKeptWhole) {
  // Lengths on both sides of where a short text is copied in pieces of another size, where a
  // text leaves the value's block and where it leaves the pooled block.
  std::vector<std::u16string> texts;
  for (std::size_t length : {0, 1, 2, 3, 4, 7, 8, 12, 13, 32, 33, 1000}) {
    std::u16string text(length, u'a');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char16_t>(u'a' + i % 26);
    texts.push_back(text);
  }
  for (const std::u16string& text : texts) {
    IJsonValue value = NewJsonString(text);
    EXPECT_EQ(value->StringValue(), text);
    EXPECT_EQ(value->Duplicate()->StringValue(), text);
    // Changing in either direction keeps the new text whole, whatever the old one was; so does
    // a value given its own text or a part of it.
    for (const std::u16string& other : texts) {
      value->SetString(other);
      EXPECT_EQ(value->StringValue(), other);
      value->SetString(value->StringValue());
      EXPECT_EQ(value->StringValue(), other);
      if (other.empty()) continue;
      value->SetString(value->StringValue().substr(1));
      EXPECT_EQ(value->StringValue(), other.substr(1));
      value->SetString(other);
    }
  }
}

TEST(MemberIteration, KeyValuePairsInMemberOrder) {
  IJsonValue object = Parse(R"({"a":1,"b":2})");
  TJsonValueIter iter;
  std::u16string seen;
  for (bool more = object->IterFirst(iter); more; more = iter.Next()) {
    seen += std::u16string(iter.Key) + u"=" + iter.Value->ToText() + u";";
  }
  // Objects iterate in member table order, b before a; an array has no members, so IterFirst
  // returns false for it.
  EXPECT_EQ(seen, u"b=2;a=1;");
  EXPECT_FALSE(Parse("[1]")->IterFirst(iter));
}

TEST(Array, GrowthFollowsTheCapacityRules) {
  IJsonValue value = NewJsonValue(jtArray);
  TJsonArray& array = *value->ToArray();
  // A new array starts with room for 32 items.
  EXPECT_EQ(array.Capacity(), 32);
  array.SetItem(100, NewJsonInteger(1));
  // Setting past the end grows to exactly index + 1 = 101 and leaves indexes 0 to 99 hollow, so
  // Item(50) is empty, as are indexes out of range.
  EXPECT_EQ(array.Capacity(), 101);
  EXPECT_EQ(array.Count(), 101);
  EXPECT_FALSE(array.Item(50));
  EXPECT_FALSE(array.Item(101));
  EXPECT_FALSE(array.Item(-1));

  TJsonArray doubling;
  for (int i = 0; i < 32; ++i) doubling.Append(NewJsonInteger(i));
  EXPECT_EQ(doubling.Capacity(), 32);
  EXPECT_EQ(doubling.Append(NewJsonInteger(32)), 32);
  // Appending the 33rd item doubles 32 to 64; Append returns the new item's index.
  EXPECT_EQ(doubling.Capacity(), 64);
  EXPECT_EQ(doubling.Item(32)->IntegerValue(), 32);
}

TEST(Array, NegativeIndexIsIgnored) {
  TJsonArray array;
  array.SetItem(-1, NewJsonInteger(1));
  EXPECT_EQ(array.Count(), 0);
  // RemoveAt returns empty for a negative index and for an index past the end.
  EXPECT_FALSE(array.RemoveAt(-1));
  EXPECT_FALSE(array.RemoveAt(0));
}

TEST(Array, RemoveAtAndSqueezeKeepOrder) {
  IJsonValue value = Parse("[0,1,2,3]");
  TJsonArray& array = *value->ToArray();
  EXPECT_EQ(array.RemoveAt(1)->IntegerValue(), 1);
  EXPECT_EQ(Show(value), "[0,2,3]");
  array.SetItem(6, NewJsonInteger(6));
  array.SetItem(0, IJsonValue());
  // Hollow slots, the one left at 0 and the gap before 6, print as null.
  EXPECT_EQ(Show(value), "[null,2,3,null,null,null,6]");
  array.Squeeze(false);
  // Squeeze(false) drops the hollow slots while keeping the order of the rest: 2, 3, 6.
  EXPECT_EQ(array.Count(), 3);
  EXPECT_EQ(Show(value), "[2,3,6]");
}

TEST(Conversions, TableOfResults) {
  struct Case {
    const char* json;
    bool boolean;
    std::int64_t integer;
    double real;
    std::int64_t scaled;
    const char* text;
  };
  // Halves round to even when converted to integer: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2.
  // Currency holds ten-thousandths, so 2.5 scales to 25000. Only whole-number text converts to an
  // integer, so "1.25" gives 0 but double 1.25; non-empty text is true; values beyond range
  // saturate at INT64_MAX.
  const Case cases[] = {
      {"null", false, 0, 0, 0, "null"},
      {"true", true, 1, 1, 10000, "true"},
      {"2.5e0", true, 2, 2.5, 25000, "2.5"},
      {"3.5e0", true, 4, 3.5, 35000, "3.5"},
      {"-2.5e0", true, -2, -2.5, -25000, "-2.5"},
      {"2.5", true, 2, 2.5, 25000, "2.5"},
      {"3.5", true, 4, 3.5, 35000, "3.5"},
      {"101", true, 101, 101, 1010000, "101"},
      {R"("12")", true, 12, 12, 120000, "12"},
      {R"("12x")", true, 0, 0, 0, "12x"},
      {R"("1.25")", true, 0, 1.25, 12500, "1.25"},
      {R"("")", false, 0, 0, 0, ""},
      {"[1]", true, 0, 0, 0, "[1]"},
      {"{}", true, 0, 0, 0, "{}"},
      {"1e300", true, INT64_MAX, 1e300, INT64_MAX, "1e+300"},
      {"9223372036854775807", true, INT64_MAX, 9223372036854775807.0, INT64_MAX,
       "9223372036854775807"},
  };
  for (const Case& c : cases) {
    IJsonValue value = Parse(c.json);
    ASSERT_TRUE(value) << c.json;
    EXPECT_EQ(value->ToBoolean(), c.boolean) << c.json;
    EXPECT_EQ(value->ToInteger(), c.integer) << c.json;
    EXPECT_EQ(value->ToDouble(), c.real) << c.json;
    EXPECT_EQ(value->ToCurrency().Scaled, c.scaled) << c.json;
    EXPECT_EQ(testing::U8(value->ToText()), c.text) << c.json;
  }
  EXPECT_EQ(Parse(R"("abc")")->ToArray(), nullptr);
  EXPECT_EQ(Parse("[]")->ToMembers(), nullptr);
  EXPECT_EQ(JsonType(IJsonValue()), jtNull);
  // NaN converts to integer 0.
  EXPECT_EQ(NewJsonDouble(std::nan(""))->ToInteger(), 0);
}

// A currency amount reads as the double nearest to its decimal value, however large.
TEST(Conversions, CurrencyToDoubleIsTheNearestDouble) {
  struct Case {
    std::int64_t scaled;
    const char* text;
  };
  for (Case c :
       {Case{3949657277196107169, "394965727719610.7169"}, Case{125000, "12.5"},
        Case{-1, "-0.0001"}, Case{INT64_MAX, "922337203685477.5807"},
        Case{INT64_MIN, "-922337203685477.5808"}, Case{9007199254740993, "900719925474.0993"}}) {
    double nearest = 0;
    // from_chars rounds the decimal text to the nearest double, giving the expected value;
    // 9007199254740993 lies above 2^53, so the scaled amount itself has no exact double.
    std::from_chars(c.text, c.text + std::strlen(c.text), nearest);
    EXPECT_EQ(NewJsonCurrency(TCurrency::FromScaled(c.scaled))->ToDouble(), nearest) << c.text;
    // Parsing the same decimal text must give the same double.
    EXPECT_EQ(Parse(c.text)->ToDouble(), nearest) << c.text;
  }
}

TEST(Lifetime, ExplicitFreeWhileReferencedRaises) {
  IJsonValue value = NewJsonInteger(1);
  // Freeing a value that still has a handle throws EInvalidPointer and leaves the value intact.
  EXPECT_THROW(value->Free(), EInvalidPointer);
  EXPECT_EQ(value->IntegerValue(), 1);
}

TEST(Lifetime, ContainersReleaseTheirElements) {
  IJsonValue element = NewJsonString(u"x");
  {
    IJsonValue array = Parse("[]");
    array->ToArray()->Append(element);
    IJsonValue object = Parse("{}");
    object->ToMembers()->PutMember(u"e", element);
    // Three references: the local handle, the array element and the object member.
    EXPECT_EQ(element->RefCount(), 3);
  }
  // Leaving the scope releases both containers, which release their element.
  EXPECT_EQ(element->RefCount(), 1);
}

TEST(Duplicate, DeepCopyThatSharesOnlyCallables) {
  IJsonValue original = Parse(R"({"a":[1,{"b":"x"}],"c":2.5,"d":null})");
  int calls = 0;
  original->Store(
      u"m", NewJsonMethod([&](const IJsonValue&, const IJsonValue&, IJsonValue&) { ++calls; }));
  // Duplicate copies containers and scalars, but the method value is shared, so invoking the
  // copy's m counts on the same calls.
  IJsonValue copy = original->Duplicate();
  EXPECT_EQ(Show(copy), Show(original));
  original->StoreInteger(u"a[1].b", 7);
  // Changing the original after copying leaves the copy's member alone.
  EXPECT_EQ(Show(copy->Find(u"a[1].b")), R"("x")");
  copy->Invoke(u"m", {});
  EXPECT_EQ(calls, 1);
}

TEST(Cycles, WalksStopAndDeepEmptyBreaksTheCycle) {
  IJsonValue array = Parse("[1]");
  array->ToArray()->Append(array);
  EXPECT_EQ(Show(array), "[1]");
  EXPECT_EQ(Show(array->Duplicate()), "[1]");  // left out of the copy as out of the text
  IJsonValue object = Parse(R"({"a":1})");
  object->ToMembers()->PutMember(u"self", object);
  EXPECT_EQ(Show(object), R"({"a":1})");
  EXPECT_EQ(Show(object->Duplicate()), R"({"a":1})");
  EXPECT_EQ(object->Duplicate()->ToMembers()->Count(), 1);
  object->Empty(true);
  // Merging an array with itself while sharing must end; the self-reference is met again and not
  // followed.
  array->MergeFrom(array, true);
  IJsonValue other = Parse("[2]");
  other->ToArray()->Append(other);
  array->MergeFrom(other, false);  // the cycles meet themselves and are not followed
  EXPECT_EQ(Show(array), "[2]");
  other->Empty(true);
  array->Squeeze(true);
  // Two references remain: the local handle and the array's own element that points back at it;
  // deep Empty then drops that element.
  EXPECT_EQ(array->RefCount(), 2);
  array->Empty(true);
  EXPECT_EQ(array->ToArray()->Count(), 0);
  EXPECT_EQ(array->RefCount(), 1);
}

TEST(Setters, LeaveValuesThatHoldPointersAlone) {
  for (const char* text : {R"("a text longer than a short string")", "[1]", R"({"a":1})"}) {
    IJsonValue value = Parse(text);
    // Numeric and boolean setters leave texts, arrays and objects unchanged, as the unchanged text
    // shows.
    value->SetInteger(0x1234);
    value->SetDouble(1.5);
    value->SetCurrency(TCurrency::FromScaled(7));
    value->SetBoolean(true);
    EXPECT_EQ(Show(value), text);
  }
  IJsonValue text = Parse("5");
  text->SetString(u"ignored");
  // SetString on a number is ignored too, and a number has no string value.
  EXPECT_EQ(text->StringValue(), u"");
  EXPECT_EQ(Show(text), "5");
}

TEST(Empty, ResetsPayloads) {
  IJsonValue object = Parse(R"({"a":{"b":[1]},"s":"text","n":5})");
  IJsonValue inner = object->Find(u"a");
  object->Empty(false);
  EXPECT_EQ(Show(object), "{}");
  EXPECT_EQ(Show(inner), R"({"b":[1]})");  // not deep: the member itself is kept intact
  object = Parse(R"({"a":{"b":[1]}})");
  inner = object->Find(u"a");
  object->Empty(true);
  // Deep emptying also empties members that other handles still hold.
  EXPECT_EQ(Show(inner), "{}");
  IJsonValue text = Parse(R"("text")");
  text->Empty(false);
  EXPECT_EQ(text->StringValue(), u"");
  IJsonValue number = Parse("5");
  number->Empty(false);
  // Emptying scalars resets them to an empty text and to zero.
  EXPECT_EQ(number->IntegerValue(), 0);
}

TEST(MergeFrom, MergesMembersAndElements) {
  IJsonValue target = Parse(R"({"keep":1,"same":{"x":1,"y":2},"other":"s","list":[1,2,3]})");
  IJsonValue source = Parse(R"({"same":{"y":20,"z":30},"other":5,"new":[1],"list":[9]})");
  target->MergeFrom(source, false);
  // Members come out in table order. Objects merge member by member (same keeps x and gains z),
  // arrays merge index by index ([9] overwrites only the first of 1, 2, 3), and a member whose
  // type differs, other, takes the source's value.
  EXPECT_EQ(Show(target),
            R"({"other":5,"new":[1],"same":{"z":30,"y":20,"x":1},"list":[9,2,3],"keep":1})");
  // Not shared: changing the source later leaves the target alone; shared: it does not.
  IJsonValue sharing = Parse("{}");
  sharing->MergeFrom(source, true);
  source->StoreInteger(u"new[0]", 100);
  EXPECT_EQ(target->FindInteger(u"new[0]"), 1);
  // With sharing, the target holds the source's own new array, so the later store shows through.
  EXPECT_EQ(sharing->FindInteger(u"new[0]"), 100);
}

TEST(MergeFrom, ScalarsTakeTheSourceOnlyWhenTypesMatch) {
  IJsonValue number = Parse("5");
  number->MergeFrom(Parse("7"), false);
  EXPECT_EQ(number->IntegerValue(), 7);
  number->MergeFrom(Parse(R"("8")"), false);
  // A text does not replace a number: the value stays 7.
  EXPECT_EQ(number->IntegerValue(), 7);
  IJsonValue text = Parse(R"("a")");
  // MergeFrom also takes JSON text, here a string that replaces the string.
  text->MergeFrom(u"\"b\"", false);
  EXPECT_EQ(text->StringValue(), u"b");
}

TEST(CompareWith, NumericTextualAndIncomparable) {
  struct Case {
    const char* left;
    const char* right;
    int result;
  };
  // Results read 0 for less, 1 for equal, 2 for greater and 3 for incomparable. A text against a
  // number compares as text, so "10" is less than 9, 9 equals "9" and true is less than "x", while
  // true equals 1; null, arrays and objects are incomparable.
  for (Case c : {Case{"1", "2", 0}, Case{"2", "1.5", 2}, Case{"1.5", "1.5e0", 1},
                 Case{"true", "1", 1}, Case{"0.0001", "0", 2},
                 Case{"9223372036854775807", "1.5", 2}, Case{R"("abc")", R"("abd")", 0},
                 Case{R"("10")", "9", 0}, Case{"9", R"("9")", 1}, Case{"null", "1", 3},
                 Case{"[1]", "[1]", 3}, Case{"1", "{}", 3}, Case{"true", R"("x")", 0}}) {
    IJsonValue left = Parse(c.left);
    EXPECT_EQ(left->CompareWith(Parse(c.right)), c.result) << c.left << " vs " << c.right;
  }
  // An empty value is incomparable too.
  EXPECT_EQ(Parse("1")->CompareWith(IJsonValue()), 3);
}

TEST(CompareWith, ADoubleAgainstAnExactAmountAsItsShortestTextReads) {
  struct Case {
    double number;
    IJsonValue other;
    int result;
  };
  // A double compares as the number its shortest text reads: 0.1 equals 1000 ten-thousandths, 0.1
  // + 0.2 reads 0.30000000000000004 and is greater than 0.3, and 1e14 + 0.015625 equals the scaled
  // 1000000000000000200. Integers compare exactly, so 9007199254740992.0 is less than
  // 9007199254740993; NaN is incomparable.
  const Case cases[] = {
      {0.1, NewJsonCurrency(TCurrency::FromScaled(1000)), 1},
      {0.3, NewJsonCurrency(TCurrency::FromScaled(3000)), 1},
      {0.1 + 0.2, NewJsonCurrency(TCurrency::FromScaled(3000)), 2},  // 0.30000000000000004
      {0.30000, NewJsonCurrency(TCurrency::FromScaled(3001)), 0},
      {-0.1, NewJsonCurrency(TCurrency::FromScaled(-1000)), 1},
      {-0.1, NewJsonCurrency(TCurrency::FromScaled(-999)), 0},
      // The double 100000000000000.015625 reads 100000000000000.02.
      {1e14 + 0.015625, NewJsonCurrency(TCurrency::FromScaled(1000000000000000200)), 1},
      {1e14 + 0.015625, NewJsonCurrency(TCurrency::FromScaled(1000000000000000199)), 2},
      {9007199254740992.0, NewJsonInteger(9007199254740993), 0},
      {9007199254740992.0, NewJsonInteger(9007199254740992), 1},
      {1e300, NewJsonInteger(9223372036854775807), 2},
      {0.0, NewJsonBoolean(false), 1},
      {-0.0, NewJsonInteger(0), 1},
      {1e-300, NewJsonInteger(0), 2},
      {std::nan(""), NewJsonInteger(0), 3},
  };
  for (const Case& c : cases) {
    IJsonValue number = NewJsonDouble(c.number);
    EXPECT_EQ(number->CompareWith(c.other), c.result) << c.number << " vs " << Show(c.other);
    // Swapping sides turns less into greater and back, and keeps equal and incomparable.
    int reversed = c.result == 3 ? 3 : 2 - c.result;
    EXPECT_EQ(c.other->CompareWith(number), reversed) << Show(c.other) << " vs " << c.number;
  }
  // CompareWith also takes text, and the number 3 compares equal to u"3".
  EXPECT_EQ(Parse("3")->CompareWith(u"3"), 1);
}

TEST(FillTemplate, ReplacesNamesBetweenMarks) {
  IJsonValue root = Parse(R"({"name":"Lumora","ver":{"n":101}})");
  // Names between the marks are looked up as paths such as ver.n; a missing name gives nothing.
  EXPECT_EQ(root->FillTemplate(u"<name> v<ver.n>, <missing>!", u'<', u'>'), u"Lumora v101, !");
  // A name with no closing mark is dropped together with its opening mark.
  EXPECT_EQ(root->FillTemplate(u"keep <name", u'<', u'>'), u"keep ");
}

}  // namespace
}  // namespace lumora::json
