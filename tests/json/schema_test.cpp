// Checking values against schemas: every kind of violation with its path, named rules and
// inheritance, and values or rules that lead back to themselves.
#include "json/schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/array.h"
#include "stack_thread.h"
#include "test_text.h"

namespace lumora::json {
namespace {

using testing::Parse;
using testing::U16;
using testing::U8;

// Violations as "kind@path", or the kind alone when no path was given.
struct TViolations {
  std::vector<std::string> Seen;
  TJsonSchemaCallback Callback() {
    // The lambda captures this, so the TViolations object must outlive the check; the sender test
    // holds because every call below passes &violations as the last argument, which the check
    // hands back unchanged.
    return [this](void* sender, int kind, std::optional<std::u16string_view> path) {
      EXPECT_EQ(sender, this);
      // A path that is present but empty still gets the "@", so a violation at the root reads "0@"
      // while one with no path at all reads "0"; the table below relies on telling these apart.
      Seen.push_back(std::to_string(kind) + (path ? "@" + U8(*path) : ""));
    };
  }
};

using TKinds = std::vector<std::string>;

TEST(Schema, ReportsEachViolationWithItsKindAndPath) {
  struct Case {
    const char* name;
    const char* schema;
    const char* definitions;
    const char* value;
    TKinds violations;
  };
  // Expected lists are compared in full and in order, so each case also fixes the order of
  // reports: in the map case the unknown .z comes before the missing .y. Paths join element
  // indexes and member names as in "[0].tags[1]", and an empty definitions text stands for none.
  // Some options of the wrong form, such as length, range and enum, expect a bare kind with no
  // path, while unique names itself as the path.
  const Case cases[] = {
      {"int accepts an integer", R"({"type":"int"})", "", "5", {}},
      {"int rejects a currency amount", R"({"type":"int"})", "", "5.5", {"2@"}},
      {"int rejects a string", R"({"type":"int"})", "", R"("5")", {"2@"}},
      {"float takes currency and double",
       R"({"type":"seq","sequence":{"type":"float"}})",
       "",
       "[1.5,1e300,1]",
       {"2@[2]"}},
      {"number and bool",
       R"({"type":"seq","sequence":{"type":"number"}})",
       "",
       "[1,2.5,true]",
       {"2@[2]"}},
      {"map: unknown member, then missing one",
       R"({"type":"map","mapping":{"x":{"type":"int"},"y":{"type":"int"}}})",
       "",
       R"({"x":1,"z":2})",
       {"4@.z", "3@.y"}},
      {"map accepts null", R"({"type":"map","mapping":{"x":{"type":"int"}}})", "", "null", {}},
      {"map on a non-object is a malformed use", R"({"type":"map"})", "", "[]", {"0@"}},
      {"seq on a non-array is a malformed use", R"({"type":"seq"})", "", "{}", {"0@"}},
      {"unique elements",
       R"({"type":"seq","sequence":{"type":"int","unique":true}})",
       "",
       "[1,2,1]",
       {"5@[2]"}},
      {"unique members of elements",
       R"({"type":"seq","sequence":{"type":"map","mapping":{
           "id":{"type":"int","unique":true},
           "tags":{"type":"seq","sequence":{"type":"str"}}}}})",
       "",
       R"([{"id":1,"tags":["a",2]},{"id":2,"tags":[]},{"id":1,"tags":[]}])",
       {"2@[0].tags[1]", "5@[2].id"}},
      {"length of a text", R"({"type":"str","length":{"min":2}})", "", R"("a")", {"7@"}},
      {"length of a number's text",
       R"({"type":"scalar","length":{"maxex":5}})",
       "",
       "12345",
       {"7@"}},
      {"length of an array after its elements",
       R"({"type":"seq","length":{"max":1},"sequence":{"type":"int"}})",
       "",
       "[1,2]",
       {"7@"}},
      {"no array length when an element failed",
       R"({"type":"seq","length":{"max":1},"sequence":{"type":"int"}})",
       "",
       R"([1,"x"])",
       {"2@[1]"}},
      {"range maxex", R"({"type":"int","range":{"maxex":10}})", "", "10", {"8@"}},
      {"every failing bound is reported",
       R"({"type":"int","range":{"min":5,"max":1}})",
       "",
       "3",
       {"8@", "8@"}},
      {"range of texts", R"({"type":"str","range":{"minex":"b"}})", "", R"("b")", {"8@"}},
      {"a bound that cannot be compared passes",
       R"({"type":"int","range":{"min":[9]}})",
       "",
       "3",
       {}},
      {"enum compares texts", R"({"type":"text","enum":["1","b"]})", "", "1", {}},
      {"value not in enum", R"({"type":"text","enum":["1","b"]})", "", R"("c")", {"6@"}},
      {"enum only after everything else passed",
       R"({"type":"str","length":{"max":1},"enum":["ab"]})",
       "",
       R"("ab")",
       {"7@"}},
      {"inherited type",
       R"({"inherit":"base"})",
       R"([{"name":"base","type":"int"}])",
       R"("x")",
       {"2@"}},
      {"own members come before inherited ones",
       R"({"inherit":"base","type":"str"})",
       R"([{"name":"base","type":"int"}])",
       R"("x")",
       {}},
      {"inherited mapping adds its members",
       R"({"inherit":"point","mapping":{"y":{"type":"int"}}})",
       R"([{"name":"point","type":"map","mapping":{"x":{"type":"int"}}}])",
       R"({"y":2})",
       {"3@.x"}},
      {"nested rules are registered by name",
       R"({"type":"map","mapping":{"a":{"name":"small","type":"int","range":{"max":9}},
           "b":{"inherit":"small"}}})",
       "",
       R"({"a":1,"b":10})",
       {"8@.b"}},
      {"a rule inheriting from itself is malformed",
       R"({"name":"a","inherit":"a"})",
       "",
       "1",
       {"0@"}},
      {"a cycle through other rules is malformed",
       R"({"inherit":"a"})",
       R"([{"name":"a","inherit":"b","type":"int"},{"name":"b","inherit":"a"}])",
       "1",
       {"0@"}},
      {"a cyclic member rule fails only that member",
       R"({"type":"map","mapping":{"m":{"name":"m","inherit":"m"},"n":{"type":"int"}}})",
       "",
       R"({"m":1,"n":"x"})",
       {"2@.n", "0@.m"}},
      {"unknown type name", R"({"type":"integer"})", "", "1", {"0@"}},
      {"missing type", "{}", "", "1", {"0@"}},
      {"length that is no object", R"({"type":"str","length":5})", "", R"("a")", {"0"}},
      {"range that is no object", R"({"type":"int","range":5})", "", "1", {"0"}},
      {"enum that is no array", R"({"type":"int","enum":5})", "", "1", {"0"}},
      {"unique that is no boolean",
       R"({"type":"seq","sequence":{"type":"int","unique":1}})",
       "",
       "[1]",
       {"0@unique"}},
      {"sequence that is no object", R"({"type":"seq","sequence":1})", "", "[1]", {"0@"}},
      {"schema that is no object", "[]", "", "1", {"0"}},
      {"definition that is no object", R"({"type":"int"})", "[1]", "1", {"0"}},
  };
  for (const Case& c : cases) {
    TViolations violations;
    // Schema and definitions go in as UTF-16 JSON text while the value is already parsed;
    // MissingValuesAndRequired passes the schema as a parsed value instead.
    bool passed = CheckAgainstSchema(Parse(c.value), U16(c.schema), U16(c.definitions),
                                     violations.Callback(), &violations);
    EXPECT_EQ(violations.Seen, c.violations) << c.name;
    // The result must be true exactly when no violation was reported, malformed schemas included.
    EXPECT_EQ(passed, c.violations.empty()) << c.name;
  }
}

