/*
 * Reads and writes the tab-separated cookie file. ReadLines turns the whole text into checked
 * JarLine records before LoadCookieJar stores any, so one bad line adds nothing. CookieJarText
 * walks the collection's domain index under a read lock, writing one line per cookie whose domain
 * can be written. HostOnly maps to the include-subdomains flag, and expiries move between Unix
 * seconds in UTC and local internet-date text.
 */
#include "http/cookie_jar.h"

#include <algorithm>
#include <vector>

#include "http/internet_date.h"
#include "http/public_suffix.h"
#include "rtl/conversions.h"
#include "rtl/date_time.h"
#include "transport/net_exceptions.h"

namespace lumora::net {

namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";
constexpr int kFieldCount = 7;
// 31 December 9999 23:59:59 UTC; later expiries are cut to it.
constexpr int64_t kLastExpiry = 253402300799;

struct JarLine {
  std::string domain;
  bool include_subdomains = false;
  std::string path;
  bool secure = false;
  int64_t expiry = 0;
  std::string name;
  std::string value;
};

[[noreturn]] void RaiseLineError(int lineNumber, const std::string& problem) {
  throw ENetException(rtl::Format("Cookie file line %d: %s", lineNumber, problem.c_str()));
}

// Case is ignored, so true and False are accepted; RaiseLineError never returns, so no final
// return is needed.
bool ReadFlag(const std::string& field, int lineNumber, const char* what) {
  if (rtl::SameText(field, "TRUE")) return true;
  if (rtl::SameText(field, "FALSE")) return false;
  RaiseLineError(lineNumber, std::string(what) + " must be TRUE or FALSE, not \"" + field + "\"");
}

std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  // A line with six tabs gives seven fields; a trailing tab adds an empty last field.
  for (size_t tab = line.find('\t');; tab = line.find('\t')) {
    fields.emplace_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  return fields;
}

JarLine ReadLine(std::string_view line, int lineNumber) {
  const std::vector<std::string> fields = SplitFields(line);
  if (fields.size() != kFieldCount) {
    RaiseLineError(lineNumber, rtl::Format("expected %d tab-separated fields, found %zu",
                                           kFieldCount, fields.size()));
  }
  JarLine cookie;
  cookie.domain = fields[0];
  cookie.include_subdomains = ReadFlag(fields[1], lineNumber, "include-subdomains");
  cookie.path = fields[2];
  cookie.secure = ReadFlag(fields[3], lineNumber, "secure");
  const std::optional<int64_t> expiry = rtl::TryStrToInt64(fields[4]);
  // Besides a failed conversion, any character other than a digit is refused, so a signed value
  // such as +60 fails too.
  if (!expiry || *expiry < 0 || fields[4].find_first_not_of("0123456789") != std::string::npos) {
    RaiseLineError(lineNumber, "expiry must be seconds since 1970, not \"" + fields[4] + "\"");
  }
  cookie.expiry = std::min(*expiry, kLastExpiry);
  cookie.name = fields[5];
  cookie.value = fields[6];
  if (cookie.domain.empty()) RaiseLineError(lineNumber, "the domain is empty");
  return cookie;
}

std::vector<JarLine> ReadLines(std::string_view text) {
  std::vector<JarLine> cookies;
  int lineNumber = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before comments and blank lines are skipped, so the numbers in errors match the
    // file's own lines.
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A #HttpOnly_ line is read as a cookie with the prefix removed; other lines starting with #
    // are skipped, and so are empty lines.
    if (line.substr(0, kHttpOnlyPrefix.size()) == kHttpOnlyPrefix) {
      line.remove_prefix(kHttpOnlyPrefix.size());
    } else if (line.empty() || line[0] == '#') {
      continue;
    }
    cookies.push_back(ReadLine(line, lineNumber));
    // The probe lets the same check used for replies refuse the line when the domain, path, name
    // or value holds a control character or ";".
    TNetCookieRFC2109 probe;
    probe.Domain = cookies.back().domain;
    probe.Path = cookies.back().path;
    probe.Name = cookies.back().name;
    probe.Value = cookies.back().value;
    if (!IsHeaderSafeCookie(probe)) {
      RaiseLineError(lineNumber, "control characters or \";\" in the cookie");
    }
  }
  return cookies;
}

std::string Flag(bool value) {
  return value ? "TRUE" : "FALSE";
}

}  // namespace

void LoadCookieJar(TNetCookieManager& manager, std::string_view text) {
  TNetCookies& collection = manager.CookieCollection();
  for (const JarLine& line : ReadLines(text)) {
    TNetCookieRFC2109& cookie = collection.NewRfc2109Cookie();
    cookie.Domain = line.domain;
    // A domain cookie for a whole public suffix is kept for that one host only.
    cookie.HostOnly = !line.include_subdomains || IsPublicSuffix(line.domain);
    cookie.Path = line.path;
    cookie.Secure = line.secure;
    cookie.Name = line.name;
    cookie.Value = line.value;
    // An expiry of 0 leaves Expires empty, so the cookie lasts only as long as the program.
    if (line.expiry > 0) {
      cookie.AssignExpires(FormatInternetDate(rtl::UtcToLocal(rtl::UnixToDateTime(line.expiry))));
    }
    cookie.Kind = TNetCookieKind::Netscape;
    // If a cookie with the same domain and name is already stored, StoreCookie updates that one
    // and frees this one.
    collection.StoreCookie(cookie);
  }
}

std::string CookieJarText(TNetCookieManager& manager) {
  // Expired cookies are dropped first, so none of them is written.
  manager.PurgeExpired();
  std::string text =
      "# HTTP cookie file: domain, include-subdomains, path, secure, expiry, "
      "name, value\n";
  // The read lock is held until the text is built, so the index cannot change under the loops.
  TNetCookieIndexLock lock(manager.CookieCollection(), caRead);
  const TNetCookieIndex& index = lock.Index();
  for (int domain = 0; domain < index.Count(); ++domain) {
    const TNetDomainCookieList& names = *index[domain].Object;
    for (int i = 0; i < names.Count(); ++i) {
      const TNetCookieRFC2109& cookie = *names[i].Object;
      // A line for a domain starting with "#" would read back as a comment.
      if (cookie.Domain.empty() || cookie.Domain[0] == '#') continue;
      // Other programs mark a domain cookie by its leading dot; an address never takes one.
      const bool bare = cookie.HostOnly || IsAddressText(cookie.Domain) ||
                        (!cookie.Domain.empty() && cookie.Domain[0] == '.');
      // A domain cookie for example.com is written as .example.com with TRUE; a host-only one
      // stays example.com with FALSE.
      const std::string domainField = bare ? cookie.Domain : "." + cookie.Domain;
      // A set Expires never becomes 0, which would read back as a cookie for the run only: a date
      // at or before 1970 is written as 1.
      const int64_t expiry =
          cookie.Expires.empty()
              ? 0
              : std::max<int64_t>(
                    1, rtl::DateTimeToUnix(rtl::LocalToUtc(InternetDateToLocal(cookie.Expires))));
      text += domainField + "\t" + Flag(!cookie.HostOnly) + "\t" + cookie.Path + "\t" +
              Flag(cookie.Secure) + "\t" + rtl::IntToStr(expiry) + "\t" + cookie.Name + "\t" +
              cookie.Value + "\n";
    }
  }
  return text;
}

}  // namespace lumora::net
