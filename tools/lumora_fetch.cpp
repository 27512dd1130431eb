// lumora-fetch: fetches a URL with the HTTP client, for people and scripts.
//
//   lumora-fetch [-o FILE | --to-memory] [--follow] [--allow-downgrade] [--head] [-v]
//                [--progress]
//                [--proxy HOST:PORT] [--timeout MS] [--max-time MS] [--form NAME=VALUE ...]
//                [--insecure] [--cacert FILE]
//                [--socks4 HOST:PORT | --socks4a HOST:PORT | --socks5 HOST:PORT]
//                [--socks-user USER:PASSWORD] [--user USER:PASSWORD]
//                [--proxy-user USER:PASSWORD] [--noproxy LIST] [--cookie-jar FILE] URL
//
// Without --proxy, the proxy comes from the environment as curl reads it (http_proxy,
// https_proxy, all_proxy, no_proxy); on Windows, when the environment names none for the URL's
// scheme, from the current user's proxy settings. --noproxy LIST takes the place of no_proxy
// ("*" for every host) and sends the hosts it lists direct whatever named the proxy.
//
// --user answers the server's Basic challenges (only those of the URL's own scheme, host and
// port; a redirect elsewhere does not get them), --proxy-user the proxy's. --cookie-jar loads
// cookies from the tab-separated cookie file before the transfer (a missing file is an empty one)
// and writes them back after it.
//
// https certificates are checked against the system's authorities (and --cacert's) and the
// URL's host name, unless --insecure. --follow refuses a redirect from https to http unless
// --allow-downgrade is given.
//
// --timeout is the longest wait for each read; --max-time ends the whole transfer that long
// after it started.
//
// Exit status: 0 success, 1 any failure, 2 bad arguments, 22 an HTTP status error, 28 --max-time
// ran out, 47 the redirect limit was reached with --follow.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/cookie_jar.h"
#include "http/http_client.h"
#include "http/system_proxy.h"
#include "rtl/buffered_output_stream.h"
#include "rtl/conversions.h"
#include "rtl/file_system.h"
#include "rtl/standard_streams.h"
#include "rtl/stream.h"
#include "rtl/string_list.h"
#include "rtl/whole_file.h"
#include "transport/intercept.h"
#include "transport/socks_info.h"
#include "transport/ssl_io_handler.h"

