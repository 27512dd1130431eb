#include "http/cookies.h"

#include <algorithm>
#include <cmath>

#include "http/internet_date.h"
#include "http/public_suffix.h"
#include "rtl/conversions.h"
#include "rtl/convert_error.h"
#include "rtl/date_time.h"
#include "transport/net_exceptions.h"

namespace lumora::net {

namespace {

// Appends "; name=value" (no "; " at the start); nothing for an empty value.
void AppendAttribute(std::string& text, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  if (!text.empty()) text += "; ";
  text.append(name).append("=").append(value);
}

void AppendFlag(std::string& text, std::string_view flag) {
  if (!text.empty()) text += "; ";
  text += flag;
}

// The items of a header value: the ";"-separated parts, trimmed. Text without any ";" is one
// item per line, untrimmed.
rtl::TStringList SplitItems(const std::string& text) {
  rtl::TStringList items;
  std::string_view rest = text;
  for (size_t semicolon = rest.find(';'); semicolon != std::string_view::npos;
       semicolon = rest.find(';')) {
    items.Add(rtl::Trim(rest.substr(0, semicolon)));
    rest.remove_prefix(semicolon + 1);
  }
  if (items.Empty()) {
    items.SetText(text);
  } else if (!rest.empty()) {
    items.Add(rtl::Trim(rest));
  }
  return items;
}

// Plain decimal digits with an optional sign, within 32 bits.
std::optional<int32_t> DecimalInt32(std::string_view text) {
  const std::string_view digits =
      !text.empty() && (text[0] == '-' || text[0] == '+') ? text.substr(1) : text;
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return rtl::TryStrToInt(text);
}

// Compared without case, as host names are.
bool EndsWithText(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         rtl::SameText(text.substr(text.size() - suffix.size()), suffix);
}

// Not an address, and containing a "." that is not its first character.
bool IsHostNameText(std::string_view text) {
  return !IsAddressText(text) && !text.empty() && text[0] != '.' &&
         text.find('.') != std::string_view::npos;
}

// From the first "." to the end; the whole text when it has none.
std::string_view DomainPart(std::string_view text) {
  const size_t dot = text.find('.');
  return dot == std::string_view::npos ? text : text.substr(dot);
}

// The last `length` characters; the whole text when it is shorter.
std::string_view RightPart(std::string_view text, size_t length) {
  return text.size() <= length ? text : text.substr(text.size() - length);
}

std::string_view WithoutLeadingDot(std::string_view domain) {
  return !domain.empty() && domain[0] == '.' ? domain.substr(1) : domain;
}

int CompareText(std::string_view a, std::string_view b) {
  const std::string upperA = rtl::UpperCase(a);
  const std::string upperB = rtl::UpperCase(b);
  return upperA.compare(upperB);
}

// Control characters and ";" would break the header a cookie is sent in.
bool IsHeaderSafe(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || byte == ';';
  });
}

// The path a cookie gets when its reply names none, or one that is not absolute: the folder
// of the request ("/a/b/" for "/a/b/c" gives "/a/b"), "/" at the top.
std::string DefaultCookiePath(const std::string& directory) {
  const size_t lastSlash = directory.find_last_of('/');
  if (lastSlash == std::string::npos || lastSlash == 0) return "/";
  return directory.substr(0, lastSlash);
}

// A Port list item: decimal digits making a port number.
int32_t PortNumber(std::string_view item) {
  const std::optional<int64_t> port = rtl::TryDecimalDigits(item);
  if (!port || *port < 1 || *port > 65535) {
    throw ENetException("Invalid port \"" + std::string(item) + "\" in a cookie's Port list");
  }
  return int32_t(*port);
}

// An RFC 850 date ("Wed, 09-Jun-2021 ...") read with blanks between its date fields. Only the
// date is rewritten: a "-" after the time belongs to a zone offset such as "-0500".
std::string RewriteExpires(std::string text) {
  const size_t timeStart = text.find(':');
  std::replace(text.begin(), timeStart == std::string::npos ? text.end() : text.begin() + timeStart,
               '-', ' ');
  for (size_t at = text.find("Wen"); at != std::string::npos; at = text.find("Wen", at + 3)) {
    text.replace(at, 3, "Wed");
  }
  return text;
}

}  // namespace

