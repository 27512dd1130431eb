// The cookie store of the HTTP client: cookies parsed from "Set-cookie" and "Set-cookie2"
// reply headers, kept in memory indexed by domain and name, dropped when they expire, and
// turned into the "Cookie" request header for a URL.
//
//   TNetCookieManager cookies;
//   cookies.AcceptSetCookie("sid=x; path=/; domain=site.test", "app.site.test");
//   cookies.BuildCookieHeader(uri, /*secure=*/false);   // "sid=x" for hosts under site.test
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/uri.h"
#include "rtl/string_list.h"
#include "transport/component.h"

namespace lumora::net {

enum class TNetCookieKind : uint8_t { Netscape = 0, RFC2109 = 1, RFC2965 = 2 };

class TNetCookies;

class TNetNetscapeCookie {
 public:
  TNetNetscapeCookie() = default;
  virtual ~TNetNetscapeCookie() = default;
  TNetNetscapeCookie(const TNetNetscapeCookie&) = delete;
  TNetNetscapeCookie& operator=(const TNetNetscapeCookie&) = delete;

  // The cookie in "Set-cookie" form.
  virtual std::string ServerText() const;
  virtual void AssignExpires(const std::string& text);
  // Name "=" value, as sent in a "Cookie" header.
  virtual std::string ClientText() const;
  virtual void ApplyAttributes(const rtl::TStringList& attributes);
  // Whether a reply from `host` may set this cookie.
  virtual bool DomainAccepts(const std::string& host) const;
  // Takes over another cookie (of RFC 2109 class or below; others are ignored) by parsing its
  // server text.
  virtual void Assign(const TNetNetscapeCookie& source);

  // Reads a header value: name=value, then ";"-separated attributes. The same text as last
  // time changes nothing.
  void ParseHeaderValue(const std::string& text);

  // The collection that owns the cookie, if any.
  TNetCookies* Collection() const { return collection_; }

  std::string RawText;
  std::string Domain;
  std::string Expires;  // empty: lasts as long as its manager
  std::string Name;
  std::string Path;  // empty: never sent (a reply that gives none sets its request's path)
  bool Secure = false;
  std::string Value;
  TNetCookieKind Kind = TNetCookieKind::Netscape;
  // Set when the reply gave no domain: the cookie goes to its host only, not to subdomains.
  bool HostOnly = false;

 private:
  friend class TNetCookies;
  TNetCookies* collection_ = nullptr;
};

class TNetCookieRFC2109 : public TNetNetscapeCookie {
 public:
  TNetCookieRFC2109() { Kind = TNetCookieKind::RFC2109; }

  std::string ServerText() const override;
  void AssignExpires(const std::string& text) override;
  void ApplyAttributes(const rtl::TStringList& attributes) override;

  int64_t MaxAge = -1;  // seconds; -1: none
  std::string CookieVersion;
  std::string Comment;
};

class TNetCookieRFC2965 : public TNetCookieRFC2109 {
 public:
  TNetCookieRFC2965() { Kind = TNetCookieKind::RFC2965; }

  // A Port list that is not decimal port numbers raises ENetException: the cookie is not for
  // any port that can be told.
  void ApplyAttributes(const rtl::TStringList& attributes) override;
  // Raises "Index out of range." below 0 or more than one past the end; one past the end
  // appends.
  void SetPort(int index, int32_t port);

  std::string CommentUrl;
  bool Discard = false;
  std::vector<int32_t> Ports;
};

// Text keys, each with an object; keys compare ignoring case. An unsorted list keeps the
// order of adding; a sorted one keeps keys in order, an equal key going before those present.
template <class TObject>
class TNetCookieList {
 public:
  struct Entry {
    std::string Key;
    TObject Object;
  };

  explicit TNetCookieList(bool sorted = false) : sorted_(sorted) {}

  int Count() const { return int(entries_.size()); }
  bool Empty() const { return entries_.empty(); }
  Entry& operator[](int index) { return entries_.at(size_t(index)); }
  const Entry& operator[](int index) const { return entries_.at(size_t(index)); }

  int IndexOf(std::string_view key) const;
  int Add(std::string key, TObject object);
  void Delete(int index) { entries_.erase(entries_.begin() + index); }

 private:
  bool sorted_;
  std::vector<Entry> entries_;
};

using TNetDomainCookieList = TNetCookieList<TNetCookieRFC2109*>;
using TNetCookieIndex = TNetCookieList<std::unique_ptr<TNetDomainCookieList>>;

// Many readers or one writer; the writing thread may take the lock again (for reading or
// writing) while it holds it.
class TNetReadWriteLock {
 public:
  void BeginRead();
  void EndRead();
  void BeginWrite();
  void EndWrite();

 private:
  bool HeldForWriting() const { return writer_.load() == std::this_thread::get_id(); }

  std::shared_mutex mutex_;
  std::atomic<std::thread::id> writer_{};
  int writeDepth_ = 0;  // only touched by the writer
};

enum TNetCookieAccess { caRead = 0, caReadWrite = 1 };

class TNetCookieManager;

// The cookies of a manager, owned here, and the index by domain and name. The collection
// itself is not locked; the index is.
class TNetCookies {
 public:
  explicit TNetCookies(TNetCookieManager* owner = nullptr) : owner_(owner) {}
  ~TNetCookies();
  TNetCookies(const TNetCookies&) = delete;
  TNetCookies& operator=(const TNetCookies&) = delete;

  TNetCookieManager* Owner() const { return owner_; }
  int Count() const { return int(cookies_.size()); }
  TNetCookieRFC2109& operator[](int index) { return *cookies_.at(size_t(index)); }