TEST(Schema, MissingValuesAndRequired) {
  const IJsonValue required = Parse(R"({"type":"int","required":true})");
  const IJsonValue optional = Parse(R"({"type":"int"})");
  const IJsonValue badOption = Parse(R"({"type":"int","required":"yes"})");
  struct Case {
    const char* name;
    IJsonValue schema;
    TKinds violations;
  };
  const Case cases[] = {
      {"required", required, {"1@"}},
      {"optional", optional, {}},
      {"required that is no boolean", badOption, {"0@required"}},
  };
  for (const Case& c : cases) {
    TViolations violations;
    // An empty IJsonValue stands for an absent value and, as the definitions, for none; absence is
    // reported only when the rule sets required, and a required that is no boolean is reported
    // against the option's name, as unique is in the table above.
    EXPECT_EQ(CheckAgainstSchema(IJsonValue(), c.schema, IJsonValue(), violations.Callback(),
                                 &violations),
              c.violations.empty())
        << c.name;
    EXPECT_EQ(violations.Seen, c.violations) << c.name;
  }

  // An empty slot of an array is a missing element.
  IJsonValue list = Parse("[1]");
  // Setting index 2 of a one-element array leaves index 1 hollow, so the array is 1, a hollow
  // slot, 3; the checker reports the hollow slot as a missing required element at [1].
  list->ToArray()->SetItem(2, NewJsonInteger(3));
  IJsonValue schema = Parse(R"({"type":"seq","sequence":{"type":"int","required":true}})");
  TViolations violations;
  EXPECT_FALSE(CheckAgainstSchema(list, schema, nullptr, violations.Callback(), &violations));
  EXPECT_EQ(violations.Seen, TKinds{"1@[1]"});
  // Without a callback or sender the check still runs and returns false, so reporting is optional.
  EXPECT_FALSE(CheckAgainstSchema(list, schema, nullptr, nullptr, nullptr));
}