bool IsAddressText(std::string_view text) {
  std::string_view rest = text;
  for (int field = 0; field < 4; ++field) {
    if (field > 0) {
      const size_t dot = rest.find('.');
      if (dot == std::string_view::npos) return false;
      rest.remove_prefix(dot + 1);
    }
    const std::string number = rtl::Trim(rest.substr(0, rest.find('.')));
    const std::optional<int32_t> value = DecimalInt32(number);
    if (!value || *value < 0 || *value > 255 || number[0] == '-' || number[0] == '+') return false;
  }
  return true;
}

bool IsHeaderSafeCookie(const TNetNetscapeCookie& cookie) {
  return IsHeaderSafe(cookie.Name) && IsHeaderSafe(cookie.Value) && IsHeaderSafe(cookie.Path) &&
         IsHeaderSafe(cookie.Domain);
}

bool CookiePathMatches(std::string_view cookiePath, std::string_view requestPath) {
  if (cookiePath.empty() || requestPath.substr(0, cookiePath.size()) != cookiePath) {
    return false;
  }
  return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
         requestPath[cookiePath.size()] == '/';
}

bool CookieDomainMatches(std::string_view domain, std::string_view host) {
  if (IsAddressText(host)) return domain == host;
  const std::string_view bare = WithoutLeadingDot(domain);
  if (bare.empty()) return false;
  if (rtl::SameText(host, bare)) return true;
  return host.size() > bare.size() && host[host.size() - bare.size() - 1] == '.' &&
         rtl::SameText(RightPart(host, bare.size()), bare);
}

// ---- cookies ------------------------------------------------------------------------------

std::string TNetNetscapeCookie::ServerText() const {
  std::string text;
  AppendAttribute(text, Name, Value);
  AppendAttribute(text, "path", Path);
  if (Kind == TNetCookieKind::Netscape) AppendAttribute(text, "expires", Expires);
  AppendAttribute(text, "domain", Domain);
  if (Secure) AppendFlag(text, "secure");
  return text;
}

void TNetNetscapeCookie::AssignExpires(const std::string& text) {
  Expires = text;
}

std::string TNetNetscapeCookie::ClientText() const {
  return Name + "=" + Value;
}

void TNetNetscapeCookie::ApplyAttributes(const rtl::TStringList& attributes) {
  Path = attributes.Values("PATH");
  if (!Path.empty() && Path.front() == '"') Path.erase(0, 1);
  if (!Path.empty() && Path.back() == '"') Path.pop_back();
  AssignExpires(attributes.Values("EXPIRES"));
  Domain = attributes.Values("DOMAIN");
  Secure = attributes.IndexOf("SECURE") >= 0;
}

bool TNetNetscapeCookie::DomainAccepts(const std::string& host) const {
  if (IsAddressText(host)) return Domain == host;
  // A domain other than the host itself must not span a whole public suffix ("com",
  // "co.uk"): the cookie would go to every site registered under it.
  if (!rtl::SameText(Domain, host) && IsPublicSuffix(Domain)) return false;
  if (IsHostNameText(host)) {
    if (IsHostNameText(Domain)) {
      // The host itself or one of its parents, never merely a name ending in the same text.
      return rtl::SameText(host, Domain) || EndsWithText(host, "." + Domain);
    }
    return rtl::SameText(Domain, RightPart(DomainPart(host), Domain.size()));
  }
  return rtl::SameText(Domain, DomainPart(host));
}

void TNetNetscapeCookie::Assign(const TNetNetscapeCookie& source) {
  if (dynamic_cast<const TNetCookieRFC2109*>(&source) == nullptr) return;
  // The server text leaves out an empty value, and with it the name: its first attribute would
  // be read as the name (so "sid=; path=/" would rename the cookie to "path" and lose its path).
  std::string text = source.ServerText();
  if (source.Value.empty()) text = source.Name + "=" + (text.empty() ? "" : "; " + text);
  ParseHeaderValue(text);
  Kind = source.Kind;
  HostOnly = source.HostOnly;
}

void TNetNetscapeCookie::ParseHeaderValue(const std::string& text) {
  if (text == RawText) return;
  RawText = text;
  rtl::TStringList items = SplitItems(text);

  const std::string first = items.Empty() ? std::string() : items[0];
  const size_t equals = first.find('=');
  Name = equals == std::string::npos ? std::string() : first.substr(0, equals);
  Value = items.Values(Name);
  if (!items.Empty()) items.Delete(0);

  for (int i = 0; i < items.Count(); ++i) {
    const std::string name = items.Names(i);
    if (items[i].find('=') != std::string::npos) {
      items[i] = rtl::UpperCase(name) + "=" + items.Values(name);
    } else {
      items[i] = rtl::UpperCase(items[i]);
    }
  }
  ApplyAttributes(items);
}