  // New cookies, owned by the collection but not yet in the index.
  TNetCookieRFC2109& NewRfc2109Cookie();
  TNetCookieRFC2965& NewRfc2965Cookie();
  // Puts the cookie into the index, or copies it into the stored cookie of the same domain
  // and name and frees it. Past kMaxPerDomain cookies of its domain, or kMaxCookies in all,
  // the oldest stored ones are freed.
  void StoreCookie(TNetCookieRFC2109& cookie);
  // The stored cookie of the domain and name (both compared without case), or null.
  TNetCookieRFC2109* Find(const std::string& domain, const std::string& name);
  static constexpr int kMaxPerDomain = 180;
  static constexpr int kMaxCookies = 3000;
  // Takes the cookie out of the index and frees it.
  void Free(TNetNetscapeCookie& cookie);

  // The domain index under the lock: caRead or caReadWrite (other values lock nothing).
  // Every LockIndex is paired with an UnlockIndex of the same access.
  TNetCookieIndex& LockIndex(int access);
  void UnlockIndex(int access);

 private:
  void RemoveFromIndex(const TNetNetscapeCookie& cookie);
  // The index's list of the domain, made when missing (under the write lock); FindDomain
  // gives null then.
  TNetDomainCookieList& DomainList(const std::string& domain);
  TNetDomainCookieList* FindDomain(const std::string& domain);
  void FreeOverLimits(TNetDomainCookieList& names, const TNetCookieRFC2109& stored);

  TNetCookieManager* owner_;
  std::vector<std::unique_ptr<TNetCookieRFC2109>> cookies_;
  TNetCookieIndex index_;
  // The lists of index_ by upper-case domain, so that storing stays cheap with many domains.
  // Lists are never taken out of the index.
  std::unordered_map<std::string, TNetDomainCookieList*> domainLists_;
  TNetReadWriteLock lock_;
};

// Holds the index lock of a collection for a scope.
class TNetCookieIndexLock {
 public:
  TNetCookieIndexLock(TNetCookies& cookies, TNetCookieAccess access)
      : cookies_(cookies), access_(access), index_(cookies.LockIndex(access)) {}
  ~TNetCookieIndexLock() { cookies_.UnlockIndex(access_); }
  TNetCookieIndexLock(const TNetCookieIndexLock&) = delete;
  TNetCookieIndexLock& operator=(const TNetCookieIndexLock&) = delete;

  TNetCookieIndex& Index() { return index_; }

 private:
  TNetCookies& cookies_;
  TNetCookieAccess access_;
  TNetCookieIndex& index_;
};

using TOnManagerEvent = std::function<void(TNetCookieManager* sender, TNetCookies* cookies)>;
using TOnNewCookieEvent =
    std::function<void(TNetCookieManager* sender, TNetCookieRFC2109* cookie, bool& accept)>;

class TNetCookieManager : public TNetBaseComponent {
 public:
  // Events raised by the constructor can only be those of a creator that sets them first.
  explicit TNetCookieManager(TOnManagerEvent onCreate = {});
  ~TNetCookieManager() override;

  // Store a "Set-cookie" or "Set-cookie2" value of the reply to a request for `origin`: its
  // host, and its path for a cookie that names none. Only a reply that came `encrypted` may
  // set a secure cookie or replace one.
  void AcceptSetCookie(const std::string& value, const TNetURI& origin, bool encrypted);
  void AcceptSetCookie2(const std::string& value, const TNetURI& origin, bool encrypted);
  // The same for a reply from `host` whose request is not known further: as for the path "/"
  // over https.
  void AcceptSetCookie(const std::string& value, const std::string& host);
  void AcceptSetCookie2(const std::string& value, const std::string& host);
  // Parses the value into the cookie (already in the collection) and stores it when the origin
  // may set it and OnNewCookie accepts it; frees it otherwise (a value that cannot be read
  // included).
  void StoreFromHeader(TNetCookieRFC2109& cookie, const std::string& value, const TNetURI& origin,
                       bool encrypted);
  void PurgeExpired();
  // The "Cookie" header value for a request to the URL: the value of every cookie for its
  // host whose path is the URL's path or one of its parent folders, longest path first; secure
  // cookies only when `secure` (the request runs encrypted) and the URL is https. Empty when
  // none applies.
  std::string BuildCookieHeader(const TNetURI& uri, bool secure);

  TNetCookies& CookieCollection() { return *cookies_; }

  TOnManagerEvent OnCreate;
  TOnManagerEvent OnDestroy;
  TOnNewCookieEvent OnNewCookie;

 private:
  std::unique_ptr<TNetCookies> cookies_;
};

// Whether the text reads as an IPv4 address: its first four "."-separated fields, trimmed,
// are decimal numbers from 0 to 255.
bool IsAddressText(std::string_view text);
// Whether name, value, path and domain are free of control characters and ";", so that the
// cookie cannot break or add to the header lines it is sent in.
bool IsHeaderSafeCookie(const TNetNetscapeCookie& cookie);
// Whether a cookie of `domain` (leading "." or not) may go to `host`: the host is the domain
// or one of its subdomains (for an address host: the address itself only).
bool CookieDomainMatches(std::string_view domain, std::string_view host);
// Whether a cookie of path `cookiePath` goes with a request for `requestPath`: the same path,
// or a folder above it ("/foo" goes to "/foo/x" but not to "/foobar").
bool CookiePathMatches(std::string_view cookiePath, std::string_view requestPath);

}  // namespace lumora::net
