#include "http/public_suffix.h"

#include <string>
#include <unordered_set>

#include "rtl/conversions.h"
#include "rtl/stream.h"

namespace lumora::net {

namespace {

// Where Debian's publicsuffix package puts the list.
constexpr const char* kSystemListPath = "/usr/share/publicsuffix/public_suffix_list.dat";

// Second-level suffixes of the most used country domains, for systems without the list.
constexpr const char* kBuiltInRules[] = {
    "ac.uk",  "co.uk",  "gov.uk", "ltd.uk", "me.uk",  "net.uk", "org.uk", "plc.uk", "sch.uk",
    "com.cn", "net.cn", "org.cn", "gov.cn", "edu.cn", "com.au", "net.au", "org.au", "edu.au",
    "gov.au", "co.jp",  "ne.jp",  "or.jp",  "ac.jp",  "go.jp",  "co.nz",  "net.nz", "org.nz",
    "co.za",  "org.za", "co.in",  "net.in", "org.in", "co.kr",  "or.kr",  "com.br", "net.br",
    "org.br", "com.tw", "org.tw", "com.hk", "org.hk", "com.sg", "com.mx", "com.tr", "com.ar",
    "co.il",  "org.il", "com.my", "com.ph", "com.ua", "co.id",  "or.id",  "co.th",  "in.th",
    "com.vn", "com.pl", "net.pl", "org.pl", "com.ru", "co.at",  "or.at",  "com.es", "com.co",
};

// The rules of the list: plain suffixes, wildcards ("*.ck" kept as "ck": every name one label
// below it) and exceptions ("!www.ck" kept as "www.ck"), all in lower case.
struct Rules {
  std::unordered_set<std::string> plain;
  std::unordered_set<std::string> wildcard;
  std::unordered_set<std::string> exception;

  void Add(std::string_view rule) {
    if (rule.substr(0, 2) == "*.") {
      wildcard.insert(rtl::LowerCase(rule.substr(2)));
    } else if (rule.substr(0, 1) == "!") {
      exception.insert(rtl::LowerCase(rule.substr(1)));
    } else {
      plain.insert(rtl::LowerCase(rule));
    }
  }
};

// One rule a line, as its first word; "//" starts a comment line.
void ReadList(std::string_view text, Rules& rules) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = line.substr(0, line.find_first_of(" \t\r"));
    if (line.empty() || line.substr(0, 2) == "//") continue;
    rules.Add(line);
  }
}

Rules LoadRules() {
  Rules rules;
  try {
    rtl::TMemoryStream list;
    list.LoadFromFile(kSystemListPath);
    ReadList(list.View(), rules);
  } catch (const std::exception&) {
    // No list on this system: the built-in rules below stand in.
  }
  if (rules.plain.empty()) {
    for (const char* rule : kBuiltInRules) rules.Add(rule);
  }
  return rules;
}

const Rules& TheRules() {
  static const Rules kRules = LoadRules();
  return kRules;
}

}  // namespace

bool IsPublicSuffix(std::string_view domain) {
  if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  const size_t dot = domain.find('.');
  if (dot == std::string_view::npos) return true;
  const Rules& rules = TheRules();
  const std::string name = rtl::LowerCase(domain);
  if (rules.exception.count(name)) return false;
  return rules.plain.count(name) > 0 || rules.wildcard.count(name.substr(dot + 1)) > 0;
}

}  // namespace lumora::net
