#include "json/parser.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "json/array.h"
#include "json/member_table.h"
#include "json/quick_reader.h"
#include "test_text.h"

namespace lumora::json {
namespace {

using testing::Parse;
using testing::Show;
using testing::U16;
using testing::U8;

struct ParseCase {
  const char* text;
  const char* written;  // the value written back compactly, or "<nothing>"
};

void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << c.text;
}

class ParseTolerant : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTolerant, GivesTheExpectedValue) {
  EXPECT_EQ(Show(Parse(GetParam().text)), GetParam().written) << "text: " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ParseTolerant,
    ::testing::Values(
        ParseCase{R"({"a":[1,true,false,null,"x"],"b":{}})",
                  R"({"b":{},"a":[1,true,false,null,"x"]})"},
        ParseCase{"", R"("")"}, ParseCase{" \t\r\n ", R"("")"},
        // Text that is not JSON becomes one string, escapes applied, trailing blanks removed.
        ParseCase{"<html>\\tbody {x} \r\n", "\"<html>\tbody {x}\""},
        ParseCase{"[abc, d e ]", R"(["abc","d e"])"}, ParseCase{"[,1]", R"(["",1])"},
        ParseCase{"[1,]", "[1]"}, ParseCase{"{a:1,}", R"({"a":1})"},
        ParseCase{"{'single':'quoted'}", R"({"single":"quoted"})"},
        ParseCase{"{ un quoted :1}", R"({"un quoted ":1})"},
        ParseCase{"{\"k\":some text, \"n\":2}", R"({"n":2,"k":"some text"})"},
        ParseCase{"1 2", "1"},
        ParseCase{R"(["\u00e9\x41\q\/\"\\"])", "[\"\xC3\xA9\x41q/\\\"\\\\\"]"},
        ParseCase{"\"\\n\\t\\b\\f\\r\"", "\"\n\t\b\f\r\""}, ParseCase{"True", R"("True")"},
        ParseCase{"truex", R"("truex")"},
        ParseCase{"[truex,nul,nullx]", R"(["truex","nul","nullx"])"},
        ParseCase{"[true,false,null]", "[true,false,null]"}, ParseCase{"null x", "null"},
        ParseCase{"\xE4\xB8\xAD\xE6\x96\x87", "\"\xE4\xB8\xAD\xE6\x96\x87\""},
        ParseCase{"1 /* never closed", "1"}, ParseCase{"1 // to the end", "1"},
        ParseCase{"/* lead */ [1, /* mid */ 2] // tail", "[1,2]"},
        ParseCase{"/** doc **/ [1]", "[1]"}, ParseCase{"[1 /***/ ,2]", "[1,2]"},
        // Numbers: integers, currency amounts (up to four decimals) and doubles.
        ParseCase{"[15,-7,1.5,12.5,7.,1.50001,1e3,-0.25]", "[15,-7,1.5,12.5,7,1.50001,1000,-0.25]"},
        ParseCase{"[1-2,-,+3]", R"([1,0,"+3"])"},
        ParseCase{"9223372036854775807", "9223372036854775807"},
        ParseCase{"-9223372036854775808", "-9223372036854775808"},
        ParseCase{"12345678901234567890", "1.2345678901234567e+19"},
        ParseCase{"922337203685477.5807", "922337203685477.5807"},
        ParseCase{"9223372036854775.5", "9.223372036854776e+15"}, ParseCase{"1e400", "null"},
        ParseCase{"\"open", "<nothing>"}));

struct ErrorCase {
  const char* text;
  std::uint8_t code;
};

void PrintTo(const ErrorCase& c, std::ostream* out) {
  *out << c.text;
}

class ParseErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrors, ReportTheCodeAndGiveNothing) {
  TJsonParseError error;
  IJsonValue value =
      ParseWithOptions(U16(GetParam().text), false, true, nullptr, 0, {}, jtNull, &error);
  EXPECT_FALSE(value) << GetParam().text;
  EXPECT_EQ(error.Code, GetParam().code) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ParseErrors,
    ::testing::Values(
        ErrorCase{"\"open", jpeUnexpectedEnd}, ErrorCase{"{\"a\":\"open", jpeUnexpectedEnd},
        // An unclosed comment inside an unclosed container is not a whole value.
        ErrorCase{"[1 /* open", jpeUnexpectedEnd}, ErrorCase{"{\"a\":1 // open", jpeUnexpectedEnd},
        ErrorCase{"[1", jpeArraySeparator}, ErrorCase{"[1 2]", jpeArraySeparator},
        ErrorCase{"{:1}", jpeMemberNameStart}, ErrorCase{"{\"a\" 1}", jpeColonExpected},
        ErrorCase{"{a 1}", jpeColonExpected}, ErrorCase{"{a:1 b:2}", jpeObjectSeparator},
        ErrorCase{"\"\\u12G4\"", jpeBadEscapeOrWord}, ErrorCase{"\"\\x4\"", jpeBadEscapeOrWord},
        ErrorCase{"/x", jpeBadComment}));

std::string Nested(int depth, const char* inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Text nested one level past the limit is refused where that level opens. A parser without
// the limit would write past the levels it keeps and might take the test program down with it,
// so the text is parsed in a child process: such a fault reads as this check failing.
void ExpectNestingRefused(const std::string& text, std::int64_t offset) {
  EXPECT_EXIT(
      {
        TJsonParseError error;
        const bool parsed = static_cast<bool>(
            ParseWithOptions(U16(text), false, true, nullptr, 0, {}, jtNull, &error));
        std::fprintf(stderr, "parsed %d, error %d at %lld\n", int(parsed), int(error.Code),
                     static_cast<long long>(error.Offset));
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "parsed 0, error " + std::to_string(jpeNestingTooDeep) + " at " + std::to_string(offset))
      << text;
}

TEST(ParseLimits, ThirtyTwoLevelsAtMost) {
  EXPECT_EQ(Show(Parse(Nested(31, "1"))), Nested(31, "1"));
  EXPECT_EQ(Show(Parse(Nested(32, ""))), Nested(32, ""));

  ExpectNestingRefused(Nested(32, "1"), 32);
  std::string deepObject;
  for (int i = 0; i < 32; ++i) deepObject += "{\"a\":";
  ExpectNestingRefused(deepObject + "1", std::int64_t(deepObject.size()));
}

TEST(ParseModes, StrictRejectsUnquotedText) {
  struct Case {
    const char* text;
    std::uint8_t code;
  };
  for (Case c : {Case{"abc", jpeBadEscapeOrWord}, Case{"[1,x]", jpeBadEscapeOrWord},
                 Case{"{a:1}", jpeMemberNameStart}, Case{"{\"a\":Yes}", jpeBadEscapeOrWord}}) {
    TJsonParseError error;
    EXPECT_FALSE(ParseWithOptions(U16(c.text), true, true, nullptr, 0, {}, jtNull, &error))
        << c.text;
    EXPECT_EQ(error.Code, c.code) << c.text;
  }
  IJsonValue accepted =
      ParseWithOptions(U16("{'a':[1,], /*c*/ \"b\":true}"), true, true, nullptr, 0, {}, jtNull);
  EXPECT_EQ(Show(accepted), R"({"b":true,"a":[1]})");
}

TEST(ParseModes, WholeTextWhenNotPartial) {
  TJsonParseError error;
  EXPECT_FALSE(ParseWithOptions(u"[1] x", false, false, nullptr, 0, {}, jtNull, &error));
  EXPECT_EQ(error.Code, jpeNone);
  EXPECT_TRUE(error.TrailingText);
  EXPECT_EQ(Show(ParseWithOptions(u"[1]  // done", false, false, nullptr, 0, {}, jtNull)), "[1]");
  // The text ends at its first NUL.
  EXPECT_EQ(Show(ParseWithOptions(std::u16string(u"[1]\0garbage", 11), false, false, nullptr, 0, {},
                                  jtNull)),
            "[1]");
}

TEST(ParseNumbers, TypesFollowTheDigits) {
  struct Case {
    const char* text;
    TJsonType type;
  };
  for (Case c : {Case{"15", jtInteger}, Case{"1.5", jtCurrency}, Case{"1.2345", jtCurrency},
                 Case{"1.23456", jtDouble}, Case{"1e3", jtDouble}, Case{"-", jtInteger},
                 Case{"99999999999999999999", jtDouble}, Case{"1844674407370955.5", jtDouble}}) {
    IJsonValue value = Parse(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->Type(), c.type) << c.text;
  }
  EXPECT_EQ(Parse("12.5")->CurrencyValue().Scaled, 125000);
  EXPECT_EQ(Parse("7.")->CurrencyValue().Scaled, 70000);
}

// Real numbers read to the nearest double, whatever the route the reading takes.
TEST(ParseNumbers, RealsAreTheNearestDouble) {
  std::mt19937_64 random(5);
  auto digits = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string text =
        (random() % 2 ? "-" : "") + digits(1 + random() % 12) + "." + digits(5 + random() % 14);
    if (random() % 3 == 0) text += "e" + std::to_string(static_cast<int>(random() % 90) - 45);
    double expected = 0;
    std::from_chars(text.data() + (text[0] == '-'), text.data() + text.size(), expected);
    if (text[0] == '-') expected = -expected;
    IJsonValue value = Parse(text);
    ASSERT_TRUE(value) << text;
    ASSERT_EQ(value->Type(), jtDouble) << text;
    ASSERT_EQ(value->DoubleValue(), expected) << text;
  }
}

TEST(ParseStrings, EscapesGiveSingleCodeUnits) {
  IJsonValue value = Parse(R"("\u00e9\ud83d\ude00\x41")");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->StringValue(), (std::u16string{0xE9, 0xD83D, 0xDE00, u'A'}));
  // Control characters inside quotes are kept as they are.
  EXPECT_EQ(Parse("\"a\tb\nc\"")->StringValue(), u"a\tb\nc");
}

