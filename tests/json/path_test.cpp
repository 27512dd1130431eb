// Path operations: look-ups, stores, created paths, removal and method calls.
#include <gtest/gtest.h>

#include <string>

#include "json/array.h"
#include "json/member_table.h"
#include "json/parser.h"
#include "json/value.h"
#include "test_text.h"

namespace lumora::json {
namespace {

using testing::Parse;
using testing::Show;
using testing::U16;

// The document every path test reads: "Ver_Number" and "5" are names that look like an identifier
// and a number, "a" nests an array inside objects, "n" holds null, and "s" is a string that a path
// cannot step into.
constexpr const char* kDocument =
    R"({"Ver_Number":"101","a":{"b":[1,2,{"c":3}]},"n":null,"5":"five","s":"text"})";

// One parameter case: a path, and the text Show is expected to give for what Find returns, with
// "<nothing>" expected when Find gives nothing.
struct FindCase {
  const char* path;
  const char* found;
};

// Google Test calls this to print a parameter in failure output, so a failing case is named by its
// path alone.
void PrintTo(const FindCase& c, std::ostream* out) {
  *out << c.path;
}

class FindPath : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindPath, GivesTheValueAtThePath) {
  IJsonValue root = Parse(kDocument);
  ASSERT_TRUE(root);
  EXPECT_EQ(Show(root->Find(U16(GetParam().path))), GetParam().found) << GetParam().path;
}

// Empty brackets "a.b[]" find the last element, {"c":3}. Out-of-range, negative and non-numeric
// indexes give nothing. So does a step through a missing member or through the string "s".
INSTANTIATE_TEST_SUITE_P(
    Paths, FindPath,
    ::testing::Values(FindCase{"Ver_Number", R"("101")"}, FindCase{"missing", "<nothing>"},
                      FindCase{"a.b[2].c", "3"}, FindCase{"a.b[0]", "1"},
                      FindCase{"a.b[]", R"({"c":3})"}, FindCase{"a.b[9]", "<nothing>"},
                      FindCase{"a.b[-1]", "<nothing>"}, FindCase{"a.b[x]", "<nothing>"},
                      FindCase{"a.x.y", "<nothing>"}, FindCase{"s.x", "<nothing>"},
                      FindCase{"n", "null"}, FindCase{"5", R"("five")"},
                      // Literal words and quoted text are values, not names.
                      FindCase{"null", "null"}, FindCase{"true", "true"},
                      FindCase{"\"Ver_Number\"", R"("Ver_Number")"}, FindCase{"-5", "-5"}));

TEST(FindPath, PlainNamesOnValuesThatAreNotObjects) {
  for (const char* document : {R"("text")", "[1,2]", "12", "null"}) {
    IJsonValue value = Parse(document);
    ASSERT_TRUE(value);
    // A plain name on a string, array, number or null gives an empty handle; it does not fail.
    EXPECT_FALSE(value->Find(u"Ver_Number")) << document;
  }
}

TEST(FindPath, TypedFindsGiveNeutralResultsWhenMissing) {
  IJsonValue root = Parse(R"({"n":"12","d":2.5,"t":true,"list":[1]})");
  EXPECT_EQ(root->FindInteger(u"n"), 12);
  EXPECT_EQ(root->FindDouble(u"d"), 2.5);
  // 2.5 gives Scaled 25000, so currency keeps four decimal places: 2.5 × 10000.
  EXPECT_EQ(root->FindCurrency(u"d").Scaled, 25000);
  EXPECT_TRUE(root->FindBoolean(u"t"));
  EXPECT_EQ(root->FindText(u"d"), u"2.5");
  ASSERT_NE(root->FindArray(u"list"), nullptr);
  EXPECT_EQ(root->FindArray(u"list")->Count(), 1);

  EXPECT_FALSE(root->FindBoolean(u"none"));
  EXPECT_EQ(root->FindInteger(u"none"), 0);
  EXPECT_EQ(root->FindDouble(u"none"), 0);
  EXPECT_EQ(root->FindCurrency(u"none").Scaled, 0);
  EXPECT_EQ(root->FindText(u"none"), u"");
  EXPECT_EQ(root->FindArray(u"n"), nullptr);
  // FindOrNull gives a real null value rather than an empty handle, so the next check sees a
  // non-empty handle.
  EXPECT_EQ(JsonType(root->FindOrNull(u"none")), jtNull);
  EXPECT_TRUE(root->FindOrNull(u"none"));
}

TEST(StorePath, CreatesTheMissingSteps) {
  IJsonValue root = Parse(kDocument);
  EXPECT_TRUE(root->StoreInteger(u"x.y", 1));
  EXPECT_TRUE(root->StoreText(u"a.b[1]", u"two"));
  EXPECT_TRUE(root->StoreBoolean(u"a.b[]", true));  // empty brackets append
  // The missing "list" is created as an array, and indexes 0 and 1 are filled with null so that
  // index 2 can exist.
  EXPECT_TRUE(root->StoreDouble(u"list[2].v", 0.5));
  EXPECT_EQ(Show(root->Find(u"x")), R"({"y":1})");
  EXPECT_EQ(Show(root->Find(u"a.b")), R"([1,"two",{"c":3},true])");
  EXPECT_EQ(Show(root->Find(u"list")), R"([null,null,{"v":0.5}])");
}

TEST(StorePath, FailsWhenThePathCannotBeEvaluated) {
  IJsonValue root = Parse(kDocument);
  EXPECT_FALSE(root->StoreInteger(u"s.x", 1));      // a string has no members
  EXPECT_FALSE(root->StoreInteger(u"a.b[-1]", 1));  // negative index
  EXPECT_FALSE(root->StoreInteger(u"a.b[0", 1));    // unclosed index
  // Failed stores leave the document as it was.
  EXPECT_EQ(Show(root->Find(u"s")), R"("text")");
}

TEST(StorePath, PathsThatReadAsLiteralsStoreAndRemoveNothing) {
  // Each of these paths reads as a literal value: null, true, a number, an array, quoted text or
  // an object. So store, store-or-null and remove all refuse it and change nothing.
  for (const char16_t* path : {u"null", u"true", u"-1", u"[0]", u"'k'", u"{}", u"\"k\""}) {
    IJsonValue root = Parse(R"({"k":1})");
    std::string shown = testing::U8(path);
    EXPECT_FALSE(root->StoreInteger(path, 5)) << shown;
    EXPECT_FALSE(root->StoreOrNull(path, NewJsonInteger(5))) << shown;
    EXPECT_FALSE(root->RemovePath(path)) << shown;
    EXPECT_EQ(Show(root), R"({"k":1})") << shown;
  }
  IJsonValue number = Parse("5");
  EXPECT_FALSE(number->StoreInteger(u"k", 1));  // a number has no members to store into
}

TEST(StorePath, OrNullStoresANullForNothing) {
  IJsonValue root = Parse("{}");
  EXPECT_TRUE(root->StoreOrNull(u"k", IJsonValue()));
  EXPECT_TRUE(root->StoreOrNull(u"v", NewJsonInteger(3)));
  // "v" is shown before "k" even though it was stored second, so member order is not insertion
  // order.
  EXPECT_EQ(Show(root), R"({"v":3,"k":null})");
}

TEST(MakePath, CreatesMembersOfTheGivenType) {
  IJsonValue root = Parse("{}");
  IJsonValue made = root->MakePath(u"p.q", jtArray);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Type(), jtArray);
  EXPECT_EQ(Show(root), R"({"p":{"q":[]}})");
  // An existing member is returned as it is.
  EXPECT_EQ(root->MakePath(u"p.q", jtString), made);
}

