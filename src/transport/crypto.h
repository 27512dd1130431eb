// Hashes and signatures from the operating system's own crypto library: libcrypto opened at run
// time (from the same files the SSL layer opens) on POSIX systems, CNG on Windows. Nothing here
// computes a hash or checks a signature by itself. When the library is missing or refuses a
// step, the call raises ENetCryptoError, so that a caller can never take a check that did not
// run for one that passed.
//
// Byte strings are std::string. Keys and signatures are ECDSA over the curve P-256 with
// SHA-256: a public key is a DER SubjectPublicKeyInfo of a named-curve P-256 key, a signature
// is r followed by s, each 32 bytes big-endian (64 bytes in all).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumora::net {

// The crypto library is missing, lacks a function, or failed a step that should not fail.
class ENetCryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr std::size_t kSha256Size = 32;
using TSha256Digest = std::array<std::uint8_t, kSha256Size>;

constexpr std::size_t kP256SignatureSize = 64;
// A P-256 SubjectPublicKeyInfo is always this long: a fixed header and an uncompressed point.
constexpr std::size_t kP256PublicKeySize = 91;

// SHA-256 of data given in pieces of any size. To go on from bytes hashed earlier (a partial
// file), feed those bytes first: the digest depends only on the bytes, not on the pieces.
class TSha256 {
 public:
  // Raises ENetCryptoError when the library cannot hash.
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;

  void Update(const void* data, std::size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // The digest of everything fed so far. Afterwards the object hashes nothing more: Update and
  // Finish raise ENetCryptoError.
  TSha256Digest Finish();
  std::int64_t BytesHashed() const { return bytesHashed_; }

 private:
  struct TState;  // the library's hash object
  std::unique_ptr<TState> state_;
  std::int64_t bytesHashed_ = 0;
};

// The SHA-256 of bytes in one call.
TSha256Digest Sha256Of(std::string_view bytes);

// The 64 bytes X then Y of the key's point, or empty when publicKey is not exactly a named-curve
// P-256 SubjectPublicKeyInfo with an uncompressed point.
std::string P256PointOf(std::string_view publicKey);

// True when signature is a valid signature of message under publicKey. A key that is not P-256
// or a signature that is not 64 bytes gives false. Raises ENetCryptoError only when the library
// cannot do the check.
bool VerifyP256Signature(std::string_view publicKey, std::string_view message,
                         std::string_view signature);

// The publisher's side. Where the library cannot sign (Windows), these raise ENetCryptoError
// "not supported".
struct TP256KeyPair {
  std::string privateKey;  // PKCS#8 DER
  std::string publicKey;   // SubjectPublicKeyInfo DER
};
TP256KeyPair GenerateP256Key();
// The public key belonging to a PKCS#8 (or SEC 1) DER private key; raises ENetCryptoError when
// the text is no P-256 private key.
std::string P256PublicKeyOf(std::string_view privateKey);
// A signature of message (r then s, 64 bytes) made with the private key.
std::string SignP256(std::string_view privateKey, std::string_view message);

}  // namespace lumora::net
