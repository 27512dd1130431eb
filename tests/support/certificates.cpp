/*
 * Creates a small certificate set by running the openssl command through the shell inside the
 * helper's temporary folder. The constructor makes an authority and a key, then signs certificates
 * with different names and lifetimes; SignedFor adds more later. Every command goes through
 * OpenSSL, which records the first failure in problem_ and then refuses to run anything more, so a
 * single Problem check covers the whole chain.
 */
#include "support/certificates.h"

namespace lumora::test {

namespace {

constexpr const char* kNewKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
constexpr const char* kSign = "x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial ";

}  // namespace

bool TestCertificates::OpenSSL(const std::string& arguments) {
  // After a failure nothing more runs, so problem_ keeps the first error rather than the errors
  // that follow from it.
  if (!problem_.empty()) return false;
  const ProgramRun run = RunProgram(
      "/bin/sh",
      "-c " + ShellQuoted("cd " + ShellQuoted(folder_.Path()) + " && openssl " + arguments));
  if (run.exit_status != 0) problem_ = "openssl " + arguments + " failed: " + run.err;
  return problem_.empty();
}

TestCertificates::TestCertificates() {
  folder_.WriteFile("localhost.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
  folder_.WriteFile("other_host.ext", "subjectAltName=DNS:other.example\n");
  OpenSSL(std::string("req -x509 ") + kNewKey +
          " -keyout ca.key -out ca.pem -days 3 -subj /CN=Lumora-Test-Authority");
  OpenSSL(std::string("req ") + kNewKey +
          " -keyout server.key -out server.csr -subj /CN=localhost");
  OpenSSL("pkey -in server.key -aes128 -out server_locked.key -passout " +
          ShellQuoted(std::string("pass:") + kKeyPassword));
  const std::string sign = kSign;
  OpenSSL(sign + "-days 3 -extfile localhost.ext -out valid.pem");
  // Valid until a day before it was made.
  OpenSSL(sign + "-days -1 -extfile localhost.ext -out expired.pem");
  OpenSSL(sign + "-days 3 -extfile other_host.ext -out other_host.pem");
  OpenSSL(
      "req -x509 -key server.key -out self_signed.pem -days 3 -subj /CN=localhost "
      "-addext subjectAltName=DNS:localhost,IP:127.0.0.1");
}

std::string TestCertificates::SignedFor(const std::string& alternativeNames) {
  // The counter gives each call its own .ext and .pem names, so later certificates never overwrite
  // earlier ones.
  const std::string name = "signed_" + std::to_string(++made_);
  folder_.WriteFile(name + ".ext", "subjectAltName=" + alternativeNames + "\n");
  if (!OpenSSL(std::string(kSign) + "-days 3 -extfile " + name + ".ext -out " + name + ".pem")) {
    return {};
  }
  return Path(name + ".pem");
}

}  // namespace lumora::test