std::string TNetCookieRFC2109::ServerText() const {
  std::string text = TNetNetscapeCookie::ServerText();
  if (MaxAge >= 0 && Expires.empty()) AppendAttribute(text, "max-age", rtl::IntToStr(MaxAge));
  AppendAttribute(text, "comment", Comment);
  AppendAttribute(text, "version", CookieVersion);
  return text;
}

void TNetCookieRFC2109::AssignExpires(const std::string& text) {
  const std::string rewritten = text.empty() ? text : RewriteExpires(text);
  const double seconds = (InternetDateToLocal(rewritten) - rtl::Now()) * rtl::kSecondsPerDay;
  if (std::isfinite(seconds) && std::fabs(seconds) < 9e18) MaxAge = int64_t(seconds);
  Expires = rewritten;
}

void TNetCookieRFC2109::ApplyAttributes(const rtl::TStringList& attributes) {
  TNetNetscapeCookie::ApplyAttributes(attributes);
  MaxAge = DecimalInt32(attributes.Values("MAX-AGE")).value_or(-1);
  CookieVersion = attributes.Values("VERSION");
  Comment = attributes.Values("COMMENT");
  if (Expires.empty()) {
    Kind = TNetCookieKind::Netscape;
    if (MaxAge >= 0)
      AssignExpires(FormatInternetDate(rtl::Now() + double(MaxAge) / rtl::kSecondsPerDay));
  }
}

void TNetCookieRFC2965::ApplyAttributes(const rtl::TStringList& attributes) {
  TNetCookieRFC2109::ApplyAttributes(attributes);
  CommentUrl = attributes.Values("CommentURL");
  Discard = attributes.IndexOf("DISCARD") >= 0;
  const std::string port = attributes.Values("Port");
  if (port.empty()) {
    SetPort(0, 80);
    return;
  }
  if (port.size() < 2 || port.front() != '"' || port.back() != '"') return;
  std::string_view list = std::string_view(port).substr(1, port.size() - 2);
  if (list.empty()) {
    SetPort(0, 80);
    return;
  }
  for (int index = 0;; ++index) {
    const size_t comma = list.find(',');
    SetPort(index, PortNumber(rtl::Trim(list.substr(0, comma))));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

void TNetCookieRFC2965::SetPort(int index, int32_t port) {
  if (index < 0 || size_t(index) > Ports.size()) throw ENetException("Index out of range.");
  if (size_t(index) == Ports.size()) Ports.push_back(port);
  Ports[size_t(index)] = port;
}

// ---- keyed list ---------------------------------------------------------------------------

template <class TObject>
int TNetCookieList<TObject>::IndexOf(std::string_view key) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (rtl::SameText(entries_[i].Key, key)) return int(i);
  }
  return -1;
}

template <class TObject>
int TNetCookieList<TObject>::Add(std::string key, TObject object) {
  size_t at = entries_.size();
  if (sorted_) {
    at = size_t(
        std::partition_point(entries_.begin(), entries_.end(),
                             [&](const Entry& entry) { return CompareText(entry.Key, key) < 0; }) -
        entries_.begin());
  }
  entries_.insert(entries_.begin() + ptrdiff_t(at), Entry{std::move(key), std::move(object)});
  return int(at);
}

template class TNetCookieList<TNetCookieRFC2109*>;
template class TNetCookieList<std::unique_ptr<TNetDomainCookieList>>;

// ---- lock ---------------------------------------------------------------------------------

void TNetReadWriteLock::BeginRead() {
  if (!HeldForWriting()) mutex_.lock_shared();
}

void TNetReadWriteLock::EndRead() {
  if (!HeldForWriting()) mutex_.unlock_shared();
}

void TNetReadWriteLock::BeginWrite() {
  if (HeldForWriting()) {
    ++writeDepth_;
    return;
  }
  mutex_.lock();
  writer_.store(std::this_thread::get_id());
  writeDepth_ = 1;
}

void TNetReadWriteLock::EndWrite() {
  if (--writeDepth_ > 0) return;
  writer_.store(std::thread::id());
  mutex_.unlock();
}

// ---- collection ---------------------------------------------------------------------------

TNetCookies::~TNetCookies() = default;

