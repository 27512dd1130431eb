/*
 * Tests the JSON writer from its text buffer outward: how the in-memory sink grows, how values are
 * laid out, escaped and written as numbers, which links are left out, and how the stream and
 * socket sinks turn the same units into bytes. Values come from the parse and constructor helpers.
 * They are written through JsonText, whose first flag asks for indentation and whose second asks
 * for full escaping, or through Show, WriteToStream and WriteToSocket. Random inputs use fixed
 * seeds, so each run checks the same values.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "json/array.h"
#include "json/member_table.h"
#include "rtl/stream.h"
#include "support/test_sockets.h"
#include "test_text.h"

namespace lumora::json {
namespace {

using testing::Parse;
using testing::Show;
using testing::U16;
using testing::U8;

// The sink grows when a run would leave no room past its length, to the larger of twice the
// capacity and the needed length plus 8, and it keeps the text zero-terminated.
TEST(WriterString, GrowsByTheCapacityRule) {
  TJsonWriterString sink;
  EXPECT_EQ(sink.Capacity(), 32);
  // An empty run is accepted and counts as zero units.
  EXPECT_EQ(sink.Append(u"", 0), 0);
  std::u16string run(32, u'a');
  EXPECT_EQ(sink.Append(run.data(), 31), 31);  // fits: 31 < 32 - 0
  EXPECT_EQ(sink.Capacity(), 32);
  // Reset starts again from length 0, so the next run is measured against the full 32 units.
  sink.Reset();
  EXPECT_EQ(sink.Append(run.data(), 32), 32);  // 32 >= 32 - 0: max(64, 40)
  EXPECT_EQ(sink.Capacity(), 64);
  std::u16string longRun(100, u'b');
  sink.Append(longRun.data(), 100);  // max(128, 32 + 100 + 8)
  // Twice 64 is 128, which is below the 140 that the 32 units held, the 100 new ones and the 8
  // spare need, so the capacity is 140 and not a doubling.
  EXPECT_EQ(sink.Capacity(), 140);
  EXPECT_EQ(sink.Length(), 132);
  // Length counts units without the terminator, which sits at Data()[Length()].
  EXPECT_EQ(sink.Data()[132], 0);
  sink.Reset();
  EXPECT_EQ(sink.Length(), 0);
  // After Reset the terminator moves to the front, so Data() reads as an empty string.
  EXPECT_EQ(sink.Data()[0], 0);
}

// Indented text breaks lines with CR LF and indents each member by one space per level. An array's
// elements stay together on one line, joined by commas without spaces, after the break that
// follows its bracket. The expected "b" before "a" shows that members are not written in source
// order.
TEST(Writer, IndentationPutsMembersOnLinesAndElementsTogether) {
  IJsonValue value = Parse(R"({"a":1,"b":[1,2]})");
  EXPECT_EQ(value->JsonText(true, false), u"{\r\n \"b\": [\r\n  1,2],\r\n \"a\": 1\r\n}");
  // An empty object stays {} with no line break inside.
  EXPECT_EQ(Parse(R"({"o":{}})")->JsonText(true, false), u"{\r\n \"o\": {}\r\n}");
}

TEST(Writer, EscapingModes) {
  struct Case {
    std::u16string text;
    std::u16string full;
    std::u16string minimal;
  };
  const Case cases[] = {
      {u"a\nb", u"\"a\\nb\"", u"\"a\nb\""},
      {u"\b\t\f\r", u"\"\\b\\t\\f\\r\"", u"\"\b\t\f\r\""},
      {u"q\"b\\s/", u"\"q\\\"b\\\\s\\/\"", u"\"q\\\"b\\\\s/\""},
      {u"\u00e9", u"\"\\u00e9\"", u"\"\u00e9\""},
      {u"\u4e2d", u"\"\\u4e2d\"", u"\"\u4e2d\""},
      {std::u16string(1, u'\0') + u"\x1f\x7f", u"\"\\u0000\\u001f\x7f\"", u"\"\\u0000\x1f\x7f\""},
  };
  for (const Case& c : cases) {
    IJsonValue value = NewJsonString(c.text);
    EXPECT_EQ(value->JsonText(false, true), c.full);
    EXPECT_EQ(value->JsonText(false, false), c.minimal);
  }
  // Member names are escaped the same way.
  IJsonValue object = NewJsonValue(jtObject);
  object->ToMembers()->PutMember(u"k\u00e9", NewJsonInteger(1));
  EXPECT_EQ(object->JsonText(false, true), u"{\"k\\u00e9\":1}");
}

// The text as a string value and as a member name beside another member (which of the two
// comes first depends on the names).
void ExpectWrittenAsValueAndName(const std::u16string& text, const std::u16string& quoted) {
  // ASSERT and not EXPECT, so that callers wrapping this in ASSERT_NO_FATAL_FAILURE stop at the
  // first wrong text.
  ASSERT_EQ(NewJsonString(text)->JsonText(false, false), quoted);
  IJsonValue object = NewJsonValue(jtObject);
  object->ToMembers()->PutMember(text, NewJsonInteger(1));
  object->ToMembers()->PutMember(u"a", NewJsonInteger(2));
  const std::u16string written = object->JsonText(false, false);
  const std::u16string member = quoted + u":1";
  ASSERT_TRUE(written == u"{" + member + u",\"a\":2}" || written == u"{\"a\":2," + member + u"}")
      << U8(written);
}

// Texts are checked for what needs escaping in blocks, the last block of a long text overlapping
// the one before and a short text in two halves: a quote, a backslash or NUL must be found
// wherever it stands, in texts of every length around the block sizes.
TEST(Writer, EscapesFoundAtEveryPositionOfShortAndLongTexts) {
  // Each unit that even minimal escaping must change, with the text it becomes.
  const struct {
    char16_t unit;
    std::u16string_view escaped;
  } specials[] = {{u'"', u"\\\""}, {u'\\', u"\\\\"}, {u'\0', u"\\u0000"}};
  for (std::size_t length = 1; length <= 20; ++length) {
    // The filler is above 0x7F, so minimal escaping leaves it untouched and only the special unit
    // changes.
    const std::u16string plain(length, u'\u4e2d');
    // The text with no special unit must come out unchanged between quotes before any position is
    // tried.
    ASSERT_NO_FATAL_FAILURE(ExpectWrittenAsValueAndName(plain, u"\"" + plain + u"\""));
    for (std::size_t at = 0; at < length; ++at) {
      for (const auto& special : specials) {
        std::u16string text = plain;
        // Exactly one unit is replaced. For length 3, position 1 and the quote, the expected value
        // is a quote, the filler, a backslash and quote, the filler, and a closing quote.
        text[at] = special.unit;
        SCOPED_TRACE(::testing::Message() << "length " << length << ", at " << at);
        const std::u16string quoted = u"\"" + plain.substr(0, at) +
                                      std::u16string(special.escaped) + plain.substr(at + 1) +
                                      u"\"";
        ASSERT_NO_FATAL_FAILURE(ExpectWrittenAsValueAndName(text, quoted));
      }
    }
  }
}

// Integers are plain decimals, and whole doubles lose their point. Double exponents carry a sign
// and at least two digits, as 1.5e-07 shows. Currency is scaled by 10000 and drops trailing zeros,
// so 125000 is 12.5 and 70000 is 7 with no point; even the most negative scaled value is written
// in full.
TEST(Writer, NumbersInTheirJsonForms) {
  struct Case {
    IJsonValue value;
    const char* text;
  };
  const Case cases[] = {
      {NewJsonInteger(-42), "-42"},
      {NewJsonInteger(0), "0"},
      {NewJsonInteger(9), "9"},
      {NewJsonInteger(10), "10"},
      {NewJsonInteger(99), "99"},
      {NewJsonInteger(100), "100"},
      {NewJsonInteger(999999999999999999), "999999999999999999"},
      {NewJsonInteger(1000000000000000000), "1000000000000000000"},
      {NewJsonInteger(INT64_MAX), "9223372036854775807"},
      {NewJsonInteger(INT64_MIN), "-9223372036854775808"},
      {NewJsonDouble(0.1), "0.1"},
      {NewJsonDouble(1.0 / 3), "0.3333333333333333"},
      {NewJsonDouble(1e21), "1e+21"},
      {NewJsonDouble(1.5e-7), "1.5e-07"},
      {NewJsonDouble(100), "100"},
      {NewJsonCurrency(TCurrency::FromScaled(125000)), "12.5"},
      {NewJsonCurrency(TCurrency::FromScaled(-1)), "-0.0001"},
      {NewJsonCurrency(TCurrency::FromScaled(INT64_MIN)), "-922337203685477.5808"},
      {NewJsonCurrency(TCurrency::FromScaled(70000)), "7"},
  };
  for (const Case& c : cases) EXPECT_EQ(Show(c.value), c.text);
}

// Integers are written in blocks of digits; every length, and the values on either side of each
// power of ten, must come out as the plain decimal form.
TEST(Writer, IntegersOfEveryLengthInDecimalForm) {
  // INT64_MIN is listed by itself because it has no negation in int64, and the loop below negates
  // every value it adds.
  std::vector<std::int64_t> values = {INT64_MIN, INT64_MAX, INT64_MIN + 1};
  std::int64_t power = 1;
  for (int digits = 1; digits <= 19; ++digits) {
    // power runs from 1 to 10^18. At 19 digits, 2 * power - 1 is still below INT64_MAX, so nothing
    // overflows.
    if (digits > 1) power *= 10;
    // For two digits these are 9, 10, 11 and 19, each added together with its negation.
    for (std::int64_t around : {power - 1, power, power + 1, 2 * power - 1}) {
      values.push_back(around);
      values.push_back(-around);
    }
  }
  // A fixed seed keeps the random values the same on every run.
  std::mt19937_64 random(5);
  for (int bits = 1; bits <= 64; ++bits) {
    for (int i = 0; i < 50; ++i) {
      // The shift keeps the top `bits` of the 64 random bits, so each width from 1 to 64 gets 50
      // values. At 64 bits the cast can make them negative.
      values.push_back(static_cast<std::int64_t>(random() >> (64 - bits)));
    }
  }
  for (std::int64_t value : values) {
    char expected[24];
    // std::to_chars gives the expected plain decimal; the 24 bytes hold the 20 characters of
    // INT64_MIN.
    auto end = std::to_chars(expected, expected + sizeof expected, value).ptr;
    ASSERT_EQ(Show(NewJsonInteger(value)), std::string(expected, end));
  }
}

// The significant digits of a number text: its digits without the exponent, leading zeros and
// trailing zeros.
std::string Digits(const std::string& text) {
  std::string digits;
  // Only the part before an exponent letter is read; the sign and the point are skipped because
  // they are not digits.
  for (char c : text.substr(0, text.find_first_of("eE"))) {
    // Zeros before the first nonzero digit are dropped, so "0.00120" starts its digits at 1.
    if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits;
}

// Doubles are written as the general format with 15 significant digits would write them
// wherever that reads back as the same double, else with the fewest digits that do.
TEST(Writer, DoublesReadBackAsTheSameDouble) {
  std::mt19937_64 random(11);
  // Signed zero, the smallest and largest subnormal and the largest finite double sit beside
  // values close to the 15-digit limit.
  std::vector<double> values = {0.0,
                                -0.0,
                                1e15,
                                999999999999999.5,
                                1234567890123455.0,
                                0.1 + 0.2,
                                1e-5,
                                9.9999999999999995e-5,
                                123456.7890123456789,
                                5e-324,
                                2.2250738585072009e-308,
                                1.7976931348623157e308,
                                0.5,
                                2.5e-5,
                                1e14,
                                99999.99999999999};
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = random();
    double value;
    // Any 64-bit pattern becomes a double; NaN and infinity are skipped because they are not
    // checked here.
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value)) values.push_back(value);
    // Each round also adds a value with three decimals below 100000 and a wide integer times 1e-3.
    values.push_back(static_cast<double>(random() % 100000000) / 1000.0);
    values.push_back(static_cast<double>(static_cast<std::int64_t>(random())) * 1e-3);
  }
  for (double value : values) {
    const std::string text = Show(NewJsonDouble(value));
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    // The bits are compared and not the values, so -0.0 must come back with its sign.
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    // The library's own parser must read the text back to the same double too.
    ASSERT_EQ(Parse(text)->ToDouble(), value) << text;

    char fifteen[64];
    // The general format at precision 15 is the preferred form.
    auto end =
        std::to_chars(fifteen, fifteen + sizeof fifteen, value, std::chars_format::general, 15).ptr;
    double fifteenBack = 0;
    std::from_chars(fifteen, end, fifteenBack);
    // When those 15 digits read back as the same double, the writer's text must match them
    // character for character.
    if (fifteenBack == value) {
      ASSERT_EQ(text, std::string(fifteen, end)) << value;
    } else {
      char shortest[64];
      // Scientific format with no precision gives the shortest digits that read back. The writer's
      // significant digits must equal them and number more than 15, or the 15-digit form would
      // have served.
      auto shortestEnd =
          std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific)
              .ptr;
      const std::string digits = Digits(text);
      ASSERT_EQ(digits, Digits(std::string(shortest, shortestEnd))) << text;
      ASSERT_GT(digits.size(), 15u) << text;
    }
  }
  // 5e-324 keeps its 15-digit form although the shorter 5e-324 reads back as well. 0.1 + 0.2 needs
  // 17 digits because 0.3 is a different double.
  const struct {
    double value;
    const char* text;
  } known[] = {{1.7976931348623157e308, "1.7976931348623157e+308"},
               {0.1 + 0.2, "0.30000000000000004"},
               {0.1, "0.1"},
               {1e300, "1e+300"},
               {123456789012345680.0, "1.2345678901234568e+17"},
               {5e-324, "4.94065645841247e-324"}};
  for (const auto& k : known) EXPECT_EQ(Show(NewJsonDouble(k.value)), k.text);
}

// SetItem past the end fills the gap with empty slots. An empty value is written as null, both as
// an element and as a member. A method member is skipped, and a method alone writes nothing. A
// member linking back to its own object is left out.
TEST(Writer, EmptySlotsMethodsAndCycles) {
  IJsonValue array = NewJsonValue(jtArray);
  array->ToArray()->SetItem(1, NewJsonBoolean(true));
  array->ToArray()->SetItem(2, IJsonValue());
  EXPECT_EQ(Show(array), "[null,true,null]");

  IJsonValue object = Parse(R"({"a":1,"c":2})");
  object->ToMembers()->PutMember(u"b", NewJsonMethod(nullptr));
  object->ToMembers()->PutMember(u"d", IJsonValue());
  EXPECT_EQ(Show(object), R"({"d":null,"c":2,"a":1})");
  EXPECT_EQ(Show(NewJsonMethod(nullptr)), "");

  IJsonValue self = Parse(R"({"x":1})");
  self->ToMembers()->PutMember(u"me", self);
  EXPECT_EQ(Show(self), R"({"x":1})");
  self->Empty(true);
}

// A value held in several places is written at each; only a link back to a container still
// open is left out, whichever container it leads to and however deep it is. The containers
// the links lead back to are held by nothing else, as in a parsed tree.
TEST(Writer, OnlyLinksBackToOpenContainersAreLeftOut) {
  // Parsed, so that the containers are held only by the tree once the local handles below are
  // dropped.
  IJsonValue root = Parse(R"({"list":[{"x":1},2]})");
  IJsonValue shared = Parse(R"([7,{"s":true}])");
  root->ToMembers()->PutMember(u"p", shared);
  root->ToMembers()->PutMember(u"q", shared);
  IJsonValue list = root->ToMembers()->GetMember(u"list");
  IJsonValue inner = list->ToArray()->Item(0);
  // A chain of arrays below inner, deeper than the open containers searched as a list.
  IJsonValue chain = NewJsonValue(jtArray);
  inner->ToMembers()->PutMember(u"chain", chain);
  IJsonValue deep;
  IJsonValue last = chain;
  for (int i = 0; i < 40; ++i) {
    IJsonValue next = NewJsonValue(jtArray);
    last->ToArray()->Append(next);
    last = next;
    // deep keeps the array 36 levels below chain, a link target far from the innermost open
    // container.
    if (i == 35) deep = last;
  }
  last->ToArray()->Append(NewJsonInteger(0));
  // Both texts are taken before any link back exists and serve as the expected output for the
  // cyclic tree.
  const std::string compact = Show(root);
  const std::u16string indented = root->JsonText(true, true);
  ASSERT_EQ(compact.find(R"("p":[7,{"s":true}])") == std::string::npos, false) << compact;
  ASSERT_EQ(compact.find(R"("q":[7,{"s":true}])") == std::string::npos, false) << compact;

  // Each of these links leads to a container that is open when the link is reached: list from
  // inner, and chain, deep and root from the last array. shared links to itself.
  inner->ToMembers()->PutMember(u"back", list);
  last->ToArray()->Append(chain);
  last->ToArray()->Append(deep);
  last->ToArray()->Append(root);
  shared->ToArray()->Append(shared);
  // Dropping the local handles leaves the back-linked containers held only by the tree.
  list = inner = chain = deep = last = nullptr;
  EXPECT_EQ(Show(root), compact);
  EXPECT_EQ(root->JsonText(true, true), indented);
  // WrittenSize counts the same units that JsonText produces.
  EXPECT_EQ(root->WrittenSize(true, true), static_cast<std::int64_t>(indented.size()));
  root->Empty(true);
  shared->Empty(true);
}

// The same value is written to a string, counted, and streamed as one byte or two bytes per unit,
// and every result must agree.
TEST(Writer, SinksAgreeOnTheText) {
  IJsonValue value = Parse(R"({"t":"\u4e2d\u00e9","n":[1,2.5]})");
  std::u16string text = value->JsonText(true, false);
  EXPECT_EQ(value->WrittenSize(true, false), static_cast<std::int64_t>(text.size()));

  std::string escaped = R"({"t":"\u4e2d\u00e9","n":[1,2.5]})";
  rtl::TStringStream ascii;
  EXPECT_EQ(WriteToStream(*value, ascii, false, true), static_cast<std::int64_t>(escaped.size()));
  EXPECT_EQ(ascii.DataString(), escaped);

  rtl::TStringStream wide;
  std::int64_t size = WriteToStream(*value, wide, false, false);
  std::u16string compact = value->JsonText(false, false);
  // Without escaping each unit takes two bytes, low byte first, as the loop below checks; the
  // return value counts bytes, not units.
  ASSERT_EQ(size, static_cast<std::int64_t>(2 * compact.size()));
  for (std::size_t i = 0; i < compact.size(); ++i) {
    auto low = static_cast<unsigned char>(wide.DataString()[2 * i]);
    auto high = static_cast<unsigned char>(wide.DataString()[2 * i + 1]);
    EXPECT_EQ(static_cast<char16_t>(low | high << 8), compact[i]);
  }
}

// A stream that accepts a fixed number of bytes and then refuses.
class TShortStream : public rtl::TStringStream {
 public:
  explicit TShortStream(std::int64_t room) : room_(room) {}
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    // Once room_ reaches zero every write accepts nothing.
    std::int64_t accepted = std::min(count, room_);
    room_ -= accepted;
    return TStringStream::Write(buffer, accepted);
  }

 private:
  std::int64_t room_;
};

TEST(Writer, FailingStreamIsEmptiedAndReportsZero) {
  // 40000 units cannot fit in 100 bytes, so a write comes up short partway through.
  std::string big(40000, 'x');
  IJsonValue value = NewJsonString(U16(big));
  TShortStream stream(100);
  // A short write makes WriteToStream report 0 and leave the stream empty, not holding the first
  // 100 bytes.
  EXPECT_EQ(WriteToStream(*value, stream, false, true), 0);
  EXPECT_EQ(stream.Size(), 0);
}

std::string Receive(int socket) {
  char received[256];
  // One recv of up to 256 bytes, which is enough for the texts sent here; an error or a closed
  // peer gives an empty string.
  const int count = ::recv(socket, received, sizeof received, 0);
  return std::string(received, count > 0 ? static_cast<std::size_t>(count) : 0);
}

TEST(Writer, SocketSinkSendsTheBytes) {
  int pair[2];
  ASSERT_TRUE(test::ConnectedPair(pair));
  IJsonValue value = Parse(R"({"a":"x\u00e9\u4e2d\ud83d\ude00"})");
  std::string escaped = R"({"a":"x\u00e9\u4e2d\ud83d\ude00"})";
  EXPECT_EQ(WriteToSocket(*value, pair[0], false, true), static_cast<std::int64_t>(escaped.size()));
  EXPECT_EQ(Receive(pair[1]), escaped);
  // Unescaped text that is not ASCII travels as UTF-8 rather than cut to its low bytes.
  std::string utf8 = "{\"a\":\"x\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"}";
  // The 13 units become 18 bytes: é takes 2, 中 takes 3, and the pair D83D DE00 becomes one 4-byte
  // sequence. The return value counts the bytes.
  EXPECT_EQ(WriteToSocket(*value, pair[0], false, false), static_cast<std::int64_t>(utf8.size()));
  EXPECT_EQ(Receive(pair[1]), utf8);
  // Resetting the peer makes later sends fail, and the writer then reports 0.
  test::ResetSocket(pair[1]);
  EXPECT_EQ(WriteToSocket(*value, pair[0], false, true), 0);  // the peer is gone
  test::CloseSocket(pair[0]);
}

// A high surrogate at the end of a run is held for the next run, so a pair split across Append
// calls still becomes one 4-byte sequence. A high followed by another high, a high left at Flush,
// and a lone low each become the replacement bytes EF BF BD.
TEST(Writer, SocketSinkJoinsSurrogatePairsSplitBetweenRuns) {
  struct Case {
    const char* name;
    std::vector<std::u16string> runs;
    std::string bytes;
  };
  const Case cases[] = {
      {"pair split", {u"a\xD83D", u"\xDE00z"}, "a\xF0\x9F\x98\x80z"},
      {"high then high", {u"\xD83D", u"\xD83D", u"\xDE00"}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"high at the end", {u"x\xD83D"}, "x\xEF\xBF\xBD"},
      {"lone low", {u"\xDE00y"}, "\xEF\xBF\xBDy"},
  };
  for (const Case& c : cases) {
    int pair[2];
    ASSERT_TRUE(test::ConnectedPair(pair));
    {
      TJsonWriterSock sink(pair[0]);
      for (const std::u16string& run : c.runs) {
        // Append reports every unit of the run as taken, including a high surrogate it is still
        // holding.
        EXPECT_EQ(sink.Append(run.data(), static_cast<std::int64_t>(run.size())),
                  static_cast<std::int64_t>(run.size()))
            << c.name;
      }
      // Flush sends what is held, which for "high at the end" is the replacement for the lone
      // high.
      EXPECT_TRUE(sink.Flush()) << c.name;
    }
    EXPECT_EQ(Receive(pair[1]), c.bytes) << c.name;
    test::CloseSocket(pair[0]);
    test::CloseSocket(pair[1]);
  }
}

}  // namespace
}  // namespace lumora::json
