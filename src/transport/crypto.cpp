/*
 * Holds the crypto helpers that are the same on every platform: a one-call SHA-256 built on
 * TSha256, and the extraction of a P-256 point from a public key. The point is found by comparing
 * the key with one fixed 27-byte DER header and taking the 64 bytes that follow it.
 */
#include "transport/crypto.h"

#include <cstring>

namespace lumora::net {

namespace {

// SEQUENCE { SEQUENCE { OID id-ecPublicKey, OID prime256v1 }, BIT STRING { 0x04 ...
constexpr unsigned char kP256PublicKeyHeader[] = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
    0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
static_assert(sizeof kP256PublicKeyHeader + 64 == kP256PublicKeySize);

}  // namespace

TSha256Digest Sha256Of(std::string_view bytes) {
  TSha256 hash;
  hash.Update(bytes);
  return hash.Finish();
}

std::string P256PointOf(std::string_view publicKey) {
  // Any other encoding of the same key, such as a compressed point or explicit curve parameters,
  // fails this byte compare and gives an empty result.
  if (publicKey.size() != kP256PublicKeySize ||
      std::memcmp(publicKey.data(), kP256PublicKeyHeader, sizeof kP256PublicKeyHeader) != 0) {
    return {};
  }
  return std::string(publicKey.substr(sizeof kP256PublicKeyHeader));
}

}  // namespace lumora::net