TNetCookieRFC2109& TNetCookies::NewRfc2109Cookie() {
  cookies_.push_back(std::make_unique<TNetCookieRFC2109>());
  cookies_.back()->collection_ = this;
  return *cookies_.back();
}

TNetCookieRFC2965& TNetCookies::NewRfc2965Cookie() {
  auto cookie = std::make_unique<TNetCookieRFC2965>();
  TNetCookieRFC2965& result = *cookie;
  cookie->collection_ = this;
  cookies_.push_back(std::move(cookie));
  return result;
}

void TNetCookies::StoreCookie(TNetCookieRFC2109& cookie) {
  TNetCookieIndexLock lock(*this, caReadWrite);
  TNetDomainCookieList& names = DomainList(cookie.Domain);
  const int found = names.IndexOf(cookie.Name);
  if (found < 0) {
    names.Add(cookie.Name, &cookie);
    FreeOverLimits(names, cookie);
    return;
  }
  names[found].Object->Assign(cookie);
  Free(cookie);
}

// Replies may set cookies without end: the oldest of the domain, then the oldest of all, go
// first, so that the store stays small and storing stays cheap.
void TNetCookies::FreeOverLimits(TNetDomainCookieList& names, const TNetCookieRFC2109& stored) {
  if (names.Count() > kMaxPerDomain) Free(*names[0].Object);
  while (Count() > kMaxCookies && cookies_.front().get() != &stored) Free(*cookies_.front());
}

TNetCookieRFC2109* TNetCookies::Find(const std::string& domain, const std::string& name) {
  TNetCookieIndexLock lock(*this, caRead);
  TNetDomainCookieList* names = FindDomain(domain);
  const int found = names ? names->IndexOf(name) : -1;
  return found < 0 ? nullptr : (*names)[found].Object;
}

TNetDomainCookieList& TNetCookies::DomainList(const std::string& domain) {
  TNetDomainCookieList*& names = domainLists_[rtl::UpperCase(domain)];
  if (names == nullptr) {
    auto made = std::make_unique<TNetDomainCookieList>();
    names = made.get();
    index_.Add(domain, std::move(made));
  }
  return *names;
}

TNetDomainCookieList* TNetCookies::FindDomain(const std::string& domain) {
  const auto found = domainLists_.find(rtl::UpperCase(domain));
  return found == domainLists_.end() ? nullptr : found->second;
}

void TNetCookies::Free(TNetNetscapeCookie& cookie) {
  RemoveFromIndex(cookie);
  const auto owned = std::find_if(cookies_.begin(), cookies_.end(),
                                  [&](const auto& item) { return item.get() == &cookie; });
  if (owned != cookies_.end()) cookies_.erase(owned);
}

// The entry is found by the cookie itself, not by its name: a stored cookie can be renamed by
// what replaces it (a replacement with an empty value starts its server text with an
// attribute), and a stale entry would point to a freed cookie.
void TNetCookies::RemoveFromIndex(const TNetNetscapeCookie& cookie) {
  TNetCookieIndexLock lock(*this, caReadWrite);
  const auto removeFrom = [&](TNetDomainCookieList& names) {
    for (int i = names.Count() - 1; i >= 0; --i) {
      if (names[i].Object == &cookie) {
        names.Delete(i);
        return true;
      }
    }
    return false;
  };
  // The list of its domain first; the whole index when it was stored under another one.
  if (TNetDomainCookieList* names = FindDomain(cookie.Domain); names && removeFrom(*names)) {
    return;
  }
  TNetCookieIndex& index = lock.Index();
  for (int domain = 0; domain < index.Count(); ++domain) {
    if (removeFrom(*index[domain].Object)) return;
  }
}

TNetCookieIndex& TNetCookies::LockIndex(int access) {
  if (access == caRead) lock_.BeginRead();
  if (access == caReadWrite) lock_.BeginWrite();
  return index_;
}

void TNetCookies::UnlockIndex(int access) {
  if (access == caRead) lock_.EndRead();
  if (access == caReadWrite) lock_.EndWrite();
}

// ---- manager ------------------------------------------------------------------------------

TNetCookieManager::TNetCookieManager(TOnManagerEvent onCreate)
    : OnCreate(std::move(onCreate)), cookies_(std::make_unique<TNetCookies>(this)) {
  if (OnCreate) OnCreate(this, cookies_.get());
}