TEST(Schema, LongInheritChainsAndLargeEnums) {
  // Each rule inherits the one before; the first gives the type, the mapping and the range.
  constexpr int kRules = 8000;
  // r0 is the only rule with a type; resolving r7999 has to follow 7999 inherit links back to it.
  std::string definitions =
      R"([{"name":"r0","type":"map","mapping":{"n":{"type":"number","range":{"min":0.3}}}})";
  for (int i = 1; i < kRules; ++i) {
    definitions +=
        ",{\"name\":\"r" + std::to_string(i) + "\",\"inherit\":\"r" + std::to_string(i - 1) + "\"}";
  }
  definitions += "]";
  std::string last = "{\"inherit\":\"r" + std::to_string(kRules - 1) + "\"}";
  std::string values = "[";
  // 0.30000 compares equal to the min of 0.3, so these 2000 elements pass; the bound is inclusive.
  for (int i = 0; i < 2000; ++i) values += i ? ",{\"n\":0.30000}" : "{\"n\":0.30000}";
  // Element [2000] falls below the min, and [2001] has the unknown member m and lacks n, reported
  // unknown first as in the map case of the table.
  values += ",{\"n\":0.2999},{\"m\":1}]";
  std::string schema = R"({"type":"seq","sequence":)" + last + "}";
  TViolations violations;
  EXPECT_FALSE(CheckAgainstSchema(Parse(values), U16(schema), U16(definitions),
                                  violations.Callback(), &violations));
  EXPECT_EQ(violations.Seen, (TKinds{"8@[2000].n", "4@[2001].m", "3@[2001].n"}));

  // A rule that inherits in a circle is malformed however long the circle.
  std::string circle = definitions;
  // Swapping the 12 characters of "type":"map" in r0 for an inherit of r7999 closes a circle of
  // all 8000 rules with no type anywhere; the check must report one kind 0 violation at the root,
  // as the shorter cycles in the table do.
  circle.replace(circle.find(R"("type":"map")"), 12, R"("inherit":"r7999")");
  violations.Seen.clear();
  EXPECT_FALSE(
      CheckAgainstSchema(Parse("{}"), U16(last), U16(circle), violations.Callback(), &violations));
  EXPECT_EQ(violations.Seen, TKinds{"0@"});

  std::string choices = R"({"type":"int","enum":[)";
  // The enum holds the 50000 even numbers from 0 to 99998.
  for (int i = 0; i < 100000; i += 2) choices += (i ? "," : "") + std::to_string(i);
  choices += "]}";
  IJsonValue numbers = NewJsonValue(jtArray);
  // i * 50 is always even, so odd i gives i * 50, which is in the enum, and even i gives i * 50 +
  // 1, which is not: i = 0 gives 1 (fails), i = 1 gives 50, i = 2 gives 101 (fails). That makes
  // 1000 failures, the first at [0].
  for (int i = 0; i < 2000; ++i) numbers->ToArray()->Append(NewJsonInteger(i * 50 + 1 - i % 2));
  violations.Seen.clear();
  EXPECT_FALSE(CheckAgainstSchema(numbers, U16(R"({"type":"seq","sequence":)" + choices + "}"), u"",
                                  violations.Callback(), &violations));
  EXPECT_EQ(violations.Seen.size(), 1000u);
  EXPECT_EQ(violations.Seen.front(), "6@[0]");
}

