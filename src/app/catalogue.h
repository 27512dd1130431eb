// The version catalogue: where it is, how its replies are read, and how version numbers become
// labels, digits and file names.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/install_log.h"
#include "app/setup_check.h"
#include "app/time_limits.h"

namespace lumora::net {
class TNetCustomHTTP;
class TNetSSLIOHandlerSocket;
}  // namespace lumora::net

namespace lumora::app {

class ProxyLogin;

// The most redirects one request of the window follows.
constexpr int kMostRedirects = 5;

// A request that was sent on more than kMostRedirects times, as a redirect loop would be.
class ETooManyRedirects : public std::runtime_error {
 public:
  ETooManyRedirects();
};

// A catalogue reply that does not have the shape the program relies on.
class ECatalogueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The catalogue server: LUMORA_CATALOGUE_HOST from the environment (a host or host:port) when
// set, else the host compiled into the program.
std::string CatalogueHost();
// http://<host>/Tavrel/ver.php
std::string CatalogueEndpoint();
// http://<host>/Download/Client/<fileName>
std::string DownloadUrl(const std::string& fileName);

// Lets the client follow the host's redirects, to https too but never from https back to http,
// through the returned handler: it passes http through in clear (so a plain http host needs no
// SSL libraries) and encrypts https, verifying the certificate and the host name against the
// system's authorities. Each wait of the handshake is bounded by the read limit. The handler
// must outlive the client's requests.
std::unique_ptr<net::TNetSSLIOHandlerSocket> FollowRedirects(net::TNetCustomHTTP& http,
                                                             const TimeLimits& limits);

// One GET of url + "?" + query with a client of its own, within the time limits and following
// redirects; the body as
// text. The body is read as the ANSI code page unless the reply's content type names
// charset=utf-8. A failed request raises, so that the caller can say why. With proxyLogin, a
// proxy that asks for a login is answered through it.
std::u16string FetchText(const std::string& url, const std::string& query, const TimeLimits& limits,
                         ProxyLogin* proxyLogin = nullptr);
// FetchText with a line in the log for the request: the characters read and the time taken,
// or why it failed.
std::u16string FetchLoggedText(const std::string& url, const std::string& query,
                               const TimeLimits& limits, const InstallLog& log,
                               ProxyLogin* proxyLogin = nullptr);

// Calls append with each entry's "Ver_Number" (read as a string), in order, and what the entry
// says about its setup program. Raises ECatalogueError at the first thing it cannot read;
// numbers passed on before stay passed on. A malformed "Ver_Size", "Ver_Sha256" or "Ver_Sign"
// does not stop the reading: it becomes the entry's problem, and only that entry cannot be
// downloaded.
void ReadVersionNumbers(
    std::u16string_view reply,
    const std::function<void(const std::u16string&, const SetupIntegrity&)>& append);
// The "Ver_Text" of the reply's first entry; raises ECatalogueError when there is none.
std::u16string ReadReleaseNotes(std::u16string_view reply);

// "v" + the number with one "." inserted: 101 -> v1.01, 1203 -> v12.03, 5 -> v5.
std::u16string VersionLabel(std::u16string_view number);
// The label without any "." or "v": v1.01 -> 101.
std::u16string VersionDigits(std::u16string_view label);
// True when text holds only ASCII letters, digits, "-" and "_", so that it can be part of a
// file name without naming another folder or a special name.
bool IsSafeFileNamePart(std::u16string_view text);
// "TavrelClient" + digits + ".exe"
std::string SetupFileName(std::u16string_view digits);

}  // namespace lumora::app