namespace {

using namespace lumora;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitHttpStatus = 22;
constexpr int kExitTimeLimit = 28;
constexpr int kExitTooManyRedirects = 47;

constexpr const char* kUsage =
    "usage: lumora-fetch [-o FILE | --to-memory] [--follow] [--allow-downgrade] [--head]\n"
    "                    [-v] [--progress]\n"
    "                    [--proxy HOST:PORT] [--timeout MS] [--max-time MS]\n"
    "                    [--form NAME=VALUE ...]\n"
    "                    [--insecure] [--cacert FILE]\n"
    "                    [--socks4 HOST:PORT | --socks4a HOST:PORT | --socks5 HOST:PORT]\n"
    "                    [--socks-user USER:PASSWORD] [--user USER:PASSWORD]\n"
    "                    [--proxy-user USER:PASSWORD] [--noproxy LIST] [--cookie-jar FILE]\n"
    "                    URL\n";

// Certificates may come through this many authorities above the server's own.
constexpr int kVerifyDepth = 10;

struct Options {
  std::string url;
  std::string output_file;
  bool to_memory = false;
  bool follow = false;
  bool allow_downgrade = false;
  bool head = false;
  bool verbose = false;
  bool progress = false;
  bool help = false;
  std::string proxy_host;
  int proxy_port = 0;
  std::optional<std::string> no_proxy;
  std::optional<int> timeout_ms;
  std::optional<int> max_time_ms;
  rtl::TStringList form_fields;
  bool insecure = false;
  std::string ca_file;
  net::TSocksVersion socks_version = net::svNoSocks;
  std::string socks_host;
  int socks_port = 0;
  std::optional<std::string> socks_user;
  std::string socks_password;
  std::optional<std::pair<std::string, std::string>> user;
  std::optional<std::pair<std::string, std::string>> proxy_user;
  std::string cookie_jar;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

int Milliseconds(std::string_view option, const std::string& text) {
  const std::optional<int64_t> value = rtl::TryDecimalDigits(text);
  if (!value || *value > INT32_MAX) {
    throw UsageError(std::string(option) + " needs milliseconds, not \"" + text + "\"");
  }
  return int(*value);
}

// HOST:PORT with a port of 1 to 65535.
void ParseHostPort(std::string_view option, const std::string& text, std::string& host, int& port) {
  const size_t colon = text.rfind(':');
  const std::optional<int64_t> number =
      colon == std::string::npos ? std::nullopt : rtl::TryDecimalDigits(text.substr(colon + 1));
  if (!number || *number <= 0 || *number > 65535 || colon == 0) {
    throw UsageError(std::string(option) + " needs HOST:PORT, not \"" + text + "\"");
  }
  host = text.substr(0, colon);
  port = int(*number);
}

// USER:PASSWORD; the password may hold ":" and may be empty.
std::pair<std::string, std::string> ParseCredentials(std::string_view option,
                                                     const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) {
    throw UsageError(std::string(option) + " needs USER:PASSWORD");
  }
  return {text.substr(0, colon), text.substr(colon + 1)};
}

Options ParseArguments(int argc, char** argv) {
  Options options;
  auto valueOf = [&](int& i) -> std::string {
    if (i + 1 >= argc) throw UsageError(std::string(argv[i]) + " needs a value");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-o") {
      options.output_file = valueOf(i);
    } else if (argument == "--to-memory") {
      options.to_memory = true;
    } else if (argument == "--follow") {
      options.follow = true;
    } else if (argument == "--allow-downgrade") {
      options.allow_downgrade = true;
    } else if (argument == "--head") {
      options.head = true;
    } else if (argument == "-v") {
      options.verbose = true;
    } else if (argument == "--progress") {
      options.progress = true;
    } else if (argument == "--proxy") {
      ParseHostPort(argument, valueOf(i), options.proxy_host, options.proxy_port);
    } else if (argument == "--noproxy") {
      options.no_proxy = valueOf(i);
    } else if (argument == "--socks4" || argument == "--socks4a" || argument == "--socks5") {
      if (options.socks_version != net::svNoSocks) throw UsageError("only one SOCKS proxy");
      options.socks_version = argument == "--socks4"    ? net::svSocks4
                              : argument == "--socks4a" ? net::svSocks4A
                                                        : net::svSocks5;
      ParseHostPort(argument, valueOf(i), options.socks_host, options.socks_port);
    } else if (argument == "--socks-user") {
      const std::string credentials = valueOf(i);
      const size_t colon = credentials.find(':');
      options.socks_user = credentials.substr(0, colon);
      if (colon != std::string::npos) options.socks_password = credentials.substr(colon + 1);
    } else if (argument == "--user") {
      options.user = ParseCredentials(argument, valueOf(i));
    } else if (argument == "--proxy-user") {
      options.proxy_user = ParseCredentials(argument, valueOf(i));
    } else if (argument == "--cookie-jar") {
      options.cookie_jar = valueOf(i);
    } else if (argument == "--insecure") {
      options.insecure = true;
    } else if (argument == "--cacert") {
      options.ca_file = valueOf(i);
    } else if (argument == "--timeout") {
      options.timeout_ms = Milliseconds(argument, valueOf(i));
    } else if (argument == "--max-time") {
      options.max_time_ms = Milliseconds(argument, valueOf(i));
    } else if (argument == "--form") {
      const std::string field = valueOf(i);
      if (field.find('=') == std::string::npos) {
        throw UsageError("--form needs NAME=VALUE, not \"" + field + "\"");
      }
      options.form_fields.Add(field);
    } else if (argument == "-h" || argument == "--help") {
      options.help = true;
      return options;
    } else if (!argument.empty() && argument[0] == '-') {
      throw UsageError("unknown option " + std::string(argument));
    } else if (options.url.empty()) {
      options.url = argument;
    } else {
      throw UsageError("only one URL can be fetched");
    }
  }
  if (options.url.empty()) throw UsageError("no URL given");
  if (!options.output_file.empty() && options.to_memory) {
    throw UsageError("-o and --to-memory exclude each other");
  }
  if (options.head && !options.form_fields.Empty()) {
    throw UsageError("--head and --form exclude each other");
  }
  if (options.proxy_user && options.proxy_host.empty()) {
    throw UsageError("--proxy-user needs --proxy");
  }
  if (options.socks_user && options.socks_version == net::svNoSocks) {
    throw UsageError("--socks-user needs --socks4, --socks4a or --socks5");
  }
  return options;
}

