// What a catalogue entry says about its setup program ("Ver_Size", "Ver_Sha256", "Ver_Sign"),
// and the check of a download against it while the bytes arrive.
//
// The publisher signs, with ECDSA P-256 over SHA-256, the text
//   <file name> "\n" <size in decimal> "\n" <SHA-256 in lower-case hex> "\n"
// and the catalogue carries the signature as Base64 of r followed by s (64 bytes, 88
// characters). The file name is part of the text, so that an entry signed for one version is
// refused when it is served as another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/background_feed.h"
#include "rtl/stream.h"
#include "transport/crypto.h"

namespace lumora::app {

struct SetupIntegrity {
  std::int64_t size = -1;  // -1: not given
  std::string sha256;      // 32 bytes, empty when not given
  std::string signature;   // 64 bytes, empty when not given
  // Why a member could not be read, in the user's words (UTF-8). An entry with a problem is never
  // downloaded: no member of it is half-used.
  std::string problem;
};

// The member values as the catalogue writes them; nullopt when malformed.
std::optional<std::int64_t> ParseSetupSize(std::string_view text);
std::optional<std::string> ParseSha256Hex(std::string_view text);
std::optional<std::string> ParseSignature(std::string_view text);

std::string HexOf(std::string_view bytes);
std::string SignedSetupText(std::string_view fileName, std::int64_t size, std::string_view sha256);

// The publisher's public key compiled into the program (Base64 of its SubjectPublicKeyInfo),
// empty when the program was built without one. It comes from the key library the program is
// linked with (see cmake/catalogue-key.cmake).
std::string CompiledCatalogueKey();

// One download's check. With a key, an entry must be signed and its signature must hold for the
// file name before a byte is fetched; size and hash are checked whenever the entry gives them.
class SetupCheck {
 public:
  // Raises EDownloadRefused when the entry has a problem, or (with a key) is unsigned or its
  // signature does not hold; raises EDownloadRefused too when the key or the crypto library
  // cannot be used, since nothing unchecked is ever run.
  SetupCheck(const SetupIntegrity& entry, const std::string& fileName,
             const std::string& keyBase64);

  // Counts and hashes the next bytes of the file. Raises EDownloadRefused as soon as the file is
  // longer than the entry says. The bytes are hashed on a thread of their own, beside whatever
  // the caller does next (receiving the following bytes). The file may come in pieces of any size,
  // from several sources (the part already on disk, then the rest as it arrives), in order.
  void Absorb(const void* data, std::int64_t size);
  // Absorbs what is left of source from its position: the part of the file that is already on
  // disk, before the rest arrives.
  void AbsorbStream(rtl::TStream& source);
  // Raises EDownloadRefused unless everything absorbed has the entry's size and hash. Returns once
  // the hashing thread is done with every byte.
  void Finish();

  std::int64_t Absorbed() const { return absorbed_; }
  // Absorbs the bytes of buffer from where the check stopped up to end: the body as it has
  // arrived in memory. Until the last call (complete), bytes wait until there are at least
  // kHashPiece of them, since every copy handed to the hashing thread has a cost of its own; the
  // size is checked on every call all the same. An end before what was absorbed means the body
  // was written over, which the hash cannot follow: that raises EDownloadRefused.
  void AbsorbArrived(const rtl::TMemoryStream& buffer, std::int64_t end, bool complete);
  static constexpr std::int64_t kHashPiece = std::int64_t{1} << 20;
  // Raises EDownloadRefused when the server announces a length other than the entry's.
  void CheckAnnouncedLength(std::int64_t announced) const;

 private:
  SetupIntegrity entry_;
  std::optional<net::TSha256> hash_;
  // Feeds hash_; declared after it, so that its thread ends before the hash goes.
  std::optional<BackgroundFeed> feed_;
  std::int64_t absorbed_ = 0;
};

}  // namespace lumora::app
