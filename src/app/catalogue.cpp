/*
 * Builds the catalogue's addresses, fetches its replies and turns their JSON into version numbers,
 * integrity details and release notes. It also maps version numbers to labels, digits and setup
 * file names. FetchText makes a new client for each request and applies the time limits. It
 * installs the SSL handler from FollowRedirects, then the system proxy and any proxy login, and
 * decodes the body by the charset the reply declares. FetchLoggedText wraps FetchText with one log
 * line per request. The readers raise ECatalogueError for a reply of the wrong shape, but a
 * malformed integrity member only records a problem on its entry.
 */
#include "app/catalogue.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/proxy_login.h"
#include "app/text.h"
#include "http/http_client.h"
#include "http/system_proxy.h"
#include "json/array.h"
#include "json/parser.h"
#include "json/value.h"
#include "rtl/code_page.h"
#include "rtl/conversions.h"
#include "transport/ssl_io_handler.h"

#ifndef LUMORA_CATALOGUE_HOST
// Used only when the environment leaves LUMORA_CATALOGUE_HOST unset or empty; see CatalogueHost.
#define LUMORA_CATALOGUE_HOST "catalogue.lumora.invalid"
#endif

namespace lumora::app {

namespace {

// Deeper chains than this are not what an installer's host presents.
constexpr int kVerifyDepth = 10;

// Matches "charset=" in any case, keeps the text up to the next ";", trims it and strips one pair
// of quotes. For example, "text/html; Charset=\"UTF-8\"; x" gives "\"utf-8\"", then "utf-8", so
// the result is true. Without a charset the result is false, and the body is read as ANSI.
bool NamesUtf8(const std::string& contentType) {
  const std::string lower = rtl::LowerCase(contentType);
  const auto at = lower.find("charset=");
  if (at == std::string::npos) return false;
  // Skips the 8 characters of "charset=".
  std::string charset = lower.substr(at + 8);
  charset = charset.substr(0, charset.find(';'));
  charset = rtl::Trim(charset);
  // The size check keeps a lone quote from being stripped into an out-of-range substring.
  if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"') {
    charset = charset.substr(1, charset.size() - 2);
  }
  return charset == "utf-8" || charset == "utf8";
}

// The reply's array; what is not one raises, naming what the reply should have been.
json::TJsonArrayRef ReplyArray(const json::IJsonValue& root, const char* expected) {
  // A null root and a value that ToArray gives back as null raise the same error.
  json::TJsonArrayRef entries = root ? root->ToArray() : nullptr;
  if (entries == nullptr) throw ECatalogueError(std::string("服务器的回复不是") + expected);
  return entries;
}

std::u16string MemberText(const json::IJsonValue& entry, std::u16string_view name) {
  if (!entry || entry->Type() != json::jtObject) {
    throw ECatalogueError("服务器回复中的版本条目无效");
  }
  // Find gives a null value for an absent member, and that is reported by the member's name.
  json::IJsonValue member = entry->Find(name);
  if (!member) throw ECatalogueError("服务器回复中缺少 " + Narrow(name));
  // Values are taken as the ANSI code page holds them: what it cannot hold becomes "?".
  return rtl::AnsiToUtf16(rtl::Utf16ToAnsi(member->ToText()));
}

// A member's value as a string, or nullopt when the entry has no such member.
std::optional<std::string> OptionalMember(const json::IJsonValue& entry, std::u16string_view name) {
  // This does no object check, unlike MemberText. ReadVersionNumbers calls MemberText on the same
  // entry first, so the entry is already known to be an object here.
  json::IJsonValue member = entry->Find(name);
  if (!member) return std::nullopt;
  return Narrow(member->ToText());
}

// Reads one member into the entry's integrity with parse; a value it refuses becomes the problem.
template <class TValue, class TParse>
void ReadIntegrityMember(const json::IJsonValue& entry, std::u16string_view name, TParse parse,
                         const char* expected, TValue& value, std::string& problem) {
  const std::optional<std::string> text = OptionalMember(entry, name);
  // An absent member leaves its default value and records no problem. Once a problem is recorded,
  // later members are skipped, so the message names the first bad member in the order Ver_Size,
  // Ver_Sha256, Ver_Sign.
  if (!text || !problem.empty()) return;
  if (auto parsed = parse(*text)) {
    value = *parsed;
  } else {
    problem = " \"" + Narrow(name) + "\" 无效 (应为" + expected + ")";
  }
}

SetupIntegrity ReadSetupIntegrity(const json::IJsonValue& entry) {
  SetupIntegrity integrity;
  ReadIntegrityMember(entry, u"Ver_Size", ParseSetupSize,
                      "以十进制数字表示的文件字节数, 不超过安装程序的上限", integrity.size,
                      integrity.problem);
  ReadIntegrityMember(entry, u"Ver_Sha256", ParseSha256Hex, " 64 位十六进制数字", integrity.sha256,
                      integrity.problem);
  ReadIntegrityMember(entry, u"Ver_Sign", ParseSignature, " 64 字节签名的 Base64 形式",
                      integrity.signature, integrity.problem);
  // On any problem the integrity is rebuilt from -1, two empty values and the message, so values
  // read before the bad member are not kept.
  if (!integrity.problem.empty()) integrity = SetupIntegrity{-1, {}, {}, integrity.problem};
  return integrity;
}

}  // namespace

std::string CatalogueHost() {
  const char* host = std::getenv("LUMORA_CATALOGUE_HOST");
  // An empty variable counts as unset.
  return host != nullptr && *host != '\0' ? host : LUMORA_CATALOGUE_HOST;
}

std::string CatalogueEndpoint() {
  // This starts as plain http; FollowRedirects lets the host move the request to https.
  return "http://" + CatalogueHost() + "/Tavrel/ver.php";
}