// Standard output as a write-only stream; sizes and positions count the bytes written.
class StandardOutputStream : public rtl::TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t written = rtl::WriteStandardOutput(buffer, count);
    written_ += written;
    return written;
  }
  int64_t Seek(int64_t, rtl::TSeekOrigin) override { return written_; }
  int64_t Size() override { return written_; }
  void SetSize(int64_t) override {}

 private:
  int64_t written_ = 0;
};

void PrintHead(const char* prefix, std::string_view head) {
  while (!head.empty()) {
    const size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    if (!line.empty()) {
      std::fprintf(stderr, "%s%s\n", prefix, rtl::EscapeControlCharacters(line).c_str());
    }
    if (end == std::string_view::npos) break;
    head.remove_prefix(end + 2);
  }
}

// A message with its control characters escaped; the CR LF that separates the lines of the
// library's own messages stays. Messages can carry a peer's bytes (a status line, a target).
std::string Shown(std::string_view message) {
  std::string shown;
  for (;;) {
    const size_t end = message.find("\r\n");
    shown += rtl::EscapeControlCharacters(message.substr(0, end));
    if (end == std::string_view::npos) return shown;
    shown += "\r\n";
    message.remove_prefix(end + 2);
  }
}

void PrintError(const std::exception& error) {
  std::fprintf(stderr, "%s\n", Shown(error.what()).c_str());
}

void PrintResponseHead(net::TNetHTTP& http) {
  PrintHead("< ", http.ResponseText());
  PrintHead("< ", http.Response().HeaderLines.Text());
}

// Shows every request head on its way out: it leaves in one block that ends with a blank line.
void EchoRequestHeads(net::TNetConnectionIntercept& intercept) {
  intercept.OnSend = [](net::TNetConnectionIntercept*, rtl::TStream& block) {
    std::string bytes(size_t(block.Size()), '\0');
    block.SetPosition(0);
    block.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    const size_t firstLineEnd = bytes.find("\r\n");
    if (bytes.size() < 4 || bytes.compare(bytes.size() - 4, 4, "\r\n\r\n") != 0 ||
        bytes.find(" HTTP/1.") > firstLineEnd) {
      return;
    }
    PrintHead("> ", bytes);
  };
}

// One progress line on standard error, rewritten as bytes arrive, at most ten times a second:
// the bytes of the body so far in full 64 bits (a chunked body reports each chunk on its own,
// so chunks add up) and the percentage when the length is known.
class ProgressLine {
 public:
  explicit ProgressLine(net::TNetHTTP& http) : http_(http) {
    http.OnWorkBegin = [this](net::TNetComponent*, net::TWorkMode mode, int32_t) {
      if (mode == net::wmRead && !http_.Response().Chunked()) earlier_ = 0;
    };
    http.OnWork = [this](net::TNetComponent*, net::TWorkMode mode, int32_t) {
      if (mode == net::wmRead) Show(false);
    };
    http.OnWorkEnd = [this](net::TNetComponent*, net::TWorkMode mode) {
      if (mode != net::wmRead) return;
      Show(true);
      earlier_ = shown_;
    };
  }
  ~ProgressLine() {
    if (printed_) std::fputc('\n', stderr);
  }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

