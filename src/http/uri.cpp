#include "http/uri.h"

#include <algorithm>

#include "rtl/conversions.h"

namespace lumora::net {

namespace {

// Takes the text before the first occurrence of `separator` out of `source` and leaves `source`
// holding what follows the separator; without a separator the whole source is taken.
std::string SplitAt(std::string& source, std::string_view separator) {
  const size_t found = source.find(separator);
  if (found == std::string::npos) {
    std::string whole = std::move(source);
    source.clear();
    return whole;
  }
  std::string before = source.substr(0, found);
  source.erase(0, found + separator.size());
  return before;
}

// 1-based position of the last '/' at or before the 1-based position `limit` (the whole text
// when `limit` is 0); 0 when there is none.
size_t LastSlashUpTo(const std::string& text, size_t limit) {
  const size_t end = limit == 0 ? text.size() : std::min(limit, text.size());
  for (size_t position = end; position > 0; --position) {
    if (text[position - 1] == '/') return position;
  }
  return 0;
}

// 1-based position of the first occurrence of `c`, 0 when absent.
size_t PositionOf(const std::string& text, char c) {
  const size_t found = text.find(c);
  return found == std::string::npos ? 0 : found + 1;
}

}  // namespace

TNetURI::TNetURI(std::string_view url) {
  if (!url.empty()) Parse(url);
}

void TNetURI::Parse(std::string_view url) {
  FullText = NormalizeSlashes(url);
  std::string work = FullText;
  Protocol.clear();
  Username.clear();
  Password.clear();
  Host.clear();
  Port.clear();
  Directory.clear();
  Resource.clear();
  Query.clear();
  Fragment.clear();

  // The fragment is cut off first: nothing after "#" belongs to the query or the path.
  {
    std::string rest = work;
    work = SplitAt(rest, "#");
    Fragment = std::move(rest);
  }

  const bool absolute = work.find("://") != std::string::npos;
  if (absolute) {
    Protocol = SplitAt(work, "://");
    // The authority ends at the path or, when there is none, at the query.
    const size_t authorityEnd = work.find_first_of("/?");
    std::string authority = work.substr(0, authorityEnd);
    work.erase(0, authorityEnd == std::string::npos || work[authorityEnd] == '?'
                      ? authorityEnd
                      : authorityEnd + 1);
    // A password may hold "@"; the last one ends the credentials.
    const size_t at = authority.rfind('@');
    std::string credentials;
    if (at != std::string::npos) {
      credentials = authority.substr(0, at);
      authority.erase(0, at + 1);
    }
    Username = SplitAt(credentials, ":");
    Password = Username.empty() ? std::string() : credentials;
    Host = SplitAt(authority, ":");
    Port = authority;
  }

  // A query starts at the first "?", or at the first "=" when the URL has no "?".
  size_t queryStart = PositionOf(work, '?');
  if (queryStart == 0) queryStart = PositionOf(work, '=');
  const size_t directoryEnd = LastSlashUpTo(work, queryStart);
  Directory = (absolute ? "/" : "") + work.substr(0, directoryEnd);
  if (queryStart > 0) {
    Resource = work.substr(0, queryStart - 1);
    Query = work.substr(queryStart - 1);
  } else {
    Resource = work;
  }
  Resource.erase(0, directoryEnd);
}

std::string TNetURI::Compose(TNetURIOptions options) const {
  if (Protocol.empty()) throw ENetURIException("Protocol field is empty");
  std::string url = Protocol + "://";
  if (!Username.empty() && options.Contains(TNetURIOption::IncludeCredentials)) {
    url += Username;
    if (!Password.empty()) url += ":" + Password;
    url += "@";
  }
  if (Host.empty()) throw ENetURIException("Host field is empty");
  url += Host;
  if (!Port.empty()) url += ":" + Port;
  url += Directory + Resource + Query;
  if (!Fragment.empty() && options.Contains(TNetURIOption::IncludeFragment)) {
    url += "#" + Fragment;
  }
  return url;
}

std::string TNetURI::AsText() {
  std::string safe = Compose();
  FullText = Compose(TNetURIOption::IncludeCredentials | TNetURIOption::IncludeFragment);
  return safe;
}

std::string TNetURI::EncodeFormValue(std::string_view value) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(value.size());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ' ') {
      encoded += '+';
    } else if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
               (byte >= 'a' && byte <= 'z')) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHexDigits[byte >> 4];
      encoded += kHexDigits[byte & 0x0F];
    }
  }
  return encoded;
}

std::string DefaultPort(std::string_view protocol) {
  return rtl::SameText(protocol, "https") ? "443" : "80";
}

std::string EffectivePort(const TNetURI& uri) {
  return uri.Port.empty() ? DefaultPort(uri.Protocol) : uri.Port;
}

std::string NormalizeSlashes(std::string_view text) {
  std::string result(text);
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

std::string MergePath(std::string_view base, std::string_view relative, char delimiter) {
  if (!relative.empty() && relative.front() == delimiter) return std::string(relative);

  const bool keepTrailing = relative.empty() || relative.back() == delimiter;
  std::string work(base);
  if (!work.empty() && work.back() != delimiter) work += delimiter;
  work += relative;

  std::string result;
  for (size_t i = 0; i < work.size(); ++i) {
    const char c = work[i];
    const bool resultEndsWithDelimiter = !result.empty() && result.back() == delimiter;
    if (c == delimiter) {
      if (i == 0) {
        result.assign(1, delimiter);
      } else if (!resultEndsWithDelimiter) {
        result += delimiter;
      }
    } else if (c == '.' && resultEndsWithDelimiter && i + 1 < work.size() && work[i + 1] == '.') {
      // ".." climbs one segment: drop the trailing delimiter and the segment before it.
      result.pop_back();
      while (!result.empty() && result.back() != delimiter) result.pop_back();
      ++i;
    } else {
      result += c;
    }
  }

  if (result.size() > 1 && result.back() == delimiter && !keepTrailing) result.pop_back();
  return result;
}

}  // namespace lumora::net