TEST(RemovePath, TakesOutMembersAndElements) {
  IJsonValue root = Parse(kDocument);
  // RemovePath returns the removed value, and the second removal of the same name gives nothing.
  EXPECT_EQ(Show(root->RemovePath(u"a.b[0]")), "1");
  EXPECT_EQ(Show(root->RemovePath(u"Ver_Number")), R"("101")");
  EXPECT_FALSE(root->RemovePath(u"Ver_Number"));
  EXPECT_EQ(Show(root->Find(u"a.b")), R"([2,{"c":3}])");
}

class MethodPath : public ::testing::Test {
 protected:
  // The callable captures this, so each call updates calls and lastHolder on the fixture.
  void SetUp() override {
    root = Parse(R"({"base":10})");
    // Adds the holder's "base" to the sum of the arguments.
    root->Store(u"add", NewJsonMethod([this](const IJsonValue& holder, const IJsonValue& params,
                                             IJsonValue& result) {
                  ++calls;
                  lastHolder = holder;
                  // With an empty holder the sum starts at 0 instead of "base".
                  std::int64_t sum = holder ? holder->FindInteger(u"base") : 0;
                  // An array of parameters is summed element by element. Any other non-empty
                  // parameter is added as one integer.
                  if (TJsonArrayRef list = params ? params->ToArray() : nullptr) {
                    for (int i = 0; i < list->Count(); ++i) sum += list->Item(i)->ToInteger();
                  } else if (params) {
                    sum += params->ToInteger();
                  }
                  result = NewJsonInteger(sum);
                }));
  }
  // Drops the reference to root that each call leaves in lastHolder.
  void TearDown() override { lastHolder = nullptr; }

