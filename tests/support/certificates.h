// Certificates for encrypted test peers, made with the openssl command in a temporary folder:
// a test authority and, for the host name "localhost" (and 127.0.0.1), a certificate it
// signed, one that has expired, one for another host, and a self-signed one. All share one key.
#pragma once

#include <string>

#include "support/files.h"

namespace lumora::test {

class TestCertificates {
 public:
  TestCertificates();

  // Empty when every file was made; otherwise what went wrong.
  const std::string& Problem() const { return problem_; }

  std::string Authority() const { return Path("ca.pem"); }
  std::string Key() const { return Path("server.key"); }
  // The same key, locked with kKeyPassword.
  std::string LockedKey() const { return Path("server_locked.key"); }
  static constexpr const char* kKeyPassword = "open sesame";
  std::string Valid() const { return Path("valid.pem"); }
  std::string Expired() const { return Path("expired.pem"); }
  std::string OtherHost() const { return Path("other_host.pem"); }
  std::string SelfSigned() const { return Path("self_signed.pem"); }
  // One more certificate for the same key, signed by the authority for the given subject
  // alternative names ("DNS:name", "IP:address", comma-separated); empty when it could not be
  // made (Problem says why).
  std::string SignedFor(const std::string& alternativeNames);

 private:
  std::string Path(const std::string& name) const { return folder_.Path() + "/" + name; }
  // Runs openssl with the arguments (relative file names are in the folder); false on failure.
  bool OpenSSL(const std::string& arguments);

  TempFolder folder_;
  std::string problem_;
  int made_ = 0;  // certificates made by SignedFor
};

}  // namespace lumora::test
