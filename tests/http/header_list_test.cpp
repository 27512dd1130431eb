#include "http/header_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumora::net {
namespace {

std::vector<std::string> LinesOf(const TNetHeaderList& list) {
  return list.Lines();
}

TEST(HeaderListTest, SetValueOfAddsReplacesAndRemoves) {
  TNetHeaderList list;
  list.SetValueOf("Host", "srv");
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"Host: srv"}));
  list.SetValueOf("Accept", "*/*");
  list.SetValueOf("HOST", "x");
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"HOST: x", "Accept: */*"}));
  list.SetValueOf("host", "");
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"Accept: */*"}));
  list.SetValueOf("Missing", "");
  EXPECT_EQ(list.Count(), 1);
}

TEST(HeaderListTest, SetValueOfTouchesOnlyTheFirstLineOfAName) {
  TNetHeaderList list;
  list.SetText("Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n");
  list.SetValueOf("set-cookie", "c=3");
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"set-cookie: c=3", "Set-Cookie: b=2"}));
}

TEST(HeaderListTest, ValuesUnfoldContinuationLines) {
  TNetHeaderList list;
  list.SetText("X-A: one\r\n  two\r\n\tthree \r\nX-B: four\r\n");
  EXPECT_EQ(list.ValueOf("x-a"), "one two three");
  EXPECT_EQ(list.ValueOf("X-B"), "four");
  list.UnfoldOnRead = false;
  EXPECT_EQ(list.ValueOf("x-a"), "one");
}

TEST(HeaderListTest, AnEmptyLineEndsAValue) {
  TNetHeaderList list;
  list.Add("X-A: one");
  list.Add("");
  list.Add(" two");
  EXPECT_EQ(list.ValueOf("X-A"), "one");
}

TEST(HeaderListTest, NamesAndLookups) {
  TNetHeaderList list;
  list.SetText("Content-Type:text/plain\r\nno colon here\r\nX-Empty:\r\n");
  EXPECT_EQ(list.NameAt(0), "CONTENT-TYPE");
  EXPECT_EQ(list.ValueAt(0), "text/plain");
  EXPECT_EQ(list.NameAt(1), "");
  EXPECT_EQ(list.FindName("no colon here"), -1);
  EXPECT_EQ(list.ValueOf("x-empty"), "");
  EXPECT_EQ(list.ValueAt(-1), "");
  EXPECT_EQ(list.ValueAt(3), "");
  list.MatchCase = true;
  EXPECT_EQ(list.NameAt(0), "Content-Type");
  EXPECT_EQ(list.FindName("content-type"), 0);
}

TEST(HeaderListTest, CollectValuesKeepsOrder) {
  TNetHeaderList list;
  list.SetText(
      "WWW-Authenticate: Basic realm=\"a\"\r\nServer: s\r\nwww-authenticate: Digest x\r\n");
  TNetHeaderList challenges;
  list.CollectValues("WWW-Authenticate", &challenges);
  EXPECT_EQ(LinesOf(challenges), (std::vector<std::string>{"Basic realm=\"a\"", "Digest x"}));
  list.CollectValues("WWW-Authenticate", nullptr);
}

TEST(HeaderListTest, TextRoundTripsWithAnyLineBreak) {
  TNetHeaderList list;
  list.SetText("A: 1\r\nB: 2\nC: 3\rD: 4");
  EXPECT_EQ(list.Text(), "A: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n");
}

std::string ThirtyWords() {
  std::string words;
  for (int i = 0; i < 30; ++i) {
    if (i > 0) words += ' ';
    words += "word" + std::string(i < 10 ? "0" : "") + std::to_string(i);
  }
  return words;
}

TEST(HeaderListTest, FoldsLongLinesAtBreakPoints) {
  TNetHeaderList list;
  list.SetValueOf("X-Long", ThirtyWords());
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[0].size(), 77u);
  EXPECT_EQ(list[1].size(), 77u);
  EXPECT_EQ(list[2].size(), 63u);
  EXPECT_EQ(list[0].substr(0, 14), "X-Long: word00");
  for (int i = 1; i < 3; ++i) EXPECT_EQ(list[i][0], ' ');
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list[i].substr(list[i].size() - 6, 4), "word");
  EXPECT_EQ(list.ValueOf("x-long"), ThirtyWords());

  // Writing again replaces the folded line and its continuations.
  list.SetValueOf("X-Long", "short");
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"X-Long: short"}));
}

TEST(HeaderListTest, NeverBreaksWithoutABreakPointOrInsideQuotes) {
  TNetHeaderList list;
  list.SetValueOf("X-Solid", std::string(200, 'a'));
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"X-Solid: " + std::string(200, 'a')}));

  list.Clear();
  const std::string quoted = "\"" + ThirtyWords() + ", x\"";
  list.SetValueOf("X-Quoted", quoted);
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"X-Quoted: " + quoted}));

  // A break point after the quoted stretch is used.
  list.Clear();
  list.SetValueOf("X-Mixed", quoted + " tail");
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"X-Mixed: " + quoted, " tail"}));
}

TEST(HeaderListTest, FoldingOffWritesOneLine) {
  TNetHeaderList list;
  list.FoldOnWrite = false;
  list.SetValueOf("X-Long", ThirtyWords());
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"X-Long: " + ThirtyWords()}));
}

}  // namespace
}  // namespace lumora::net