TNetCookieManager::~TNetCookieManager() {
  PurgeExpired();
  if (OnDestroy) OnDestroy(this, cookies_.get());
}

void TNetCookieManager::AcceptSetCookie(const std::string& value, const TNetURI& origin,
                                        bool encrypted) {
  StoreFromHeader(cookies_->NewRfc2109Cookie(), value, origin, encrypted);
}

void TNetCookieManager::AcceptSetCookie2(const std::string& value, const TNetURI& origin,
                                         bool encrypted) {
  StoreFromHeader(cookies_->NewRfc2965Cookie(), value, origin, encrypted);
}

namespace {

TNetURI RootOf(const std::string& host) {
  TNetURI origin;
  origin.Host = host;
  origin.Directory = "/";
  return origin;
}

}  // namespace

void TNetCookieManager::AcceptSetCookie(const std::string& value, const std::string& host) {
  AcceptSetCookie(value, RootOf(host), true);
}

void TNetCookieManager::AcceptSetCookie2(const std::string& value, const std::string& host) {
  AcceptSetCookie2(value, RootOf(host), true);
}

void TNetCookieManager::StoreFromHeader(TNetCookieRFC2109& cookie, const std::string& value,
                                        const TNetURI& origin, bool encrypted) {
  const std::string& host = origin.Host;
  try {
    cookie.ParseHeaderValue(value);
  } catch (const ENetException&) {
    // A value that cannot be read sets nothing; the reply's other cookies still count.
    cookies_->Free(cookie);
    return;
  }
  if (cookie.Domain.empty()) {
    cookie.Domain = host;
    cookie.HostOnly = true;
  }
  if (cookie.Path.empty() || cookie.Path[0] != '/')
    cookie.Path = DefaultCookiePath(origin.Directory);
  // A reply in clear could come from anyone on the way: it may neither set a secure cookie
  // nor overwrite one.
  const auto replacesSecure = [&] {
    const TNetCookieRFC2109* stored = cookies_->Find(cookie.Domain, cookie.Name);
    return stored != nullptr && stored->Secure;
  };
  bool accept = !rtl::Trim(cookie.Domain).empty() && cookie.DomainAccepts(host) &&
                IsHeaderSafeCookie(cookie) && (encrypted || (!cookie.Secure && !replacesSecure()));
  if (accept && OnNewCookie) OnNewCookie(this, &cookie, accept);
  if (accept) {
    cookies_->StoreCookie(cookie);
  } else {
    cookies_->Free(cookie);
  }
}

void TNetCookieManager::PurgeExpired() {
  TNetCookieIndexLock lock(*cookies_, caReadWrite);
  TNetCookieIndex& index = lock.Index();
  const rtl::TDateTime now = rtl::Now();
  for (int domain = 0; domain < index.Count(); ++domain) {
    TNetDomainCookieList& names = *index[domain].Object;
    for (int i = names.Count() - 1; i >= 0; --i) {
      TNetCookieRFC2109& cookie = *names[i].Object;
      if (!cookie.Expires.empty() && now > InternetDateToLocal(cookie.Expires)) {
        cookies_->Free(cookie);
      }
    }
  }
}

std::string TNetCookieManager::BuildCookieHeader(const TNetURI& uri, bool secure) {
  PurgeExpired();
  const bool encrypted = secure && rtl::SameText(uri.Protocol, "https");
  TNetCookieIndexLock lock(*cookies_, caRead);
  TNetCookieIndex& index = lock.Index();
  TNetCookieList<TNetCookieRFC2109*> byPath(/*sorted=*/true);
  for (int domain = 0; domain < index.Count(); ++domain) {
    if (!CookieDomainMatches(index[domain].Key, uri.Host)) continue;
    const TNetDomainCookieList& names = *index[domain].Object;
    for (int i = names.Count() - 1; i >= 0; --i) {
      TNetCookieRFC2109* cookie = names[i].Object;
      if (cookie->HostOnly && !rtl::SameText(cookie->Domain, uri.Host)) continue;
      if (!CookiePathMatches(cookie->Path, uri.Directory + uri.Resource)) continue;
      if ((cookie->Secure && !encrypted) || cookie->Value.empty()) continue;
      byPath.Add(cookie->Path, cookie);
    }
  }
  std::string header;
  for (int i = byPath.Count() - 1; i >= 0; --i) {
    if (!header.empty()) header += "; ";
    header += byPath[i].Object->ClientText();
  }
  return header;
}

}  // namespace lumora::net
