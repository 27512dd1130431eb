#include "http/header_info.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "http/internet_date.h"
#include "rtl/conversions.h"
#include "rtl/date_time.h"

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

// The last moment a date-time holds: a later one has no date to be written as. Worked out
// once, on first use.
rtl::TDateTime LastDateTime() {
  static const rtl::TDateTime kLast = [] {
    rtl::TDateTime last = 0;
    rtl::TryEncodeDateTime({9999, 12, 31, 23, 59, 59, 999}, last);
    return last;
  }();
  return kLast;
}

// An "Expires" value may be a number of seconds from now instead of a date; -1 is read as a
// date (which it is not, so it gives the zero date shifted by the local offset). Any other
// negative number, and one that reaches past the last date, cannot be read and leaves the
// field unset.
rtl::TDateTime ReadExpires(const std::string& value) {
  const std::string text = rtl::Trim(value);
  const bool negative = !text.empty() && text[0] == '-';
  const std::optional<int64_t> seconds =
      rtl::TryDecimalDigits(std::string_view(text).substr(negative ? 1 : 0));
  if (!seconds) return InternetDateToLocal(value);
  if (negative) return *seconds == 1 ? InternetDateToLocal(value) : 0;
  const rtl::TDateTime expires = rtl::Now() + double(*seconds) / rtl::kSecondsPerDay;
  return expires <= LastDateTime() ? expires : 0;
}

// A byte position of a range: decimal digits that fit 32 bits; nothing otherwise.
std::optional<uint32_t> RangePosition(const std::string& text) {
  const std::optional<int64_t> value = rtl::TryDecimalDigits(rtl::Trim(text));
  if (!value || *value > int64_t(UINT32_MAX)) return std::nullopt;
  return uint32_t(*value);
}

// One row per field that a record's rules use: the header line it is read from and written
// to (none for a field that is only copied) and what reading, writing and copying do with it;
// a null action leaves the field out of that rule. Lines are written in the order of the rows.
template <class Record>
struct THeaderField {
  std::string_view name;
  void (*read)(Record& record, std::string_view name);
  void (*write)(Record& record, std::string_view name);
  void (*copy)(const Record& source, Record& destination);
};

template <class Record, size_t kCount>
void ReadFields(const THeaderField<Record> (&fields)[kCount], Record& record) {
  for (const THeaderField<Record>& field : fields) {
    if (field.read != nullptr) field.read(record, field.name);
  }
}

template <class Record, size_t kCount>
void WriteFields(const THeaderField<Record> (&fields)[kCount], Record& record) {
  for (const THeaderField<Record>& field : fields) {
    if (field.write != nullptr) field.write(record, field.name);
  }
}

template <class Record, size_t kCount>
void CopyFields(const THeaderField<Record> (&fields)[kCount], const Record& source,
                Record& destination) {
  for (const THeaderField<Record>& field : fields) {
    if (field.copy != nullptr) field.copy(source, destination);
  }
}

template <auto kField, class Record>
void ReadText(Record& record, std::string_view name) {
  record.*kField = record.HeaderLines.ValueOf(name);
}

template <auto kField, class Record>
void WriteText(Record& record, std::string_view name) {
  SetIfNotEmpty(record.HeaderLines, name, record.*kField);
}

template <auto kField, class Record>
void ReadDate(Record& record, std::string_view name) {
  record.*kField = InternetDateToLocal(record.HeaderLines.ValueOf(name));
}

template <auto kField, class Record>
void WriteDate(Record& record, std::string_view name) {
  SetDateIfSet(record.HeaderLines, name, record.*kField);
}

template <auto kField, class Record>
void Copy(const Record& source, Record& destination) {
  destination.*kField = source.*kField;
}

// Each challenge line of the kind, one per entry.
template <auto kField, class Record>
void ReadChallenges(Record& record, std::string_view name) {
  (record.*kField).Clear();
  record.HeaderLines.CollectValues(name, &(record.*kField));
}

using TEntity = TNetEntityHeaderInfo;
using TRequest = TNetRequestHeaderInfo;
using TResponse = TNetResponseHeaderInfo;
using TProxy = TNetProxyConnectionInfo;

// The length goes through its setter, so that ContentLengthKnown follows it in a copy too.
void ReadLength(TEntity& record, std::string_view name) {
  record.SetContentLength(
      rtl::TryDecimalDigits(rtl::Trim(record.HeaderLines.ValueOf(name))).value_or(-1));
}

void WriteLength(TEntity& record, std::string_view name) {
  if (record.ContentLength() >= 0) {
    record.HeaderLines.SetValueOf(name, rtl::IntToStr(record.ContentLength()));
  }
}