 private:
  static constexpr std::chrono::milliseconds kInterval{100};

  void Show(bool last) {
    shown_ = earlier_ + http_.WorkCount(net::wmRead);
    const auto now = std::chrono::steady_clock::now();
    if (printed_ && !last && now - printedAt_ < kInterval) return;
    // The last count is shown when it is new (nothing for an empty body).
    if (last && shown_ == (printed_ ? printedCount_ : 0)) return;
    printed_ = true;
    printedAt_ = now;
    printedCount_ = shown_;
    const int64_t length = http_.Response().ContentLength();
    if (!http_.Response().Chunked() && length > 0) {
      const double percent = std::min(100.0, double(shown_) * 100 / double(length));
      std::fprintf(stderr, "\r%lld bytes (%lld%%)", static_cast<long long>(shown_),
                   static_cast<long long>(percent));
    } else {
      std::fprintf(stderr, "\r%lld bytes", static_cast<long long>(shown_));
    }
  }

  net::TNetHTTP& http_;
  int64_t earlier_ = 0;
  int64_t shown_ = 0;
  bool printed_ = false;
  int64_t printedCount_ = 0;
  std::chrono::steady_clock::time_point printedAt_;
};

// An encrypting handler when https may be met (the URL's, or a redirect's with --follow),
// which passes plain http through; a plain one for a SOCKS proxy alone; else none (the
// component makes its own).
std::unique_ptr<net::TNetIOHandlerSocket> MakeIOHandler(const Options& options) {
  const bool secure = rtl::SameText(options.url.substr(0, 8), "https://") || options.follow;
  if (!secure && options.socks_version == net::svNoSocks) return nullptr;
  std::unique_ptr<net::TNetIOHandlerSocket> handler;
  if (secure) {
    auto ssl = std::make_unique<net::TNetSSLIOHandlerSocket>();
    net::TNetSSLOptions& sslOptions = ssl->SSLOptions();
    sslOptions.RootCertFile = options.ca_file;
    if (!options.insecure) {
      sslOptions.VerifyMode = {net::sslvrfPeer};
      sslOptions.VerifyDepth = kVerifyDepth;
    }
    if (options.timeout_ms) ssl->RetryTimeout = *options.timeout_ms;
    if (options.verbose) {
      ssl->OnStatusInfo = [](const std::string& text) {
        std::fprintf(stderr, "* %s\n", text.c_str());
      };
    }
    handler = std::move(ssl);
  } else {
    handler = std::make_unique<net::TNetIOHandlerSocket>();
  }
  net::TNetSocksInfo& socks = *handler->SocksInfo();
  socks.Version = options.socks_version;
  socks.Host = options.socks_host;
  socks.Port = options.socks_port;
  if (options.socks_user) {
    socks.Authentication = net::saUsernamePassword;
    socks.Username = *options.socks_user;
    socks.Password = options.socks_password;
  }
  return handler;
}

void Configure(net::TNetHTTP& http, net::TNetConnectionIntercept& intercept,
               const Options& options) {
  http.HandleRedirects = options.follow;
  http.AllowDowngrade = options.allow_downgrade;
  if (options.timeout_ms) http.ReadTimeout = *options.timeout_ms;
  if (!options.proxy_host.empty()) {
    http.ProxyParams.ProxyServer = options.proxy_host;
    http.ProxyParams.ProxyPort = options.proxy_port;
  }
  if (options.verbose) {
    http.OnStatus = [](net::TNetComponent*, net::TNetStatus, const std::string& text) {
      std::fprintf(stderr, "* %s\n", rtl::EscapeControlCharacters(text).c_str());
    };
    EchoRequestHeads(intercept);
    http.SetIntercept(&intercept);
    if (options.follow) {
      // The head of each redirect reply, before it is followed or returned.
      http.OnRedirect = [&http](net::TNetBaseComponent*, std::string&, int&, bool&,
                                net::TNetHTTPMethod&) { PrintResponseHead(http); };
    }
  }
}

