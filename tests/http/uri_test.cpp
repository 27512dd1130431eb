#include "http/uri.h"

#include <gtest/gtest.h>

namespace lumora::net {
namespace {

struct ParseCase {
  const char* url;
  const char* protocol;
  const char* username;
  const char* password;
  const char* host;
  const char* port;
  const char* directory;
  const char* resource;
  const char* query;
  const char* fragment;
};

// Names the case by its URL in test listings.
void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << c.url;
}

class UriParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(UriParseTest, SplitsIntoParts) {
  const ParseCase& c = GetParam();
  const TNetURI uri(c.url);
  EXPECT_EQ(uri.Protocol, c.protocol);
  EXPECT_EQ(uri.Username, c.username);
  EXPECT_EQ(uri.Password, c.password);
  EXPECT_EQ(uri.Host, c.host);
  EXPECT_EQ(uri.Port, c.port);
  EXPECT_EQ(uri.Directory, c.directory);
  EXPECT_EQ(uri.Resource, c.resource);
  EXPECT_EQ(uri.Query, c.query);
  EXPECT_EQ(uri.Fragment, c.fragment);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, UriParseTest,
    testing::Values(
        ParseCase{"http://srv", "http", "", "", "srv", "", "/", "", "", ""},
        ParseCase{"http://u:p@srv:8080/a/b/ver.php?ver=all#top", "http", "u", "p", "srv", "8080",
                  "/a/b/", "ver.php", "?ver=all", "top"},
        ParseCase{"http://u:p@srv/a/b.exe", "http", "u", "p", "srv", "", "/a/", "b.exe", "", ""},
        // The fragment is cut off before anything else.
        ParseCase{"ftp://@srv/x#frag?y", "ftp", "", "", "srv", "", "/", "x", "", "frag?y"},
        ParseCase{"http://srv/a/b/?q=1/2", "http", "", "", "srv", "", "/a/b/", "", "?q=1/2", ""},
        ParseCase{"http://srv/a.php#x?y=1", "http", "", "", "srv", "", "/", "a.php", "", "x?y=1"},
        ParseCase{"/p#frag?x=1", "", "", "", "", "", "/", "p", "", "frag?x=1"},
        ParseCase{"http://srv#f/g", "http", "", "", "srv", "", "/", "", "", "f/g"},
        // The last "@" ends the credentials; the host may end at the query.
        ParseCase{"http://u:p@ss@srv/x", "http", "u", "p@ss", "srv", "", "/", "x", "", ""},
        ParseCase{"http://srv?q", "http", "", "", "srv", "", "/", "", "?q", ""},
        ParseCase{"http://srv:81?q=/a", "http", "", "", "srv", "81", "/", "", "?q=/a", ""},
        ParseCase{"http://srv/dir/x=1", "http", "", "", "srv", "", "/dir/", "x", "=1", ""},
        ParseCase{"http://:pw@srv/", "http", "", "", "srv", "", "/", "", "", ""},
        ParseCase{"page.php?x=1", "", "", "", "", "", "", "page.php", "?x=1", ""},
        ParseCase{"page.php?x=1#f", "", "", "", "", "", "", "page.php", "?x=1", "f"},
        ParseCase{"a\\b\\c.txt", "", "", "", "", "", "a/b/", "c.txt", "", ""},
        ParseCase{"/Download/Client/setup.exe", "", "", "", "", "", "/Download/Client/",
                  "setup.exe", "", ""}));

TEST(UriTest, ParseReplacesEveryPart) {
  TNetURI uri("http://u:p@srv:81/a/b?q#f");
  uri.Parse("rel.txt");
  EXPECT_EQ(uri.FullText, "rel.txt");
  EXPECT_EQ(uri.Protocol + uri.Username + uri.Password + uri.Host + uri.Port + uri.Directory +
                uri.Query + uri.Fragment,
            "");
  EXPECT_EQ(uri.Resource, "rel.txt");
}

TEST(UriTest, ComposeGivesBackTheUrl) {
  struct Case {
    const char* url;
    const char* composed;
  } cases[] = {
      {"http://srv/dir/x=1", "http://srv/dir/x=1"},
      {"http://srv", "http://srv/"},
      {"http://srv/a.php#x?y=1", "http://srv/a.php#x?y=1"},
      {"http://u:p@ss@srv?q", "http://u:p@ss@srv/?q"},
      {"http://u:p@srv:80/a/b.exe", "http://u:p@srv:80/a/b.exe"},
      {"http://u@srv/", "http://u@srv/"},
  };
  for (const Case& c : cases) {
    const TNetURI uri(c.url);
    EXPECT_EQ(uri.Compose(TNetURIOption::IncludeCredentials | TNetURIOption::IncludeFragment),
              c.composed)
        << c.url;
  }
}

TEST(UriTest, AsTextDropsCredentialsAndFragmentButKeepsThemInFullText) {
  TNetURI uri("http://u:p@srv/a/b.exe#frag");
  EXPECT_EQ(uri.AsText(), "http://srv/a/b.exe");
  EXPECT_EQ(uri.FullText, "http://u:p@srv/a/b.exe#frag");
}

TEST(UriTest, ComposeRefusesMissingProtocolOrHostAndLeavesTheObjectAlone) {
  TNetURI relative("page.php?x=1");
  try {
    relative.AsText();
    FAIL() << "composed a relative URL";
  } catch (const ENetURIException& e) {
    EXPECT_STREQ(e.what(), "Protocol field is empty");
  }
  EXPECT_EQ(relative.FullText, "page.php?x=1");

  TNetURI noHost;
  noHost.Protocol = "http";
  try {
    noHost.Compose();
    FAIL() << "composed without a host";
  } catch (const ENetURIException& e) {
    EXPECT_STREQ(e.what(), "Host field is empty");
  }
}

TEST(UriTest, EncodeFormValue) {
  EXPECT_EQ(TNetURI::EncodeFormValue(""), "");
  EXPECT_EQ(TNetURI::EncodeFormValue("A-Z"), "A%2DZ");
  EXPECT_EQ(TNetURI::EncodeFormValue("a b&c=\xFC"), "a+b%26c%3D%FC");
  EXPECT_EQ(TNetURI::EncodeFormValue("09azAZ._~\x01\xE4\xB8\xAD"), "09azAZ%2E%5F%7E%01%E4%B8%AD");
}

TEST(UriTest, MergePath) {
  struct Case {
    const char* base;
    const char* relative;
    const char* merged;
  } cases[] = {
      {"/a/b/", "../d", "/a/d"},
      {"/a/b", "e", "/a/b/e"},
      {"/a/b/", "./d", "/a/b/./d"},
      {"/a/b/", "../../../x", "/x"},
      {"/a/b/", "", "/a/b/"},
      {"/a/", "/z/", "/z/"},
      {"/a//b/", "c//d/", "/a/b/c/d/"},
      {"/a/b/", "../", "/a/"},
      {"", "", ""},
      {"/", "", "/"},
      {"/Tavrel/", "ver.php", "/Tavrel/ver.php"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MergePath(c.base, c.relative), c.merged) << c.base << " + " << c.relative;
  }
}

}  // namespace
}  // namespace lumora::net