void CopyLength(const TEntity& source, TEntity& destination) {
  destination.SetContentLength(source.ContentLength());
}

void ReadExpiresField(TEntity& record, std::string_view name) {
  record.Expires = ReadExpires(record.HeaderLines.ValueOf(name));
}

void CopyLines(const TEntity& source, TEntity& destination) {
  destination.HeaderLines.AssignLines(source.HeaderLines);
}

// "bytes=start-end" asks for a part of the body; an end of 0 leaves it open.
void ReadRange(TRequest& record, std::string_view name) {
  std::string range = record.HeaderLines.ValueOf(name);
  if (range.empty()) return;
  Fetch(range, '=');
  record.ContentRangeStart = RangePosition(Fetch(range, '-')).value_or(0);
  record.ContentRangeEnd = RangePosition(Fetch(range, ' ')).value_or(0);
}

void WriteRange(TRequest& record, std::string_view name) {
  if (record.ContentRangeStart == 0 && record.ContentRangeEnd == 0) return;
  std::string range = "bytes=" + std::to_string(record.ContentRangeStart) + "-";
  if (record.ContentRangeEnd != 0) range += std::to_string(record.ContentRangeEnd);
  record.HeaderLines.SetValueOf(name, range);
}

void WriteServerAuthorization(TRequest& record, std::string_view name) {
  WriteAuthorization(record.HeaderLines, name, record.Authenticator, record.BasicAuthentication,
                     record.Username, record.Password);
}

// "bytes start-end/total": a range that cannot be read ("bytes */1000" names only the total)
// leaves both unset.
void ReadContentRange(TResponse& record, std::string_view name) {
  std::string range = record.HeaderLines.ValueOf(name);
  if (range.empty()) return;
  Fetch(range, ' ');
  const std::optional<uint32_t> start = RangePosition(Fetch(range, '-'));
  const std::optional<uint32_t> end = RangePosition(Fetch(range, '/'));
  record.ContentRangeStart = start && end ? *start : 0;
  record.ContentRangeEnd = start && end ? *end : 0;
}

// Cache-control is written but not read, Last-Modified read but not written (a request sends
// it as If-Modified-Since); Connection, Cache-control and Pragma are not copied.
constexpr THeaderField<TEntity> kEntityFields[] = {
    {"Connection", ReadText<&TEntity::Connection>, WriteText<&TEntity::Connection>, nullptr},
    {"Content-Version", ReadText<&TEntity::ContentVersion>, WriteText<&TEntity::ContentVersion>,
     Copy<&TEntity::ContentVersion>},
    {"Content-Encoding", ReadText<&TEntity::ContentEncoding>, WriteText<&TEntity::ContentEncoding>,
     Copy<&TEntity::ContentEncoding>},
    {"Content-Language", ReadText<&TEntity::ContentLanguage>, WriteText<&TEntity::ContentLanguage>,
     Copy<&TEntity::ContentLanguage>},
    {"Content-Type", ReadText<&TEntity::ContentType>, WriteText<&TEntity::ContentType>,
     Copy<&TEntity::ContentType>},
    {"Content-Length", ReadLength, WriteLength, CopyLength},
    {"Cache-control", nullptr, WriteText<&TEntity::CacheControl>, nullptr},
    {"Date", ReadDate<&TEntity::Date>, WriteDate<&TEntity::Date>, Copy<&TEntity::Date>},
    {"Expires", ReadExpiresField, WriteDate<&TEntity::Expires>, Copy<&TEntity::Expires>},
    {"Pragma", ReadText<&TEntity::Pragma>, WriteText<&TEntity::Pragma>, nullptr},
    {"Last-Modified", ReadDate<&TEntity::LastModified>, nullptr, Copy<&TEntity::LastModified>},
    {{}, nullptr, nullptr, Copy<&TEntity::ContentRangeStart>},
    {{}, nullptr, nullptr, Copy<&TEntity::ContentRangeEnd>},
    {{}, nullptr, nullptr, CopyLines},
};