// The proxy the system names for the URL (see the top); false (with the reason printed) when
// it cannot be used.
bool ChooseSystemProxy(net::TNetHTTP& http, const Options& options) {
  try {
    net::UseSystemProxy(http, options.url, options.no_proxy);
  } catch (const std::exception& e) {
    PrintError(e);
    return false;
  }
  if (options.verbose && !http.ProxyParams.ProxyServer.empty()) {
    std::fprintf(stderr, "* proxy %s:%d, as the system names it\n",
                 rtl::EscapeControlCharacters(http.ProxyParams.ProxyServer).c_str(),
                 http.ProxyParams.ProxyPort);
  }
  return true;
}

// Scheme, host and port of a URL, the port being the scheme's when the URL names none.
std::string OriginOf(const net::TNetURI& uri) {
  return rtl::LowerCase(uri.Protocol) + "://" + rtl::LowerCase(uri.Host) + ":" +
         net::EffectivePort(uri);
}

// Basic credentials for the server (of the URL's scheme, host and port only) and for the proxy.
void ConfigureCredentials(net::TNetHTTP& http, const Options& options) {
  if (options.user || options.proxy_user) http.HTTPOptions.insert(net::hoInProcessAuth);
  if (options.user) {
    http.Request().Username = options.user->first;
    http.Request().Password = options.user->second;
    const std::string origin = OriginOf(net::TNetURI(options.url));
    http.OnAuthorization = [&http, &options, origin](net::TNetBaseComponent*,
                                                     net::TNetAuthentication* authentication,
                                                     bool& handled) {
      handled = OriginOf(http.URL()) == origin;
      if (!handled) return;
      authentication->SetUsername(options.user->first);
      authentication->SetPassword(options.user->second);
    };
  }
  if (options.proxy_user) {
    http.OnProxyAuthorization = [&options](net::TNetBaseComponent*,
                                           net::TNetAuthentication* authentication, bool& handled) {
      authentication->SetUsername(options.proxy_user->first);
      authentication->SetPassword(options.proxy_user->second);
      handled = true;
    };
  }
}

// Shows each cookie a reply sets (those sent show in the request heads).
void ShowStoredCookies(net::TNetCookieManager& cookies) {
  cookies.OnNewCookie = [](net::TNetCookieManager*, net::TNetCookieRFC2109* cookie, bool&) {
    std::fprintf(stderr, "* Cookie stored: %s (domain %s%s, path %s%s)\n",
                 cookie->ClientText().c_str(), cookie->Domain.c_str(),
                 cookie->HostOnly ? " only" : " and below", cookie->Path.c_str(),
                 cookie->Secure ? ", secure" : "");
  };
}

// Loads the cookie file when there is one; false (with the reason shown) when it is unusable.
bool LoadCookies(net::TNetCookieManager& cookies, const std::string& path) {
  if (path.empty() || !rtl::FileExists(path)) return true;
  try {
    rtl::TMemoryStream text;
    text.LoadFromFile(path);
    net::LoadCookieJar(cookies, text.View());
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumora-fetch: %s: %s\n", path.c_str(), e.what());
    return false;
  }
}