TEST(ParseMembers, RepeatedNameKeepsTheLastValue) {
  IJsonValue value = Parse(R"({"a":1,"a":2})");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->ToMembers()->Count(), 1);
  EXPECT_EQ(Show(value), R"({"a":2})");
}

// The type and value of every node, so that 1.5 read as an amount and 1.5 read as a double differ.
std::string Typed(const IJsonValue& value) {
  if (!value) return "<nothing>";
  std::string text = std::to_string(value->Type()) + ":";
  if (TJsonArray* elements = value->ArrayPtr()) {
    for (int i = 0; i < elements->Count(); ++i) text += Typed(elements->Item(i)) + ",";
    return text;
  }
  if (TJsonTableString* members = value->MembersPtr()) {
    TJsonAvlIterator it(*members);
    for (TJsonAvlEntry* entry = it.First(); entry; entry = it.Next()) {
      text += U8(entry->Name) + "=" + Typed(IJsonValue(entry->Value)) + ",";
    }
    return text;
  }
  return text + U8(value->ToText());
}

// Numbers are read by runs of digits taken a block at a time, in the quick pass and the machine
// alike; their values are checked here against the standard library's reading. Each number is
// read with text enough after it for whole blocks, and again at the end of the text.
TEST(ParseNumbers, LongDigitRunsReadAsTheirExactValues) {
  const std::string texts[] = {"1234567",
                               "12345678",
                               "123456789",
                               "123456789012345",
                               "1234567890123456",
                               "12345678901234567",
                               "-123456789012345678",
                               "0.12345678",
                               "0.123456789",
                               "0.1234567890123456",
                               "-65.613616999999977",
                               "-1234.5678901234567",
                               "12345678.12345678",
                               "1234567890123456.75",
                               "1234567812345678e-16",
                               "0.1234567890123456e+5",
                               "1.2345678901234567890"};
  for (const std::string& text : texts) {
    for (const std::string& after : {std::string(), std::string(20, ' ')}) {
      IJsonValue array = ParseText(U16("[" + text + "]" + after));
      ASSERT_TRUE(array) << text;
      IJsonValue number = array->ToArray()->Item(0);
      ASSERT_TRUE(number) << text;
      if (number->Type() == jtInteger) {
        std::int64_t expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        EXPECT_EQ(number->IntegerValue(), expected) << text;
      } else {
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        EXPECT_EQ(number->ToDouble(), expected) << text;
      }
    }
  }
}