// Written after the entity's lines. A copy between requests takes these fields only, and
// neither Host nor the proxy's connection.
constexpr THeaderField<TRequest> kRequestFields[] = {
    {"Proxy-Connection", nullptr, WriteText<&TRequest::ProxyConnection>, nullptr},
    {"Host", ReadText<&TRequest::Host>, WriteText<&TRequest::Host>, nullptr},
    {"Accept", ReadText<&TRequest::Accept>, WriteText<&TRequest::Accept>, Copy<&TRequest::Accept>},
    {"Accept-Charset", ReadText<&TRequest::AcceptCharSet>, WriteText<&TRequest::AcceptCharSet>,
     Copy<&TRequest::AcceptCharSet>},
    {"Accept-Encoding", ReadText<&TRequest::AcceptEncoding>, WriteText<&TRequest::AcceptEncoding>,
     Copy<&TRequest::AcceptEncoding>},
    {"Accept-Language", ReadText<&TRequest::AcceptLanguage>, WriteText<&TRequest::AcceptLanguage>,
     Copy<&TRequest::AcceptLanguage>},
    {"From", ReadText<&TRequest::From>, WriteText<&TRequest::From>, Copy<&TRequest::From>},
    {"Referer", ReadText<&TRequest::Referer>, WriteText<&TRequest::Referer>,
     Copy<&TRequest::Referer>},
    {"User-Agent", ReadText<&TRequest::UserAgent>, WriteText<&TRequest::UserAgent>,
     Copy<&TRequest::UserAgent>},
    {"If-Modified-Since", nullptr, WriteDate<&TRequest::LastModified>, nullptr},
    {"Range", ReadRange, WriteRange, nullptr},
    {"Authorization", nullptr, WriteServerAuthorization, nullptr},
    {{}, nullptr, nullptr, Copy<&TRequest::Username>},
    {{}, nullptr, nullptr, Copy<&TRequest::Password>},
    {{}, nullptr, nullptr, Copy<&TRequest::BasicAuthentication>},
};

// Read before the entity's lines; a response record is never written or copied as such.
constexpr THeaderField<TResponse> kResponseFields[] = {
    {"Location", ReadText<&TResponse::Location>, nullptr, nullptr},
    {"Server", ReadText<&TResponse::Server>, nullptr, nullptr},
    {"Proxy-Connection", ReadText<&TResponse::ProxyConnection>, nullptr, nullptr},
    {"Content-Range", ReadContentRange, nullptr, nullptr},
    {"WWW-Authenticate", ReadChallenges<&TResponse::WWWAuthenticate>, nullptr, nullptr},
    {"Proxy-Authenticate", ReadChallenges<&TResponse::ProxyAuthenticate>, nullptr, nullptr},
};

constexpr THeaderField<TProxy> kProxyFields[] = {
    {{}, nullptr, nullptr, Copy<&TProxy::ProxyPassword>},
    {{}, nullptr, nullptr, Copy<&TProxy::ProxyPort>},
    {{}, nullptr, nullptr, Copy<&TProxy::ProxyServer>},
    {{}, nullptr, nullptr, Copy<&TProxy::ProxyUsername>},
    {{}, nullptr, nullptr, Copy<&TProxy::BasicAuthentication>},
};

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
  WriteFields(kEntityFields, *this);
  if (!CustomHeaders.Empty()) HeaderLines.SetText(HeaderLines.Text() + CustomHeaders.Text());
}

void TNetEntityHeaderInfo::ReadFromLines() {
  ReadFields(kEntityFields, *this);
}

void TNetEntityHeaderInfo::AssignTo(TNetEntityHeaderInfo& destination) const {
  AssignEntityTo(destination);
}

void TNetEntityHeaderInfo::AssignEntityTo(TNetEntityHeaderInfo& destination) const {
  CopyFields(kEntityFields, *this, destination);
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
  WriteFields(kRequestFields, *this);
}

void TNetRequestHeaderInfo::ReadFromLines() {
  ReadFields(kRequestFields, *this);
  TNetEntityHeaderInfo::ReadFromLines();
}

void TNetRequestHeaderInfo::AssignTo(TNetEntityHeaderInfo& destination) const {
  auto* request = dynamic_cast<TNetRequestHeaderInfo*>(&destination);
  if (request == nullptr) {
    TNetEntityHeaderInfo::AssignTo(destination);
    return;
  }
  CopyFields(kRequestFields, *this, *request);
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
  ReadFields(kResponseFields, *this);
  TNetEntityHeaderInfo::ReadFromLines();
}

// ---- proxy --------------------------------------------------------------------------------

void TNetProxyConnectionInfo::Assign(const TNetProxyConnectionInfo& source) {
  CopyFields(kProxyFields, source, *this);
}

void TNetProxyConnectionInfo::WriteProxyLines(TNetHeaderList& lines) {
  WriteAuthorization(lines, "Proxy-Authorization", Authenticator, BasicAuthentication,
                     ProxyUsername, ProxyPassword);
}

}  // namespace lumora::net