TEST(Schema, DeepValuesEndTheCheckWithinASmallThreadStack) {
  // node is a map whose member a again follows node, so the rule applies at every level of
  // nesting.
  const char* recursive = R"([{"name":"node","type":"map","mapping":{"a":{"inherit":"node"}}}])";
  for (int depth : {200, 5000}) {
    IJsonValue nested = NewJsonValue(jtObject);
    IJsonValue inner = nested;
    // Each MakePath call adds an object under a and returns it, building depth levels of nesting.
    for (int i = 0; i < depth; ++i) inner = inner->MakePath(u"a", jtObject);
    inner->Store(u"a", NewJsonNull());  // a map rule lets null pass
    bool passed = true;
    TViolations violations;
    // The check runs on a thread with a 1 MiB stack (1 << 20 bytes), so a deep value has to end
    // the check within that stack.
    testing::RunWithStack(1 << 20, [&] {
      passed = CheckAgainstSchema(nested, u"{\"inherit\":\"node\"}", U16(recursive),
                                  violations.Callback(), &violations);
    });
    // 200 levels pass with no violation; 5000 levels must fail with exactly one, ending the check
    // rather than exhausting the stack.
    EXPECT_EQ(passed, depth == 200) << depth;
    EXPECT_EQ(violations.Seen.size(), depth == 200 ? 0u : 1u) << depth;
  }
}

TEST(Schema, ValuesThatHoldThemselvesOrNestDeeplyEndTheCheck) {
  const char* recursive = R"([{"name":"list","type":"seq","sequence":{"inherit":"list"}}])";
  IJsonValue loop = NewJsonValue(jtArray);
  // The array holds itself; the check still ends and passes, so the self-reference is not walked
  // endlessly.
  loop->ToArray()->Append(loop);
  EXPECT_TRUE(
      CheckAgainstSchema(loop, u"{\"inherit\":\"list\"}", U16(recursive), nullptr, nullptr));
  // Deep emptying removes the self-reference, breaking the reference cycle so the array can be
  // released.
  loop->Empty(true);

  IJsonValue deep = NewJsonValue(jtArray);
  IJsonValue inner = deep;
  for (int i = 0; i < 5000; ++i) {
    IJsonValue next = NewJsonValue(jtArray);
    inner->ToArray()->Append(next);
    inner = next;
  }
  TViolations violations;
  EXPECT_FALSE(CheckAgainstSchema(deep, u"{\"inherit\":\"list\"}", U16(recursive),
                                  violations.Callback(), &violations));
  ASSERT_EQ(violations.Seen.size(), 1u);
  // The 5000-level chain yields a single kind 0 violation at a path inside the nesting rather than
  // at the root.
  EXPECT_EQ(violations.Seen[0].substr(0, 6), "0@[0][");
}

}  // namespace
}  // namespace lumora::json
