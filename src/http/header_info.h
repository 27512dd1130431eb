// Typed HTTP header records: entity, request, response and proxy settings, with the rules that
// turn their fields into header lines and back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "http/authentication.h"
#include "http/header_list.h"
#include "rtl/date_time.h"

namespace lumora::net {

inline constexpr const char* kDefaultAccept = "text/html, */*";
inline constexpr const char* kDefaultUserAgent = "Mozilla/3.0 (compatible; Lumora Net Library)";

// Fields shared by requests and responses. Date-time fields are local time; 0 means not set.
class TNetEntityHeaderInfo {
 public:
  TNetEntityHeaderInfo();
  virtual ~TNetEntityHeaderInfo() = default;
  TNetEntityHeaderInfo(const TNetEntityHeaderInfo&) = delete;
  TNetEntityHeaderInfo& operator=(const TNetEntityHeaderInfo&) = delete;

  // Copies the fields that the destination's kind shares with this record.
  void Assign(const TNetEntityHeaderInfo& source) { source.AssignTo(*this); }

  // Sets the fields from HeaderLines.
  virtual void ReadFromLines();
  // Rebuilds HeaderLines from the fields (custom headers appended unchanged).
  virtual void WriteToLines();
  // Resets the fields to their defaults; CacheControl, Pragma and CustomHeaders stay.
  virtual void ClearFields();

  // The body length; -1 when unknown. Setting it also sets ContentLengthKnown.
  int64_t ContentLength() const { return contentLength_; }
  void SetContentLength(int64_t length);
  bool ContentLengthKnown() const { return contentLengthKnown_; }

  std::string CacheControl;
  std::string Connection;
  std::string ContentEncoding;
  std::string ContentLanguage;
  uint32_t ContentRangeEnd = 0;
  uint32_t ContentRangeStart = 0;
  std::string ContentType;
  std::string ContentVersion;
  TNetHeaderList CustomHeaders;
  rtl::TDateTime Date = 0;
  rtl::TDateTime Expires = 0;
  rtl::TDateTime LastModified = 0;
  std::string Pragma;
  TNetHeaderList HeaderLines;  // the raw header lines; folded at 1024 columns

 protected:
  virtual void AssignTo(TNetEntityHeaderInfo& destination) const;
  void AssignEntityTo(TNetEntityHeaderInfo& destination) const;

 private:
  int64_t contentLength_ = -1;
  bool contentLengthKnown_ = false;
};

class TNetRequestHeaderInfo : public TNetEntityHeaderInfo {
 public:
  TNetRequestHeaderInfo();

  void ReadFromLines() override;
  void WriteToLines() override;
  void ClearFields() override;

  std::string Accept;
  std::string AcceptCharSet;
  std::string AcceptEncoding;
  std::string AcceptLanguage;
  bool BasicAuthentication = false;
  std::string Host;
  std::string From;
  std::string Password;
  std::string Referer;
  std::string UserAgent;
  std::string Username;
  std::string ProxyConnection;
  // Answers the server's challenges; written as the "Authorization" line. With
  // BasicAuthentication set and none present, a Basic one is made from Username and Password.
  std::unique_ptr<TNetAuthentication> Authenticator;

 protected:
  void AssignTo(TNetEntityHeaderInfo& destination) const override;
};

class TNetResponseHeaderInfo : public TNetEntityHeaderInfo {
 public:
  TNetResponseHeaderInfo();

  void ReadFromLines() override;
  void ClearFields() override;

  std::string Location;
  std::string ProxyConnection;
  TNetHeaderList ProxyAuthenticate;  // one challenge per "Proxy-Authenticate" line
  std::string Server;
  TNetHeaderList WWWAuthenticate;  // one challenge per "WWW-Authenticate" line
};

// The HTTP proxy to go through; an empty ProxyServer means a direct connection.
class TNetProxyConnectionInfo {
 public:
  void Assign(const TNetProxyConnectionInfo& source);
  // Adds the "Proxy-Authorization" line, as the request record adds "Authorization".
  void WriteProxyLines(TNetHeaderList& lines);

  bool BasicAuthentication = false;
  std::string ProxyPassword;
  int ProxyPort = 0;
  std::string ProxyServer;
  std::string ProxyUsername;
  std::unique_ptr<TNetAuthentication> Authenticator;  // answers the proxy's challenges
};

}  // namespace lumora::net