// ParseText reads plain documents in one quick pass and leaves everything else to the general
// machine; either way the value is the one the machine gives.
TEST(ParseQuickReading, AgreesWithTheMachine) {
  std::string deepObject31;
  std::string deepObject32;
  for (int i = 0; i < 31; ++i) deepObject31 = "{\"a\":" + deepObject31;
  deepObject32 = "{\"a\":" + deepObject31 + "1}" + std::string(31, '}');
  deepObject31 += "1" + std::string(31, '}');
  std::string longEscaped;
  for (int i = 0; i < 1000; ++i) longEscaped += "ab\\n";
  struct Case {
    std::string text;
    bool quick;  // read by the quick pass
  };
  const Case cases[] = {
      {R"({"a":[1,true,false,null,"x"],"b":{},"c":[]})", true},
      {"\b\f\t\r\n {\n  \"a\" : [ 1 ,\n    2 ] ,\n  \"b\"\n:\n{ } }\n", true},
      // Runs of white space longer than the sixteen units passed over at a time, and one that
      // a vertical tab (not white space) ends.
      {std::string(40, ' ') + "[\n" + std::string(17, '\t') + "1,\r\n\f\b" + std::string(33, ' ') +
           "2" + std::string(16, '\n') + "]",
       true},
      {"[1," + std::string(20, ' ') + "\v" + std::string(20, ' ') + "2]", false},
      {"{'a':'b',\"c\":[1,],}", true},
      {R"(["\u00e9\x41\q\/\"\\\n\t\b\f\r", "\ud83d\ude00", "中文"])", true},
      {R"({"\u0061":1,"a":2,"b\n":3})", true},
      {R"(["\u0041", 'it\'s', "\x41\\"])", true},
      // Texts with escapes one after another, a shorter one after a longer one, and one longer
      // than the room first set aside for such texts.
      {R"({"a long\ttext\n":"x\ty","b":["\"","\\n"]})", true},
      // Names on both sides of the lengths where a name's storage changes.
      {R"({"abcdefghijkl":1,"abcdefghijklm":2,"abcdefghijklmnopqrstuvwxyz012345":3,)"
       R"("abcdefghijklmnopqrstuvwxyz0123456":4,"abcdefghijklmnopqrstuvwxyz\u00e9123456":5})",
       true},
      {"[\"" + longEscaped + "\", \"c\\td\"]", true},
      // String values on both sides of the lengths where a text's storage changes.
      {R"(["abcdefghijkl","abcdefghijklm","abcdefghijklmnopqrstuvwxyz012345",)"
       R"("abcdefghijklmnopqrstuvwxyz0123456","abcdefghijklmnopqrstuvwxyz\u00e9123456"])",
       true},
      {"[0,-0,123456789012345678,-1.5,7.,1.2345,1.23456,1e3,-2.5E-3,17.976931348623157,1e22]",
       true},
      {"[1234567890123456789]", false},  // beyond the quick integers
      {"[1234567890.123456789,-65.633056999999951,12345678e-3,0.000000001]", true},
      {"[1234567890.1234567890]", false},  // 20 digits
      {"[1.2345678901234567890]", false},  // 20 digits, all after the point
      {"[1e23]", false},
      {"[1.5e]", false},
      {Nested(31, "1"), true},
      {Nested(32, ""), true},
      {Nested(32, "1"), false},
      {deepObject31, true},
      {deepObject32, false},
      {"[1] trailing text", true},
      {std::string("[1]\0[2]", 7), true},
      {"\"text\"", true},
      {"-12", true},
      {"[1]/*c*/", false},
      {"[1,/*c*/2]", false},
      {"{a:1}", false},
      {"[abc]", false},
      {"[,1]", false},
      {"[1,,2]", false},
      {"[True]", false},
      {"[truex]", false},
      {"[nul]", false},
      {"", false},
      {"  ", false},
      {"[1", false},
      {"{\"a\"", false},
      {"{\"a\":}", false},
      {"\"abc", false},
      {R"(["a\u00zz"])", false},
      {std::string("[\"a\0b\"]", 7), false},
      {"[\"a\\", false},
      {"[\"\\u00", false},
      {"-", false},
      {"[1 2]", false},
      {"{\"a\":1 \"b\":2}", false},
  };
  for (const Case& c : cases) {
    std::u16string text = U16(c.text);
    IJsonValue machine = ParseWithOptions(text, false, true, nullptr, 0, {}, jtNull);
    IJsonValue quick;
    EXPECT_EQ(ReadQuickDocument(text, quick), c.quick) << c.text;
    if (c.quick) {
      EXPECT_EQ(Typed(quick), Typed(machine)) << c.text;
    }
    EXPECT_EQ(Typed(ParseText(text)), Typed(machine)) << c.text;
  }
}

}  // namespace
}  // namespace lumora::json