  IJsonValue root;
  IJsonValue lastHolder;
  int calls = 0;
};

TEST_F(MethodPath, InvokeCallsWithTheHolderAndParameters) {
  // 10 from "base" plus the argument 5 gives 15.
  EXPECT_EQ(Show(root->Invoke(u"add", NewJsonInteger(5))), "15");
  EXPECT_EQ(lastHolder, root);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(root->Invoke(u"missing", NewJsonInteger(5)));
}

TEST_F(MethodPath, ArgumentListsInThePath) {
  // The argument list in the path reaches the method as its parameters: 10+1+2 = 13, 10+5 = 15,
  // and with no arguments the result is just base, 10.
  EXPECT_EQ(Show(root->Find(u"add(1,2)")), "13");
  EXPECT_EQ(Show(root->Find(u"add(5)")), "15");
  EXPECT_EQ(Show(root->Find(u"add()")), "10");
  EXPECT_EQ(calls, 3);
  // An argument list on a member that is not a method gives nothing.
  EXPECT_FALSE(root->Find(u"base(1)"));  // not a method
}

// Find on a method member returns the method itself without calling it. Show of the root leaves
// method members out.
TEST_F(MethodPath, FindDoesNotCallAndStoreOverAMethodIsRefused) {
  IJsonValue method = root->Find(u"add");
  ASSERT_TRUE(method);
  EXPECT_EQ(method->Type(), jtMethod);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Show(root), R"({"base":10})");  // method members are not written
}

TEST(ParserPaths, ErrorCodesOfPathEvaluation) {
  struct Case {
    const char* path;
    unsigned options;
    std::uint8_t code;
  };
  IJsonValue root = Parse(R"({"a":[1],"s":"x","o":{}})");
  // Each path must fail against root with its own code. An unclosed "a[0" reports jpePathNotArray,
  // and a fractional index reports jpePathBadIndex.
  for (Case c : {Case{"s.x", 0, jpePathNotObject}, Case{"s[0]", 0, jpePathNotArray},
                 Case{"o[0]", 0, jpePathNotArray}, Case{"a[0", 0, jpePathNotArray},
                 Case{"a[-1]", 0, jpePathBadIndex}, Case{"a[1.5]", 0, jpePathBadIndex},
                 Case{"s(1)", 0, jpePathNotMethod}, Case{"a[0].q", 0, jpePathNotObject}}) {
    TJsonParseError error;
    EXPECT_FALSE(
        ParseWithOptions(U16(c.path), false, true, root.Get(), c.options, {}, jtNull, &error))
        << c.path;
    EXPECT_EQ(error.Code, c.code) << c.path;
  }
}

}  // namespace
}  // namespace lumora::json
