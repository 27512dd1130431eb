/*
 * Checks the catalogue helpers: turning version digits into labels and back, which strings may
 * become part of a file name, and reading the catalogue's JSON replies for version numbers, setup
 * program members and release notes. Each table row pairs an input with its expected result, and
 * malformed replies are expected to throw ECatalogueError.
 */
#include "app/catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lumora::app {
namespace {

TEST(CatalogueTest, VersionNumbersBecomeLabelsAndLabelsDigits) {
  struct Case {
    std::u16string number;
    std::u16string label;
  };
  // The cases fix where the dot goes: before the last two digits for three or four digits, after
  // the first two for five, and at the end for two or fewer; every label also turns back into its
  // digits.
  const Case cases[] = {
      {u"101", u"v1.01"}, {u"1203", u"v12.03"}, {u"12345", u"v12.345"},
      {u"12", u"v12."},   {u"5", u"v5."},       {u"", u"v."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionLabel(c.number), c.label);
    EXPECT_EQ(VersionDigits(c.label), c.number);
  }
  // Only 'v' and '.' are removed, so "v1.0v1.V" keeps its capital V and gives "101V".
  EXPECT_EQ(VersionDigits(u"v1.0v1.V"), u"101V") << "only lower-case v and dots go";
}

TEST(CatalogueTest, OnlyPlainNamesMayBecomeFileNames) {
  for (std::u16string_view safe : {u"101", u"12a-rc_2", u""}) {
    EXPECT_TRUE(IsSafeFileNamePart(safe)) << std::string(safe.begin(), safe.end());
  }
  // The refused cases cover path separators, a drive colon, a space, a dot, non-ASCII letters and
  // a wildcard; the empty string is accepted.
  for (std::u16string_view unsafe :
       {u"1/../../x", u"..\\x", u"c:101", u"1 0", u"10.1", u"版本", u"a*b"}) {
    EXPECT_FALSE(IsSafeFileNamePart(unsafe));
  }
  EXPECT_EQ(SetupFileName(u"101"), "TavrelClient101.exe");
}

TEST(CatalogueTest, ReadsVersionNumbersUntilTheFirstBadEntry) {
  struct Case {
    std::u16string reply;
    std::vector<std::u16string> numbers;
    bool fails;
  };
  // Reading stops at the first entry that is not an object with Ver_Number and throws, but only
  // after the numbers before it were passed on. A numeric Ver_Number is taken as its text, and
  // text after the closing bracket is ignored.
  const Case cases[] = {
      {uR"([{"Ver_Number":"101"},{"Ver_Number":"1203","Other":1}])", {u"101", u"1203"}, false},
      {uR"([{"Ver_Number":101}])", {u"101"}, false},
      {u"[]", {}, false},
      {uR"([{"Ver_Number":"101"}] trailing text)", {u"101"}, false},
      {uR"([{"Ver_Number":"101"},{"Nothing":1},{"Ver_Number":"102"}])", {u"101"}, true},
      {uR"([{"Ver_Number":"101"},7])", {u"101"}, true},
      {u"<html><body>Server error</body></html>", {}, true},
      {uR"({"Ver_Number":"101"})", {}, true},
      {u"", {}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::u16string> numbers;
    bool failed = false;
    try {
      // The callback is given each number as it is read, so numbers holds those read before a
      // throw as well.
      ReadVersionNumbers(
          c.reply, [&](const std::u16string& n, const SetupIntegrity&) { numbers.push_back(n); });
    } catch (const ECatalogueError&) {
      failed = true;
    }
    EXPECT_EQ(numbers, c.numbers) << std::string(c.reply.begin(), c.reply.end());
    EXPECT_EQ(failed, c.fails) << std::string(c.reply.begin(), c.reply.end());
  }
}

// The members about the setup program are taken whole or not at all: a malformed one leaves the
// entry with a problem and nothing of the others, and the entries after it are still read.
TEST(CatalogueTest, ReadsTheSetupProgramMembersOfEachEntry) {
  struct Case {
    const char* name;
    std::u16string entry;
    std::int64_t size;
    bool hasHash;
    bool hasSignature;
    std::string problem;
  };
  // A well-formed signature value: the test expects it to yield 64 bytes, and dropping its first
  // four characters makes it malformed.
  const std::u16string sign =
      u"AM6Z3OLytLY7n2WFUzRaA21crYnEdJ/nCJWFC5ZUS5BcT5UiBk40ilPiheunekrqIYdw2sifzrdP2umEZNTHMA==";
  // The size limit lies between 2147483648 (accepted) and 2147483649 (refused). A hash is 64 hex
  // digits, giving 32 bytes, and may be upper- or lower-case. A bad size also discards a valid
  // hash in the same entry.
  const Case cases[] = {
      {"none", u"{}", -1, false, false, ""},
      {"all three",
       uR"({"Ver_Size":"120000","Ver_Sha256":")" + std::u16string(64, u'A') + uR"(","Ver_Sign":")" +
           sign + u"\"}",
       120000, true, true, ""},
      {"size as a number", uR"({"Ver_Size":2147483648})", 2147483648, false, false, ""},
      {"size over the limit",
       uR"({"Ver_Size":"2147483649","Ver_Sha256":")" + std::u16string(64, u'a') + u"\"}", -1, false,
       false, "Ver_Size"},
      {"size with a sign", uR"({"Ver_Size":"+5"})", -1, false, false, "Ver_Size"},
      {"size with a fraction", uR"({"Ver_Size":1200.5})", -1, false, false, "Ver_Size"},
      {"hash too short", uR"({"Ver_Size":"5","Ver_Sha256":")" + std::u16string(63, u'a') + u"\"}",
       -1, false, false, "Ver_Sha256"},
      {"hash not hex", uR"({"Ver_Sha256":")" + std::u16string(63, u'a') + u"g\"}", -1, false, false,
       "Ver_Sha256"},
      {"signature cut", uR"({"Ver_Sign":")" + sign.substr(4) + u"\"}", -1, false, false,
       "Ver_Sign"},
      {"signature null", uR"({"Ver_Sign":null})", -1, false, false, "Ver_Sign"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SetupIntegrity> read;
    // substr(1) drops the case's opening brace, so its members join Ver_Number 101 in the first
    // entry; the entry for 102 that follows shows that reading goes on after a problem.
    ReadVersionNumbers(
        u"[{\"Ver_Number\":\"101\"," + c.entry.substr(1) + uR"(,{"Ver_Number":"102"}])",
        [&](const std::u16string&, const SetupIntegrity& integrity) { read.push_back(integrity); });
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].size, c.size);
    EXPECT_EQ(read[0].sha256.size(), c.hasHash ? 32u : 0u);
    EXPECT_EQ(read[0].signature.size(), c.hasSignature ? 64u : 0u);
    if (c.problem.empty()) {
      EXPECT_EQ(read[0].problem, "");
    } else {
      // The problem text is searched for the member name in quotes, followed by the reader's fixed
      // wording.
      EXPECT_NE(read[0].problem.find("\"" + c.problem + "\" 无效"), std::string::npos)
          << read[0].problem;
    }
    EXPECT_EQ(read[1].problem, "");
  }
}

TEST(CatalogueTest, ReleaseNotesComeFromTheFirstEntry) {
  EXPECT_EQ(ReadReleaseNotes(uR"([{"Ver_Text":"第一行\r\n第二行"},{"Ver_Text":"x"}])"),
            u"第一行\r\n第二行");
  EXPECT_EQ(ReadReleaseNotes(uR"([{"Ver_Text":"\u7248\u672c"}])"), u"版本");
  // The lone surrogate cannot be represented, so it comes back as '?'.
  EXPECT_EQ(ReadReleaseNotes(uR"([{"Ver_Text":"a\ud800b"}])"), u"a?b")
      << "what the ANSI code page cannot hold shows as a question mark";
  // Refused: an empty array, an entry without Ver_Text, an entry that is not an object, an empty
  // reply and text that is not JSON.
  for (std::u16string_view bad : {u"[]", u"[{}]", u"[[]]", u"", u"not json"}) {
    EXPECT_THROW(ReadReleaseNotes(bad), ECatalogueError) << std::string(bad.begin(), bad.end());
  }
}

}  // namespace
}  // namespace lumora::app
