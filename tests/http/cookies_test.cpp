// The cookie store: parsing reply headers, which hosts may set and receive a cookie, paths,
// secure cookies, expiry, replacement, and the cookie file.
#include "http/cookies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "date_test_support.h"
#include "http/cookie_jar.h"
#include "http/internet_date.h"
#include "rtl/date_time.h"

namespace lumora::net {
namespace {

using testing_support::ScopedTimeZone;

// Returns the Cookie header the manager builds for the URL. As the header tests show, a secure
// cookie goes out only when both this flag is set and the URL is https.
std::string Header(TNetCookieManager& manager, const std::string& url, bool secure = false) {
  return manager.BuildCookieHeader(TNetURI(url), secure);
}

// Offers each value in turn as a Set-Cookie from host, so a later value can replace an earlier one
// of the same name.
void Store(TNetCookieManager& manager, const std::string& host,
           const std::vector<std::string>& values) {
  for (const std::string& value : values) manager.AcceptSetCookie(value, host);
}

TEST(CookieParseTest, ReadsNameValueAndAttributes) {
  struct Case {
    std::string text;
    std::string name, value, path, domain, expires, comment, version;
    bool secure;
    TNetCookieKind kind;
  };
  // Each row is a Set-Cookie value and every field it must parse into. The last row shows that
  // text without "=" leaves even the name empty.
  const Case cases[] = {
      {"a=1", "a", "1", "", "", "", "", "", false, TNetCookieKind::Netscape},
      {"sid=x; path=/; domain=site.test", "sid", "x", "/", "site.test", "", "", "", false,
       TNetCookieKind::Netscape},
      {"id=1; Path=\"/a/\"; SECURE; Comment=hi; Version=1; Domain=.site.test", "id", "1", "/a/",
       ".site.test", "", "hi", "1", true, TNetCookieKind::Netscape},
      // The value keeps its "=" signs; the first of two equal attributes counts.
      {"t=a=b;path=/x;path=/y", "t", "a=b", "/x", "", "", "", "", false, TNetCookieKind::Netscape},
      // A received expiry keeps the RFC 2109 kind; its date is rewritten for reading.
      {"e=1; path=/; expires=Wen, 09-Jun-2021 10:18:14 GMT", "e", "1", "/", "",
       "Wed, 09 Jun 2021 10:18:14 GMT", "", "", false, TNetCookieKind::RFC2109},
      {"x=; path=/", "x", "", "/", "", "", "", "", false, TNetCookieKind::Netscape},
      {"flag", "", "", "", "", "", "", "", false, TNetCookieKind::Netscape},
  };
  // A fresh cookie for each row keeps fields from one text from leaking into the checks of the
  // next.
  for (const Case& c : cases) {
    TNetCookieRFC2109 cookie;
    cookie.ParseHeaderValue(c.text);
    EXPECT_EQ(cookie.Name, c.name) << c.text;
    EXPECT_EQ(cookie.Value, c.value) << c.text;
    EXPECT_EQ(cookie.Path, c.path) << c.text;
    EXPECT_EQ(cookie.Domain, c.domain) << c.text;
    EXPECT_EQ(cookie.Expires, c.expires) << c.text;
    EXPECT_EQ(cookie.Comment, c.comment) << c.text;
    EXPECT_EQ(cookie.CookieVersion, c.version) << c.text;
    EXPECT_EQ(cookie.Secure, c.secure) << c.text;
    EXPECT_EQ(cookie.Kind, c.kind) << c.text;
  }
}

// max-age is written out as an expiry and leaves the kind Netscape. The zones are a POSIX offset
// west of UTC, a named zone with an offset, and UTC itself.
TEST(CookieParseTest, MaxAgeBecomesAnExpiryInTheLocalZoneForm) {
  // West of UTC the offset carries a "-", which must survive the rewriting of the date.
  for (const char* zone : {"UTC-8", "XST5", "UTC"}) {
    // Changes TZ for this pass only; the destructor restores the old value, so later tests run in
    // the zone they started with.
    ScopedTimeZone scoped(zone);
    TNetCookieRFC2109 cookie;
    cookie.ParseHeaderValue("m=1; path=/; max-age=60");
    EXPECT_EQ(cookie.Kind, TNetCookieKind::Netscape) << zone;
    // Counted again from the written expiry, in whole seconds: the expiry drops the fraction of
    // the current second and the count drops what has passed since, so up to two seconds go.
    EXPECT_GE(cookie.MaxAge, 58) << zone;
    // The factor 86400 turns the difference, counted in days, into seconds. With max-age 60, the
    // result must land above 58 and at most 60.
    const double secondsLeft = (InternetDateToLocal(cookie.Expires) - rtl::Now()) * 86400;
    EXPECT_GT(secondsLeft, 58) << zone << " " << cookie.Expires;
    EXPECT_LE(secondsLeft, 60) << zone << " " << cookie.Expires;

    // Right after storing, the cookie must still be sent in each zone, which would fail if the
    // written expiry were read back as already past.
    TNetCookieManager manager;
    Store(manager, "site.test", {"m=1; path=/; max-age=3600"});
    EXPECT_EQ(Header(manager, "http://site.test/"), "m=1") << zone;
  }
  // A max-age that is not a number leaves MaxAge at -1 and writes no expiry.
  TNetCookieRFC2109 lasting;
  lasting.ParseHeaderValue("m=1; path=/; max-age=abc");
  EXPECT_EQ(lasting.MaxAge, -1);
  EXPECT_EQ(lasting.Expires, "");
}

// Each row stores one cookie from host, with a domain attribute when one is given. A count of one
// means the store took it. A leading-dot domain equal to the host itself is refused, as the
// site.test and localhost rows show, while the bare name is accepted.
TEST(CookieDomainTest, AHostMaySetCookiesForItselfAndItsParentsOnly) {
  struct Case {
    std::string host, domain;
    bool accepted;
  };
  const Case cases[] = {
      {"app.site.test", "", true},
      {"app.site.test", "site.test", true},
      {"app.site.test", ".site.test", true},
      {"app.site.test", "app.site.test", true},
      {"site.test", ".site.test", false},
      {"app.site.test", "other.test", false},
      // Names that merely end in the same text are not parents.
      {"notsite.test", "site.test", false},
      {"a.site.test", "ite.test", false},
      // Public suffixes, of one label or more.
      {"a.b.com", ".com", false},
      {"a.b.com", "com", false},
      {"b.com", ".com", false},
      {"www.example.co.uk", ".co.uk", false},
      {"www.example.co.uk", "co.uk", false},
      {"www.example.com.cn", ".com.cn", false},
      {"www.example.co.uk", ".example.co.uk", true},
      {"a.b.kawasaki.jp", "b.kawasaki.jp", false},         // every name below kawasaki.jp
      {"www.city.kawasaki.jp", "city.kawasaki.jp", true},  // but this one
      // Names compare without case.
      {"a.example.com", ".EXAMPLE.COM", true},
      {"A.Example.COM", "example.com", true},
      {"a.example.com", "A.EXAMPLE.COM", true},
      {"localhost", "", true},
      {"localhost", "localhost", true},
      {"localhost", ".localhost", false},
      // Addresses set cookies for themselves only.
      {"127.0.0.1", "", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", ".0.0.1", false},
      {"127.0.0.1", "0.0.1", false},
  };
  for (const Case& c : cases) {
    TNetCookieManager manager;
    std::string value = "a=1; path=/";
    // With no domain in the row the attribute is left out, and the cookie belongs to the sending
    // host alone.
    if (!c.domain.empty()) value += "; domain=" + c.domain;
    manager.AcceptSetCookie(value, c.host);
    // A fresh manager per row means the count is 1 or 0 for that row's cookie only.
    EXPECT_EQ(manager.CookieCollection().Count(), c.accepted ? 1 : 0)
        << c.host << " setting " << c.domain;
  }
}

// The host must equal the domain, ignoring a leading dot and case, or end with it right after a
// dot. An empty domain or a lone dot matches nothing, and an address matches only itself.
TEST(CookieDomainTest, MatchesHostsAtALabelBoundary) {
  struct Case {
    std::string domain, host;
    bool matches;
  };
  const Case cases[] = {
      {"site.test", "site.test", true},
      {".site.test", "site.test", true},
      {".site.test", "a.b.site.test", true},
      {"SITE.test", "app.site.TEST", true},
      {"site.test", "notsite.test", false},
      {"site.test", "site.test.attacker.example", false},
      {"127.0.0.1", "127.0.0.1", true},
      {".0.0.1", "127.0.0.1", false},
      {"0.0.1", "127.0.0.1", false},
      {"", "site.test", false},
      {".", "site.test", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CookieDomainMatches(c.domain, c.host), c.matches) << c.domain << " / " << c.host;
  }
}

// A cookie path covers the same path or one below it at a "/" boundary: /foo covers /foo/x but not
// /foobar, and /foo/ does not cover /foo. Case counts, and an empty cookie path covers nothing.
TEST(CookiePathTest, MatchesTheSamePathOrAFolderAboveIt) {
  struct Case {
    std::string cookie_path, request_path;
    bool matches;
  };
  const Case cases[] = {
      {"/", "/", true},           {"/", "/a/b", true},       {"/foo", "/foo", true},
      {"/foo", "/foo/x", true},   {"/foo/", "/foo/x", true}, {"/foo", "/foobar/x", false},
      {"/foo", "/foobar", false}, {"/foo/", "/foo", false},  {"/Foo", "/foo", false},
      {"", "/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CookiePathMatches(c.cookie_path, c.request_path), c.matches)
        << c.cookie_path << " / " << c.request_path;
  }
}

// With no usable path attribute, the cookie takes the request path up to its last "/", dropping
// that slash unless it is the root. So /a/b/page gives /a/b, /a/ gives /a and /page gives /. A
// path not starting with "/" counts as missing.
TEST(CookiePathTest, ACookieWithoutAPathHasTheFolderOfItsRequest) {
  struct Case {
    std::string request, set_cookie, path;
  };
  const Case cases[] = {
      {"http://site.test/a/b/page", "c=1", "/a/b"},
      {"http://site.test/a/", "c=1", "/a"},
      {"http://site.test/page", "c=1", "/"},
      {"http://site.test/a/b/page", "c=1; path=relative", "/a/b"},
      {"http://site.test/a/b/page", "c=1; path=/x", "/x"},
  };
  for (const Case& c : cases) {
    TNetCookieManager manager;
    // This overload takes the request URI, which supplies the default domain and path. The last
    // argument marks an encrypted reply.
    manager.AcceptSetCookie(c.set_cookie, TNetURI(c.request), false);
    // The stored domain is the URI's host, since no domain attribute was sent.
    const TNetCookieRFC2109* stored = manager.CookieCollection().Find("site.test", "c");
    ASSERT_NE(stored, nullptr) << c.request;
    EXPECT_EQ(stored->Path, c.path) << c.request << " " << c.set_cookie;
  }
}

// Anyone on the way can answer a request in clear.
TEST(CookieStoreTest, OnlyAnEncryptedReplySetsOrReplacesASecureCookie) {
  // A secure cookie from a clear reply is dropped. Once stored from an encrypted reply, neither a
  // clear Set-Cookie nor a clear Set-Cookie2 of the same name can replace it. An encrypted reply
  // may replace it with a plain cookie, which then goes over http too.
  const TNetURI page("https://site.test/");
  TNetCookieManager manager;
  manager.AcceptSetCookie("s=1; path=/; secure", page, false);
  EXPECT_EQ(manager.CookieCollection().Find("site.test", "s"), nullptr);
  manager.AcceptSetCookie("s=1; path=/; secure", page, true);
  manager.AcceptSetCookie("s=forged; path=/", page, false);
  manager.AcceptSetCookie2("s=forged; Version=1; path=/", page, false);
  EXPECT_EQ(Header(manager, "https://site.test/", true), "s=1");
  manager.AcceptSetCookie("s=2; path=/", page, true);
  EXPECT_EQ(Header(manager, "http://site.test/"), "s=2");
  manager.AcceptSetCookie("p=1; path=/", page, false);
  // p=1 leads because, among equal paths, the domain's cookies come from the last stored back, and
  // s=2 took the slot of s=1.
  EXPECT_EQ(Header(manager, "http://site.test/"), "p=1; s=2");
}

// One site, or many together, cannot make the store grow without bound: the oldest go.
TEST(CookieStoreTest, ADomainAndTheWholeStoreKeepTheirNewestCookies) {
  TNetCookieManager manager;
  TNetCookies& cookies = manager.CookieCollection();
  // kMaxPerDomain + 20 cookies for one domain push out the twenty oldest, c0 to c19, so c20 is the
  // oldest kept.
  for (int i = 0; i < TNetCookies::kMaxPerDomain + 20; ++i) {
    manager.AcceptSetCookie("c" + std::to_string(i) + "=1; path=/", "site.test");
  }
  EXPECT_EQ(cookies.Count(), TNetCookies::kMaxPerDomain);
  EXPECT_EQ(cookies.Find("site.test", "c19"), nullptr);
  EXPECT_NE(cookies.Find("site.test", "c20"), nullptr);
  // Replacing a stored cookie adds none.
  manager.AcceptSetCookie("c20=2; path=/", "site.test");
  EXPECT_EQ(cookies.Count(), TNetCookies::kMaxPerDomain);

  // (kMaxCookies / 100 + 5) * 100 cookies are offered, at least 401 more than the store holds. The
  // oldest go store-wide, so site.test's c20 is dropped while the last domain's c99 stays.
  const int domains = TNetCookies::kMaxCookies / 100 + 5;
  for (int domain = 0; domain < domains; ++domain) {
    for (int i = 0; i < 100; ++i) {
      manager.AcceptSetCookie("c" + std::to_string(i) + "=1; path=/",
                              "d" + std::to_string(domain) + ".test");
    }
  }
  EXPECT_EQ(cookies.Count(), TNetCookies::kMaxCookies);
  EXPECT_EQ(cookies.Find("site.test", "c20"), nullptr);
  EXPECT_NE(cookies.Find("d" + std::to_string(domains - 1) + ".test", "c99"), nullptr);

  std::string jar;
  // Twice kMaxCookies jar lines, each for its own host, are held to the same store-wide limit when
  // loaded.
  for (int i = 0; i < 2 * TNetCookies::kMaxCookies; ++i) {
    jar += "j" + std::to_string(i) + ".test\tFALSE\t/\tFALSE\t0\tn\t1\n";
  }
  TNetCookieManager loaded;
  LoadCookieJar(loaded, jar);
  EXPECT_EQ(loaded.CookieCollection().Count(), TNetCookies::kMaxCookies);
}

// Each test starts from the same stored cookies: a domain cookie, a host-only one, a secure one,
// one under /a/ and one with an empty value from app.site.test, plus a host-only cookie from an
// address.
class CookieHeaderTest : public testing::Test {
 protected:
  void SetUp() override {
    Store(manager_, "app.site.test",
          {"sid=x; path=/; domain=site.test", "own=1; path=/",
           "s=1; path=/; domain=site.test; secure", "deep=1; path=/a/; domain=site.test",
           "empty=; path=/; domain=site.test"});
    Store(manager_, "127.0.0.1", {"ip=1; path=/"});
  }

  TNetCookieManager manager_;
};

// Longer paths go first, so deep=1 leads under /a/. The stored empty= never appears, so a cookie
// with an empty value is not sent. An address matches only itself, so 10.127.0.0.1 gets nothing.
TEST_F(CookieHeaderTest, SendsCookiesOfTheHostLongestPathFirst) {
  struct Case {
    std::string url;
    bool secure;
    std::string header;
  };
  const Case cases[] = {
      {"http://app.site.test/", false, "sid=x; own=1"},
      {"http://app.site.test/a/b/page.php", false, "deep=1; sid=x; own=1"},
      {"http://app.site.test/A/", false, "sid=x; own=1"},  // paths compare with case
      // The host-only cookie stays with its host; the domain cookie reaches every subdomain.
      {"http://www.site.test/", false, "sid=x"},
      {"http://site.test/", false, "sid=x"},
      {"http://x.app.site.test/", false, "sid=x"},
      {"http://notsite.test/", false, ""},
      {"http://site.test.attacker.example/", false, ""},
      {"http://127.0.0.1/", false, "ip=1"},
      {"http://10.127.0.0.1/", false, ""},
      // Secure cookies only over an encrypted https request.
      {"https://app.site.test/", true, "s=1; sid=x; own=1"},
      {"https://app.site.test/", false, "sid=x; own=1"},
      {"http://app.site.test/", true, "sid=x; own=1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Header(manager_, c.url, c.secure), c.header) << c.url << " secure " << c.secure;
  }
}

// A domain cookie with the same name, domain and path, sent from a sibling host, takes the old
// one's place. The count is unchanged and sid keeps its position in the header.
TEST_F(CookieHeaderTest, ASecondValueReplacesTheStoredCookieInPlace) {
  const int stored = manager_.CookieCollection().Count();
  Store(manager_, "www.site.test", {"sid=y; path=/; domain=site.test"});
  EXPECT_EQ(manager_.CookieCollection().Count(), stored);
  EXPECT_EQ(Header(manager_, "http://app.site.test/"), "sid=y; own=1");
}

// The first cookie's expiry is already past. Storing keeps all three, and building a header purges
// the expired one, leaving two.
TEST(CookieExpiryTest, ExpiredCookiesAreDroppedAtTheNextPurge) {
  TNetCookieManager manager;
  Store(manager, "site.test",
        {"e=1; path=/; expires=Wen, 09-Jun-2021 10:18:14 GMT",
         "later=1; path=/; expires=Wed, "
         "09 Jun 2100 10:18:14 GMT",
         "session=1; path=/"});
  EXPECT_EQ(manager.CookieCollection().Count(), 3);
  // Equal paths go in the order collected: the domain's cookies from the last stored.
  EXPECT_EQ(Header(manager, "http://site.test/"), "session=1; later=1");
  EXPECT_EQ(manager.CookieCollection().Count(), 2);
}

// An empty value replaces sid in its own slot, index 0, even though the path differs, and takes
// the new path. max-age=0 then drops it from headers, and the purge drops it from the store. A
// later sid=z is stored again as the newest.
TEST(CookieExpiryTest, AnEmptyValueReplacesAndExpiresTheStoredCookie) {
  TNetCookieManager manager;
  Store(manager, "site.test", {"sid=x; path=/", "keep=1; path=/"});
  Store(manager, "site.test", {"sid=; path=/a/"});
  TNetCookieRFC2109& stored = manager.CookieCollection()[0];
  EXPECT_EQ(stored.Name, "sid");
  EXPECT_EQ(stored.Value, "");
  EXPECT_EQ(stored.Path, "/a/");
  Store(manager, "site.test", {"sid=; path=/; max-age=0"});
  EXPECT_EQ(Header(manager, "http://site.test/"), "keep=1");
  // A second header shows the purge leaves keep=1 untouched.
  EXPECT_EQ(Header(manager, "http://site.test/"), "keep=1");
  EXPECT_EQ(manager.CookieCollection().Count(), 1);
  Store(manager, "site.test", {"sid=z; path=/"});
  EXPECT_EQ(Header(manager, "http://site.test/"), "sid=z; keep=1");
}

// OnNewCookie is asked only about cookies that pass the text check, so the values holding byte
// 0x01 or 0x7F never reach it. Setting accept to false drops the cookie it was asked about.
TEST(CookieStoreTest, RefusesUnsafeTextAndWhatOnNewCookieRefuses) {
  TNetCookieManager manager;
  std::vector<std::string> offered;
  manager.OnNewCookie = [&](TNetCookieManager*, TNetCookieRFC2109* cookie, bool& accept) {
    offered.push_back(cookie->Name);
    accept = cookie->Name != "no";
  };
  Store(manager, "site.test",
        {"no=1; path=/", "yes=1; path=/", std::string("ctl=a\x01z; path=/"), "del=a\x7Fz; path=/"});
  EXPECT_EQ(offered, (std::vector<std::string>{"no", "yes"}));
  EXPECT_EQ(Header(manager, "http://site.test/"), "yes=1");
  EXPECT_EQ(manager.CookieCollection().Count(), 1);
}

// With no Port attribute or an empty quoted list, Ports is 80. A quoted list gives its numbers,
// with spaces allowed after commas. An unquoted value leaves Ports empty.
TEST(CookieStoreTest, SetCookie2ReadsPortsAndRefusesABadPortList) {
  struct Case {
    std::string text;
    std::vector<int32_t> ports;
  };
  const Case cases[] = {
      {"c=1; Version=1; Path=/", {80}},
      {"c=1; Port=\"\"", {80}},
      {"c=1; Port=\"8080\"", {8080}},
      {"c=1; Port=\"80,8080, 8443\"", {80, 8080, 8443}},
      {"c=1; Port=81", {}},  // unquoted: left as it was
  };
  for (const Case& c : cases) {
    TNetCookieRFC2965 cookie;
    cookie.ParseHeaderValue(c.text);
    EXPECT_EQ(cookie.Ports, c.ports) << c.text;
  }
  TNetCookieRFC2965 cookie;
  // Discard and CommentURL are read, and with no max-age or expires the kind stays Netscape.
  cookie.ParseHeaderValue("c=1; Discard; CommentURL=http://site.test/why");
  EXPECT_TRUE(cookie.Discard);
  EXPECT_EQ(cookie.CommentUrl, "http://site.test/why");
  EXPECT_EQ(cookie.Kind, TNetCookieKind::Netscape);
  // An out-of-range index throws ENetException with this message instead of writing.
  try {
    cookie.SetPort(3, 1);
    ADD_FAILURE() << "port index 3 accepted";
  } catch (const ENetException& e) {
    EXPECT_STREQ(e.what(), "Index out of range.");
  }

  // A cookie whose port list cannot be read is left out; the reply's others still count.
  TNetCookieManager manager;
  // Each bad list drops its cookie, so the store stays empty: a non-digit, hex, a sign, a number
  // over 65535, zero, or a trailing comma. A later valid Set-Cookie2 is still taken.
  for (const char* ports : {"80,x", "0x50", "$51", "65536", "0", "-80", "80,"}) {
    manager.AcceptSetCookie2(std::string("c=1; Path=/; Port=\"") + ports + "\"", "site.test");
  }
  EXPECT_EQ(manager.CookieCollection().Count(), 0);
  manager.AcceptSetCookie2("c2=2; Version=1; Path=/", "site.test");
  EXPECT_EQ(Header(manager, "http://site.test/"), "c2=2");
}

// The callback passed to the constructor runs once, on the empty store. OnDestroy runs once when
// the manager leaves scope, and it counts one of the two cookies stored, because the other had
// already expired.
TEST(CookieStoreTest, EventsAtCreationAndDestruction) {
  std::vector<std::string> events;
  {
    TNetCookieManager manager([&](TNetCookieManager*, TNetCookies* cookies) {
      events.push_back("create " + std::to_string(cookies->Count()));
    });
    manager.OnDestroy = [&](TNetCookieManager*, TNetCookies* cookies) {
      events.push_back("destroy " + std::to_string(cookies->Count()));
    };
    Store(manager, "site.test",
          {"a=1; path=/", "gone=1; path=/; expires=Wed, 09 Jun 2021 10:18:14 GMT"});
  }
  EXPECT_EQ(events, (std::vector<std::string>{"create 0", "destroy 1"}));
}

// After a first line, which the check skips, CookieJarText writes one tab-separated line per
// cookie. The fields are domain, TRUE for a domain cookie, path, secure, expiry in seconds with 0
// for none, name and value. The address cookie with an explicit domain is written as TRUE.
TEST(CookieJarTest, SavesAndLoadsTheTabSeparatedFile) {
  TNetCookieManager manager;
  Store(manager, "app.site.test",
        {"sid=x; path=/; domain=.site.test", "own=1; path=/a/; secure",
         "later=2; path=/; domain=.site.test; expires=Wed, 09 Jun 2100 10:18:14 GMT"});
  Store(manager, "127.0.0.1", {"ip=1; path=/; domain=127.0.0.1"});
  const std::string text = CookieJarText(manager);
  EXPECT_EQ(text.substr(text.find('\n') + 1),
            ".site.test\tTRUE\t/\tFALSE\t0\tsid\tx\n"
            ".site.test\tTRUE\t/\tFALSE\t4116219494\tlater\t2\n"
            "app.site.test\tFALSE\t/a/\tTRUE\t0\town\t1\n"
            "127.0.0.1\tTRUE\t/\tFALSE\t0\tip\t1\n");

  TNetCookieManager loaded;
  // Loading the text into a new manager must give the same headers for each URL and write back the
  // same text.
  LoadCookieJar(loaded, text);
  for (const char* url :
       {"http://www.site.test/", "https://app.site.test/a/", "http://127.0.0.1/"}) {
    EXPECT_EQ(Header(loaded, url, true), Header(manager, url, true)) << url;
  }
  EXPECT_EQ(CookieJarText(loaded), text);
}

// Comment and blank lines are skipped and CRLF endings accepted, but a #HttpOnly_ prefix marks a
// cookie line. A FALSE flag, in any case, keeps a cookie on its own host. .0.0.1 reaches no
// address, and an expiry already past is not sent.
TEST(CookieJarTest, ReadsLinesOfOtherProgramsAndKeepsHostOnlyLines) {
  TNetCookieManager manager;
  LoadCookieJar(manager,
                "# a comment\r\n"
                "\r\n"
                "#HttpOnly_site.test\tFALSE\t/\tFALSE\t0\thttponly\t1\r\n"
                ".0.0.1\tTRUE\t/\tFALSE\t0\tnotmine\t1\n"
                "com\tTRUE\t/\tFALSE\t0\ttld\t1\n"
                "old.test\tFALSE\t/\tFALSE\t1\told\t1\n"
                "site.test\tfalse\t/\tFALSE\t0\tempty\t");
  EXPECT_EQ(Header(manager, "http://site.test/"), "httponly=1");
  EXPECT_EQ(Header(manager, "http://www.site.test/"), "");
  EXPECT_EQ(Header(manager, "http://127.0.0.1/"), "");
  EXPECT_EQ(Header(manager, "http://www.com/"), "");  // a single label covers one host only
  EXPECT_EQ(Header(manager, "http://com/"), "tld=1");
  EXPECT_EQ(Header(manager, "http://old.test/"), "");
}

TEST(CookieJarTest, RefusesAMalformedFileWhole) {
  const std::string good = "ok.test\tTRUE\t/\tFALSE\t0\tok\t1\n";
  struct Case {
    std::string bad_line, message;
  };
  const Case cases[] = {
      {"a.test\tTRUE\t/\tFALSE\t0\tname", "expected 7 tab-separated fields, found 6"},
      {"a.test\tYES\t/\tFALSE\t0\tn\tv", "include-subdomains must be TRUE or FALSE, not \"YES\""},
      {"a.test\tTRUE\t/\tno\t0\tn\tv", "secure must be TRUE or FALSE, not \"no\""},
      {"a.test\tTRUE\t/\tFALSE\t-5\tn\tv", "expiry must be seconds since 1970, not \"-5\""},
      {"a.test\tTRUE\t/\tFALSE\t0x10\tn\tv", "expiry must be seconds since 1970, not \"0x10\""},
      {"\tTRUE\t/\tFALSE\t0\tn\tv", "the domain is empty"},
      {"a.test\tTRUE\t/\tFALSE\t0\tn\tv;x=1", "control characters or \";\" in the cookie"},
      {"a.test\tTRUE\t/\tFALSE\t0\tn\tv\rX-Injected: 1",
       "control characters or \";\" in the cookie"},
  };
  for (const Case& c : cases) {
    TNetCookieManager manager;
    try {
      LoadCookieJar(manager, good + c.bad_line + "\n" + good);
      ADD_FAILURE() << c.bad_line << " loaded";
    } catch (const ENetException& e) {
      EXPECT_EQ(e.what(), "Cookie file line 2: " + c.message) << c.bad_line;
    }
    EXPECT_EQ(manager.CookieCollection().Count(), 0) << c.bad_line;
  }
}

}  // namespace
}  // namespace lumora::net