std::string DownloadUrl(const std::string& fileName) {
  return "http://" + CatalogueHost() + "/Download/Client/" + fileName;
}

ETooManyRedirects::ETooManyRedirects()
    : std::runtime_error("服务器转向的次数过多 (超过 " + std::to_string(kMostRedirects) +
                         " 次), 已停止") {}

std::unique_ptr<net::TNetSSLIOHandlerSocket> FollowRedirects(net::TNetCustomHTTP& http,
                                                             const TimeLimits& limits) {
  auto ssl = std::make_unique<net::TNetSSLIOHandlerSocket>();
  net::TNetSSLOptions& options = ssl->SSLOptions();
  options.VerifyMode = {net::sslvrfPeer};
  options.VerifyDepth = kVerifyDepth;
  // Without it a server that stops inside the handshake would hold the window for ever.
  ssl->RetryTimeout = limits.ReadMs;
  http.SetIOHandler(ssl.get());
  http.HandleRedirects = true;
  http.AllowDowngrade = false;
  // The client's own limit would end the chain with the last redirect as if it were the reply.
  http.RedirectMaximum = kMostRedirects + 1;
  // The callback raises once the count passed in exceeds kMostRedirects. With RedirectMaximum one
  // higher, the client never stops the chain by itself first.
  http.OnRedirect = [](net::TNetBaseComponent*, std::string&, int& count, bool&,
                       net::TNetHTTPMethod&) {
    if (count > kMostRedirects) throw ETooManyRedirects();
  };
  // The client holds only the raw pointer set above. The caller must keep this handler alive until
  // its requests end.
  return ssl;
}

std::u16string FetchText(const std::string& url, const std::string& query, const TimeLimits& limits,
                         ProxyLogin* proxyLogin) {
  // Each call gets its own client, so settings from one request do not carry over to the next.
  auto http = std::make_unique<net::TNetHTTP>();
  http->Request().ContentType = "application/x-www-form-urlencoded";
  ApplyTimeLimits(*http, limits);
  // The handler is held in this local until the function returns, so it outlives GetText.
  const auto ssl = FollowRedirects(*http, limits);
  net::UseSystemProxy(*http, url);
  if (proxyLogin != nullptr) proxyLogin->Serve(*http);
  // GetText raises on failure, and FetchLoggedText relies on that to log the reason.
  const std::string body = http->GetText(url + "?" + query);
  if (NamesUtf8(http->Response().ContentType)) return rtl::Utf8ToUtf16(body);
  return rtl::AnsiToUtf16(body);
}

std::u16string FetchLoggedText(const std::string& url, const std::string& query,
                               const TimeLimits& limits, const InstallLog& log,
                               ProxyLogin* proxyLogin) {
  const auto started = std::chrono::steady_clock::now();
  const auto took = [&started] {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - started)
                                      .count());
  };
  const std::string asked = url + "?" + query;
  try {
    std::u16string text = FetchText(url, query, limits, proxyLogin);
    log.Write(rtl::Format("GET %s: %lld characters in %lld ms", asked.c_str(),
                          (long long)text.size(), took()));
    return text;
  } catch (const std::exception& error) {
    log.Write(rtl::Format("GET %s: failed in %lld ms: %s", asked.c_str(), took(), error.what()));
    throw;
  }
}

void ReadVersionNumbers(
    std::u16string_view reply,
    const std::function<void(const std::u16string&, const SetupIntegrity&)>& append) {
  const json::IJsonValue root = json::ParseText(reply);
  const json::TJsonArrayRef entries = ReplyArray(root, "版本列表");
  // Each entry is read and passed to append before the next one is parsed. A bad later entry
  // therefore raises only after the earlier ones were appended.
  for (std::int32_t i = 0; i < entries->Count(); ++i) {
    const json::IJsonValue entry = entries->Item(i);
    const std::u16string number = MemberText(entry, u"Ver_Number");
    append(number, ReadSetupIntegrity(entry));
  }
}

std::u16string ReadReleaseNotes(std::u16string_view reply) {
  const json::IJsonValue root = json::ParseText(reply);
  const json::TJsonArrayRef entries = ReplyArray(root, "版本说明");
  // Only the first entry is read; an empty array raises rather than returning empty notes.
  if (entries->Count() == 0) throw ECatalogueError("服务器没有这个版本的说明");
  return MemberText(entries->Item(0), u"Ver_Text");
}

std::u16string VersionLabel(std::u16string_view number) {
  // The dot goes before the 2nd character of a 3-character number, else before the 3rd; a
  // shorter number gets it at its end.
  const std::size_t dotAt = std::min<std::size_t>(number.size() == 3 ? 1 : 2, number.size());
  std::u16string label = u"v";
  // Example: for "12345" the dot goes at 2, giving "v12.345".
  label.append(number.substr(0, dotAt)).append(u".").append(number.substr(dotAt));
  return label;
}

std::u16string VersionDigits(std::u16string_view label) {
  std::u16string digits;
  for (char16_t c : label) {
    // Every "." and "v" is dropped wherever it appears, so "v12.345" gives "12345" again.
    if (c != u'.' && c != u'v') digits += c;
  }
  return digits;
}

bool IsSafeFileNamePart(std::u16string_view text) {
  for (char16_t c : text) {
    // Each UTF-16 unit is checked, so any non-ASCII character fails. Empty text passes.
    const bool safe = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
                      (c >= u'A' && c <= u'Z') || c == u'-' || c == u'_';
    if (!safe) return false;
  }
  return true;
}

std::string SetupFileName(std::u16string_view digits) {
  return "TavrelClient" + Narrow(digits) + ".exe";
}

}  // namespace lumora::app
