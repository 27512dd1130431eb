#include "app/catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumora::app {
namespace {

TEST(CatalogueTest, VersionNumbersBecomeLabelsAndLabelsDigits) {
  struct Case {
    std::u16string number;
    std::u16string label;
  };
  const Case cases[] = {
      {u"101", u"v1.01"}, {u"1203", u"v12.03"}, {u"12345", u"v12.345"},
      {u"12", u"v12."},   {u"5", u"v5."},       {u"", u"v."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionLabel(c.number), c.label);
    EXPECT_EQ(VersionDigits(c.label), c.number);
  }
  EXPECT_EQ(VersionDigits(u"v1.0v1.V"), u"101V") << "only lower-case v and dots go";
}

TEST(CatalogueTest, OnlyPlainNamesMayBecomeFileNames) {
  for (std::u16string_view safe : {u"101", u"12a-rc_2", u""}) {
    EXPECT_TRUE(IsSafeFileNamePart(safe)) << std::string(safe.begin(), safe.end());
  }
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
      ReadVersionNumbers(c.reply, [&](const std::u16string& n) { numbers.push_back(n); });
    } catch (const ECatalogueError&) {
      failed = true;
    }
    EXPECT_EQ(numbers, c.numbers) << std::string(c.reply.begin(), c.reply.end());
    EXPECT_EQ(failed, c.fails) << std::string(c.reply.begin(), c.reply.end());
  }
}

TEST(CatalogueTest, ReleaseNotesComeFromTheFirstEntry) {
  EXPECT_EQ(ReadReleaseNotes(uR"([{"Ver_Text":"第一行\r\n第二行"},{"Ver_Text":"x"}])"),
            u"第一行\r\n第二行");
  EXPECT_EQ(ReadReleaseNotes(uR"([{"Ver_Text":"\u7248\u672c"}])"), u"版本");
  EXPECT_EQ(ReadReleaseNotes(uR"([{"Ver_Text":"a\ud800b"}])"), u"a?b")
      << "what the ANSI code page cannot hold shows as a question mark";
  for (std::u16string_view bad : {u"[]", u"[{}]", u"[[]]", u"", u"not json"}) {
    EXPECT_THROW(ReadReleaseNotes(bad), ECatalogueError) << std::string(bad.begin(), bad.end());
  }
}

}  // namespace
}  // namespace lumora::app
