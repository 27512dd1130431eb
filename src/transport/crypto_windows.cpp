// The crypto service over CNG.
#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>

#include <cstring>

#include "transport/crypto.h"

namespace lumora::net {

namespace {

bool Succeeded(NTSTATUS status) {
  // Negative NTSTATUS values are errors; zero and positive values both count as success.
  return status >= 0;
}

[[noreturn]] void Fail(const char* step, NTSTATUS status) {
  char code[16];
  // The status is shown as eight hex digits in the message.
  std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(status));
  throw ENetCryptoError(std::string("The system's crypto service failed: ") + step + " (0x" + code +
                        ")");
}

// A provider of one algorithm, opened on first use and kept for the process.
BCRYPT_ALG_HANDLE Provider(const wchar_t* algorithm) {
  BCRYPT_ALG_HANDLE provider = nullptr;
  const NTSTATUS status = ::BCryptOpenAlgorithmProvider(&provider, algorithm, nullptr, 0);
  if (!Succeeded(status)) Fail("BCryptOpenAlgorithmProvider", status);
  return provider;
}

BCRYPT_ALG_HANDLE Sha256Provider() {
  // The provider is opened once, by the first caller. If opening throws, the static stays
  // uninitialized and the next call tries again.
  static const BCRYPT_ALG_HANDLE kProvider = Provider(BCRYPT_SHA256_ALGORITHM);
  return kProvider;
}

BCRYPT_ALG_HANDLE P256Provider() {
  static const BCRYPT_ALG_HANDLE kProvider = Provider(BCRYPT_ECDSA_P256_ALGORITHM);
  return kProvider;
}

[[noreturn]] void NotSupported() {
  throw ENetCryptoError("Making keys and signatures is not supported on Windows.");
}

}  // namespace

struct TSha256::TState {
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool finished = false;
  ~TState() {
    if (hash != nullptr) ::BCryptDestroyHash(hash);
  }
};

TSha256::TSha256() : state_(std::make_unique<TState>()) {
  const NTSTATUS status =
      ::BCryptCreateHash(Sha256Provider(), &state_->hash, nullptr, 0, nullptr, 0, 0);
  if (!Succeeded(status)) Fail("BCryptCreateHash", status);
}

TSha256::~TSha256() = default;

void TSha256::Update(const void* data, std::size_t size) {
  if (state_->finished) throw ENetCryptoError("SHA-256: the digest is already finished");
  // BCryptHashData takes at most 4 GiB - 1 bytes a call.
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t left = size; left > 0;) {
    // Data is fed in pieces of at most 0x40000000 bytes, so each length fits in a ULONG. Example:
    // 3 GiB of data takes three calls.
    const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(left, 0x40000000));
    const NTSTATUS status = ::BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), piece, 0);
    if (!Succeeded(status)) Fail("BCryptHashData", status);
    bytes += piece;
    left -= piece;
  }
  bytesHashed_ += static_cast<std::int64_t>(size);
}

TSha256Digest TSha256::Finish() {
  if (state_->finished) throw ENetCryptoError("SHA-256: the digest is already finished");
  // The flag is set before BCryptFinishHash, so a failed finish also leaves the object unusable.
  state_->finished = true;
  TSha256Digest digest{};
  // The digest array is 32 bytes, which is the size of a SHA-256 hash, so its length matches what
  // the algorithm produces.
  const NTSTATUS status = ::BCryptFinishHash(state_->hash, digest.data(), digest.size(), 0);
  if (!Succeeded(status)) Fail("BCryptFinishHash", status);
  return digest;
}

bool VerifyP256Signature(std::string_view publicKey, std::string_view message,
                         std::string_view signature) {
  // point holds X then Y, 32 bytes each. It is empty unless the key matches the P-256 header
  // exactly.
  const std::string point = P256PointOf(publicKey);
  if (point.empty() || signature.size() != kP256SignatureSize) return false;
  // CNG verifies a hash rather than a message, so the SHA-256 of the message is computed here
  // first.
  TSha256Digest digest = Sha256Of(message);

  // The public blob: its header, then X and Y.
  unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
  // The header gives the P-256 public magic value and the length of one coordinate, 32 bytes.
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob, &header, sizeof header);
  std::memcpy(blob + sizeof header, point.data(), point.size());
  BCRYPT_KEY_HANDLE key = nullptr;
  NTSTATUS status = ::BCryptImportKeyPair(P256Provider(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &key,
                                          blob, sizeof blob, 0);
  // A point that is not on the curve.
  if (!Succeeded(status)) return false;
  // The copy exists because BCryptVerifySignature takes a non-const buffer. CNG expects r then s,
  // the same layout as the 64-byte signature.
  std::string copy(signature);
  status = ::BCryptVerifySignature(key, nullptr, digest.data(), digest.size(),
                                   reinterpret_cast<PUCHAR>(copy.data()), copy.size(), 0);
  ::BCryptDestroyKey(key);
  // Only status 0 counts as valid; every other status gives false.
  return status == 0;
}

TP256KeyPair GenerateP256Key() {
  // NotSupported always throws, so these functions never return a value.
  NotSupported();
}

std::string P256PublicKeyOf(std::string_view) {
  NotSupported();
}

std::string SignP256(std::string_view, std::string_view) {
  NotSupported();
}

}  // namespace lumora::net