// Writes the cookie file; false (with the reason shown) when it cannot be written.
bool SaveCookies(net::TNetCookieManager& cookies, const std::string& path) {
  if (path.empty()) return true;
  try {
    const std::string text = net::CookieJarText(cookies);
    return rtl::WriteWholeFile(path, [&](rtl::TStream& file) {
      file.WriteText(text);
      return true;
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumora-fetch: %s: %s\n", path.c_str(), e.what());
    return false;
  }
}

bool EndedOnRedirect(net::TNetHTTP& http) {
  const int code = http.ResponseCode();
  return (code / 100 == 3 && code != 304) || !http.Response().Location.empty();
}

// Runs the request into the destination. False when --follow stopped at the redirect limit.
bool Transfer(net::TNetHTTP& http, const Options& options, rtl::TStream& destination) {
  if (options.head) {
    http.PerformRequest(net::hmHead, options.url, nullptr, &destination);
  } else if (!options.form_fields.Empty()) {
    http.PostForm(options.url, options.form_fields, destination);
  } else {
    http.GetToStream(options.url, destination);
  }
  return !(options.follow && EndedOnRedirect(http));
}

// Transfers into the output file through a temporary file beside it, so that a failed
// transfer leaves no file behind (and an existing file stays as it was).
bool TransferToFile(net::TNetHTTP& http, const Options& options) {
  return rtl::WriteWholeFile(options.output_file,
                             [&](rtl::TStream& file) { return Transfer(http, options, file); });
}

// Transfers to standard output in large writes: small pieces (of a chunked body, say) are
// collected first. What arrived is shown even when the transfer fails.
bool TransferToStandardOutput(net::TNetHTTP& http, const Options& options) {
  StandardOutputStream output;
  rtl::TBufferedOutputStream buffered(output);
  bool complete;
  try {
    complete = Transfer(http, options, buffered);
  } catch (...) {
    buffered.Flush();
    throw;
  }
  buffered.Flush();
  return complete;
}

// Runs the transfer and reports how it ended; returns the exit status.
int TransferAndReport(net::TNetHTTP& http, const Options& options) {
  std::optional<ProgressLine> progress;
  if (options.progress) progress.emplace(http);
  if (options.max_time_ms) {
    http.Deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(*options.max_time_ms);
  }
  try {
    bool complete;
    if (!options.output_file.empty()) {
      complete = TransferToFile(http, options);
    } else if (options.to_memory) {
      rtl::TMemoryStream memory;
      complete = Transfer(http, options, memory);
    } else {
      complete = TransferToStandardOutput(http, options);
    }
    progress.reset();
    if (!complete) {
      // With -v the head of that last redirect reply has been shown already.
      std::fprintf(stderr, "lumora-fetch: stopped after %d redirects; the last one points to %s\n",
                   http.RedirectMaximum,
                   rtl::EscapeControlCharacters(http.Response().Location).c_str());
      return kExitTooManyRedirects;
    }
    if (options.verbose) PrintResponseHead(http);
    return 0;
  } catch (const net::ENetHTTPProtocolException& e) {
    progress.reset();
    if (options.verbose) PrintResponseHead(http);
    PrintError(e);
    return kExitHttpStatus;
  } catch (const std::exception& e) {
    progress.reset();
    if (http.Deadline && std::chrono::steady_clock::now() >= *http.Deadline) {
      std::fprintf(stderr, "lumora-fetch: the transfer did not end within --max-time %d ms (%s)\n",
                   *options.max_time_ms, Shown(e.what()).c_str());
      return kExitTimeLimit;
    }
    PrintError(e);
    return kExitFailure;
  }
}

int Run(const Options& options) {
  const std::unique_ptr<net::TNetIOHandlerSocket> ioHandler = MakeIOHandler(options);
  net::TNetCookieManager cookies;
  if (!LoadCookies(cookies, options.cookie_jar)) return kExitFailure;
  net::TNetHTTP http;
  if (ioHandler) http.SetIOHandler(ioHandler.get());
  http.SetCookieManager(&cookies);
  if (options.verbose) ShowStoredCookies(cookies);
  ConfigureCredentials(http, options);
  net::TNetConnectionIntercept intercept;
  Configure(http, intercept, options);
  if (options.proxy_host.empty() && !ChooseSystemProxy(http, options)) return kExitFailure;
  const int status = TransferAndReport(http, options);
  // The cookies are kept whatever the transfer's outcome.
  if (!SaveCookies(cookies, options.cookie_jar) && status == 0) return kExitFailure;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  lumora::rtl::UseBinaryStandardStreams();
  Options options;
  try {
    options = ParseArguments(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "lumora-fetch: %s\n%s", e.what(), kUsage);
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return Run(options);
}
