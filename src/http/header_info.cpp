#include "http/header_info.h"

#include <cstdint>
#include <optional>

#include "http/internet_date.h"
#include "rtl/conversions.h"

namespace lumora::net {

namespace {

void SetIfNotEmpty(TNetHeaderList& lines, std::string_view name, const std::string& value) {
  if (!value.empty()) lines.SetValueOf(name, value);
}

void SetDateIfSet(TNetHeaderList& lines, std::string_view name, rtl::TDateTime value) {
  if (value > 0) lines.SetValueOf(name, FormatInternetDate(value));
}

// Writes the authenticator's header value as the line `name`; with `basic` set and no
// authenticator, a Basic one is made from the credentials first.
void WriteAuthorization(TNetHeaderList& lines, std::string_view name,
                        std::unique_ptr<TNetAuthentication>& authenticator, bool basic,
                        const std::string& username, const std::string& password) {
  if (!authenticator && basic) {
    authenticator = std::make_unique<TNetBasicAuthentication>();
    authenticator->Parameters.SetValueOf("Username", username);
    authenticator->Parameters.SetValueOf("Password", password);
  }
  if (!authenticator) return;
  const std::string value = authenticator->HeaderValue();
  RefuseControlCharacters("header value", value, true);
  SetIfNotEmpty(lines, name, value);
}

// Takes the text before the first `delimiter` out of `rest`, leaving what follows it.
std::string Fetch(std::string& rest, char delimiter) {
  const size_t found = rest.find(delimiter);
  std::string field = rest.substr(0, found);
  rest = found == std::string::npos ? std::string() : rest.substr(found + 1);
  return field;
}

// An "Expires" value may be a number of seconds from now instead of a date; -1 is read as a
// date (which it is not, so it gives the zero date shifted by the local offset). Any other
// negative number cannot be read and leaves the field unset.
rtl::TDateTime ReadExpires(const std::string& value) {
  const std::string text = rtl::Trim(value);
  const bool negative = !text.empty() && text[0] == '-';
  const std::optional<int64_t> seconds =
      rtl::TryDecimalDigits(std::string_view(text).substr(negative ? 1 : 0));
  if (!seconds) return InternetDateToLocal(value);
  if (negative) return *seconds == 1 ? InternetDateToLocal(value) : 0;
  return rtl::Now() + double(*seconds) / rtl::kSecondsPerDay;
}

// A byte position of a range: decimal digits that fit 32 bits; nothing otherwise.
std::optional<uint32_t> RangePosition(const std::string& text) {
  const std::optional<int64_t> value = rtl::TryDecimalDigits(rtl::Trim(text));
  if (!value || *value > int64_t(UINT32_MAX)) return std::nullopt;
  return uint32_t(*value);
}

}  // namespace

// ---- entity -------------------------------------------------------------------------------

TNetEntityHeaderInfo::TNetEntityHeaderInfo() {
  HeaderLines.FoldWidth = 1024;
  ClearFields();
}

void TNetEntityHeaderInfo::SetContentLength(int64_t length) {
  contentLength_ = length;
  contentLengthKnown_ = length >= 0;
}

void TNetEntityHeaderInfo::ClearFields() {
  Connection.clear();
  ContentEncoding.clear();
  ContentLanguage.clear();
  SetContentLength(-1);
  ContentRangeEnd = 0;
  ContentRangeStart = 0;
  ContentType = "text/html";
  ContentVersion.clear();
  Date = 0;
  Expires = 0;
  LastModified = 0;
  HeaderLines.Clear();
}

void TNetEntityHeaderInfo::WriteToLines() {
  HeaderLines.Clear();
  SetIfNotEmpty(HeaderLines, "Connection", Connection);
  SetIfNotEmpty(HeaderLines, "Content-Version", ContentVersion);
  SetIfNotEmpty(HeaderLines, "Content-Encoding", ContentEncoding);
  SetIfNotEmpty(HeaderLines, "Content-Language", ContentLanguage);
  SetIfNotEmpty(HeaderLines, "Content-Type", ContentType);
  if (ContentLength() >= 0)
    HeaderLines.SetValueOf("Content-Length", rtl::IntToStr(ContentLength()));
  SetIfNotEmpty(HeaderLines, "Cache-control", CacheControl);
  SetDateIfSet(HeaderLines, "Date", Date);
  SetDateIfSet(HeaderLines, "Expires", Expires);
  SetIfNotEmpty(HeaderLines, "Pragma", Pragma);
  if (!CustomHeaders.Empty()) HeaderLines.SetText(HeaderLines.Text() + CustomHeaders.Text());
}

void TNetEntityHeaderInfo::ReadFromLines() {
  Connection = HeaderLines.ValueOf("Connection");
  ContentVersion = HeaderLines.ValueOf("Content-Version");
  ContentEncoding = HeaderLines.ValueOf("Content-Encoding");
  ContentLanguage = HeaderLines.ValueOf("Content-Language");
  ContentType = HeaderLines.ValueOf("Content-Type");
  Pragma = HeaderLines.ValueOf("Pragma");
  SetContentLength(
      rtl::TryDecimalDigits(rtl::Trim(HeaderLines.ValueOf("Content-Length"))).value_or(-1));
  Date = InternetDateToLocal(HeaderLines.ValueOf("Date"));
  LastModified = InternetDateToLocal(HeaderLines.ValueOf("Last-Modified"));
  Expires = ReadExpires(HeaderLines.ValueOf("Expires"));
}

void TNetEntityHeaderInfo::AssignTo(TNetEntityHeaderInfo& destination) const {
  AssignEntityTo(destination);
}

void TNetEntityHeaderInfo::AssignEntityTo(TNetEntityHeaderInfo& destination) const {
  destination.HeaderLines.AssignLines(HeaderLines);
  destination.ContentEncoding = ContentEncoding;
  destination.ContentLanguage = ContentLanguage;
  destination.contentLength_ = contentLength_;
  destination.ContentRangeEnd = ContentRangeEnd;
  destination.ContentRangeStart = ContentRangeStart;
  destination.ContentType = ContentType;
  destination.ContentVersion = ContentVersion;
  destination.Date = Date;
  destination.Expires = Expires;
  destination.LastModified = LastModified;
}

// ---- request ------------------------------------------------------------------------------

TNetRequestHeaderInfo::TNetRequestHeaderInfo() {
  ClearFields();
}

void TNetRequestHeaderInfo::ClearFields() {
  Accept = kDefaultAccept;
  AcceptCharSet.clear();
  UserAgent = kDefaultUserAgent;
  BasicAuthentication = false;
  TNetEntityHeaderInfo::ClearFields();
}

void TNetRequestHeaderInfo::WriteToLines() {
  TNetEntityHeaderInfo::WriteToLines();
  SetIfNotEmpty(HeaderLines, "Proxy-Connection", ProxyConnection);
  SetIfNotEmpty(HeaderLines, "Host", Host);
  SetIfNotEmpty(HeaderLines, "Accept", Accept);
  SetIfNotEmpty(HeaderLines, "Accept-Charset", AcceptCharSet);
  SetIfNotEmpty(HeaderLines, "Accept-Encoding", AcceptEncoding);
  SetIfNotEmpty(HeaderLines, "Accept-Language", AcceptLanguage);
  SetIfNotEmpty(HeaderLines, "From", From);
  SetIfNotEmpty(HeaderLines, "Referer", Referer);
  SetIfNotEmpty(HeaderLines, "User-Agent", UserAgent);
  SetDateIfSet(HeaderLines, "If-Modified-Since", LastModified);
  if (ContentRangeStart != 0 || ContentRangeEnd != 0) {
    std::string range = "bytes=" + std::to_string(ContentRangeStart) + "-";
    if (ContentRangeEnd != 0) range += std::to_string(ContentRangeEnd);
    HeaderLines.SetValueOf("Range", range);
  }
  WriteAuthorization(HeaderLines, "Authorization", Authenticator, BasicAuthentication, Username,
                     Password);
}

void TNetRequestHeaderInfo::ReadFromLines() {
  Accept = HeaderLines.ValueOf("Accept");
  AcceptCharSet = HeaderLines.ValueOf("Accept-Charset");
  AcceptEncoding = HeaderLines.ValueOf("Accept-Encoding");
  AcceptLanguage = HeaderLines.ValueOf("Accept-Language");
  Host = HeaderLines.ValueOf("Host");
  From = HeaderLines.ValueOf("From");
  Referer = HeaderLines.ValueOf("Referer");
  UserAgent = HeaderLines.ValueOf("User-Agent");
  std::string range = HeaderLines.ValueOf("Range");
  if (!range.empty()) {
    Fetch(range, '=');
    ContentRangeStart = RangePosition(Fetch(range, '-')).value_or(0);
    ContentRangeEnd = RangePosition(Fetch(range, ' ')).value_or(0);
  }
  TNetEntityHeaderInfo::ReadFromLines();
}

void TNetRequestHeaderInfo::AssignTo(TNetEntityHeaderInfo& destination) const {
  auto* request = dynamic_cast<TNetRequestHeaderInfo*>(&destination);
  if (request == nullptr) {
    TNetEntityHeaderInfo::AssignTo(destination);
    return;
  }
  request->Accept = Accept;
  request->AcceptCharSet = AcceptCharSet;
  request->AcceptEncoding = AcceptEncoding;
  request->AcceptLanguage = AcceptLanguage;
  request->From = From;
  request->Password = Password;
  request->Referer = Referer;
  request->UserAgent = UserAgent;
  request->Username = Username;
  request->BasicAuthentication = BasicAuthentication;
}

// ---- response -----------------------------------------------------------------------------

TNetResponseHeaderInfo::TNetResponseHeaderInfo() {
  ClearFields();
}

void TNetResponseHeaderInfo::ClearFields() {
  TNetEntityHeaderInfo::ClearFields();
  Location.clear();
  Server.clear();
  ProxyAuthenticate.Clear();
  WWWAuthenticate.Clear();
}

void TNetResponseHeaderInfo::ReadFromLines() {
  Location = HeaderLines.ValueOf("Location");
  Server = HeaderLines.ValueOf("Server");
  ProxyConnection = HeaderLines.ValueOf("Proxy-Connection");
  std::string range = HeaderLines.ValueOf("Content-Range");
  if (!range.empty()) {
    // A range that cannot be read ("bytes */1000" names only the total) leaves both unset.
    Fetch(range, ' ');
    const std::optional<uint32_t> start = RangePosition(Fetch(range, '-'));
    const std::optional<uint32_t> end = RangePosition(Fetch(range, '/'));
    ContentRangeStart = start && end ? *start : 0;
    ContentRangeEnd = start && end ? *end : 0;
  }
  WWWAuthenticate.Clear();
  HeaderLines.CollectValues("WWW-Authenticate", &WWWAuthenticate);
  ProxyAuthenticate.Clear();
  HeaderLines.CollectValues("Proxy-Authenticate", &ProxyAuthenticate);
  TNetEntityHeaderInfo::ReadFromLines();
}

// ---- proxy --------------------------------------------------------------------------------

void TNetProxyConnectionInfo::Assign(const TNetProxyConnectionInfo& source) {
  ProxyPassword = source.ProxyPassword;
  ProxyPort = source.ProxyPort;
  ProxyServer = source.ProxyServer;
  ProxyUsername = source.ProxyUsername;
  BasicAuthentication = source.BasicAuthentication;
}

void TNetProxyConnectionInfo::WriteProxyLines(TNetHeaderList& lines) {
  WriteAuthorization(lines, "Proxy-Authorization", Authenticator, BasicAuthentication,
                     ProxyUsername, ProxyPassword);
}

}  // namespace lumora::net
