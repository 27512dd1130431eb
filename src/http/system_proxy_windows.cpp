// The current user's proxy settings, read through WinHTTP as the system's HTTP stack reads
// them: a proxy auto-configuration script (found by auto-detection or named by its URL) decides
// first; else the fixed proxy and its bypass list.
#include <windows.h>
#include <winhttp.h>

#include <memory>

#include "http/system_proxy.h"
#include "rtl/code_page.h"
#include "rtl/conversions.h"
#include "transport/net_exceptions.h"

namespace lumora::net {

namespace {

constexpr const char* kSettingsName = "the current user's proxy settings";
// Bounds each step of fetching a proxy auto-configuration script.
constexpr int kScriptTimeLimitMs = 15000;

// A string WinHTTP allocated, freed with GlobalFree.
struct TGlobalString {
  wchar_t* Text = nullptr;
  TGlobalString() = default;
  TGlobalString(const TGlobalString&) = delete;
  TGlobalString& operator=(const TGlobalString&) = delete;
  ~TGlobalString() {
    if (Text) ::GlobalFree(Text);
  }
  std::string Utf8() const {
    return Text ? rtl::Utf16ToUtf8(reinterpret_cast<const char16_t*>(Text)) : std::string();
  }
};

struct TUserSettings {
  bool AutoDetect = false;
  std::string ScriptUrl;
  std::string Proxy;
  std::string Bypass;
};

struct TInternetHandleCloser {
  void operator()(void* handle) const { ::WinHttpCloseHandle(handle); }
};
using TInternetHandle = std::unique_ptr<void, TInternetHandleCloser>;

// What the errors of proxy auto-configuration mean, for when the system has no text for them.
std::string KnownErrorText(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT:
      return "the script could not be downloaded";
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT:
      return "the script could not be run";
    case ERROR_WINHTTP_AUTODETECTION_FAILED:
      return "no script was found";
    case ERROR_WINHTTP_TIMEOUT:
      return "the operation timed out";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "the connection could not be made";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "the name could not be resolved";
    default:
      return "";
  }
}

// WinHTTP's text for one of its errors (or the system's for another), with the number.
std::string ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      ::GetModuleHandleW(L"winhttp.dll"), error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string described;
  if (length != 0) {
    described = rtl::TrimRight(
        rtl::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length)));
  }
  if (text) ::LocalFree(text);
  if (described.empty()) described = KnownErrorText(error);
  const std::string number = "error " + std::to_string(error);
  return described.empty() ? number : described + " (" + number + ")";
}

TUserSettings ReadUserSettings() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) {
    throw ENetException(std::string("The current user's proxy settings could not be read: ") +
                        ErrorText(::GetLastError()));
  }
  TGlobalString scriptUrl, proxy, bypass;
  scriptUrl.Text = config.lpszAutoConfigUrl;
  proxy.Text = config.lpszProxy;
  bypass.Text = config.lpszProxyBypass;
  return {config.fAutoDetect != FALSE, scriptUrl.Utf8(), proxy.Utf8(), bypass.Utf8()};
}

// What a proxy auto-configuration script says for a URL.
struct TScriptAnswer {
  bool Found = false;  // false: auto-detection found no script
  std::optional<TProxySetting> Proxy;
};

TScriptAnswer AskScript(const std::string& url, const TUserSettings& settings) {
  const TInternetHandle session(::WinHttpOpen(L"Lumora", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    throw ENetException("The proxy auto-configuration could not be started: " +
                        ErrorText(::GetLastError()));
  }
  ::WinHttpSetTimeouts(session.get(), kScriptTimeLimitMs, kScriptTimeLimitMs, kScriptTimeLimitMs,
                       kScriptTimeLimitMs);
  const std::u16string scriptUrl = rtl::Utf8ToUtf16(settings.ScriptUrl);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (settings.AutoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!settings.ScriptUrl.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = reinterpret_cast<const wchar_t*>(scriptUrl.c_str());
  }
  options.fAutoLogonIfChallenged = TRUE;
  const std::u16string wideUrl = rtl::Utf8ToUtf16(url);
  WINHTTP_PROXY_INFO info{};
  if (!::WinHttpGetProxyForUrl(session.get(), reinterpret_cast<const wchar_t*>(wideUrl.c_str()),
                               &options, &info)) {
    const DWORD error = ::GetLastError();
    // Auto-detection that finds no script leaves the fixed settings in force, as it does for
    // the system; a script the user named must work.
    if (error == ERROR_WINHTTP_AUTODETECTION_FAILED && settings.ScriptUrl.empty()) return {};
    const std::string script = settings.ScriptUrl.empty()
                                   ? std::string("found by auto-detection")
                                   : "\"" + rtl::EscapeControlCharacters(settings.ScriptUrl) + "\"";
    throw ENetException("The proxy auto-configuration script " + script +
                        " could not be used: " + ErrorText(error));
  }
  TGlobalString proxy, bypass;
  proxy.Text = info.lpszProxy;
  bypass.Text = info.lpszProxyBypass;
  TScriptAnswer answer{true, std::nullopt};
  if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY &&
      !BypassesSystemProxy(UrlHost(url), bypass.Utf8())) {
    answer.Proxy = ProxyFromSystemList(url, proxy.Utf8(), "the proxy auto-configuration script");
  }
  return answer;
}

}  // namespace

std::optional<TProxySetting> SystemProxyFor(const std::string& url,
                                            const std::optional<std::string>& noProxy) {
  if (EnvironmentNamesProxy(url, ProcessEnvironment)) {
    return ProxyFromEnvironment(url, ProcessEnvironment, noProxy);
  }
  const std::string host = UrlHost(url);
  if (IsLoopbackHost(host) || (noProxy && BypassesProxy(host, *noProxy))) return std::nullopt;
  const TUserSettings settings = ReadUserSettings();
  if (settings.AutoDetect || !settings.ScriptUrl.empty()) {
    if (TScriptAnswer answer = AskScript(url, settings); answer.Found) return answer.Proxy;
  }
  if (settings.Proxy.empty() || BypassesSystemProxy(host, settings.Bypass)) return std::nullopt;
  return ProxyFromSystemList(url, settings.Proxy, kSettingsName);
}

}  // namespace lumora::net
