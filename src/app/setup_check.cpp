/*
 * Checks a setup program against its catalogue entry before and while it downloads. The
 * constructor refuses an entry with a problem. When a key is given, it also refuses an unsigned
 * entry or a signature that does not hold over the file name, size and hash. When the entry has a
 * hash, it starts a background feed into a SHA-256. Absorb, AbsorbStream and AbsorbArrived then
 * pass the bytes on in file order while counting them against the entry's size. Finish compares
 * the final count and hash. Crypto errors at any step are turned into EDownloadRefused.
 */
#include "app/setup_check.h"

#include <algorithm>

#include "app/download_meter.h"
#include "app/failures.h"
#include "app/text.h"
#include "http/encoder.h"

namespace lumora::app {

namespace {

constexpr std::size_t kSignatureTextSize = 88;
constexpr const char* kNothingFetched = " 没有下载任何文件.";

// Accepts hex digits of either case; -1 marks any other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBase64Character(char c) {
  return net::kBase64Alphabet.find(c) != std::string_view::npos;
}

// Base64 without line breaks whose decoded length is exactly `size`; nullopt otherwise.
std::optional<std::string> DecodeBase64(std::string_view text, std::size_t size) {
  // Base64 without line breaks has one '=' per byte missing from the last group of three. For a
  // 64-byte signature, 64 % 3 is 1, so fill is 2 and the text must be (66 / 3) * 4 = 88
  // characters: 86 alphabet characters, then "==".
  const std::size_t fill = (3 - size % 3) % 3;
  if (text.size() != (size + 2) / 3 * 4) return std::nullopt;
  const std::string_view data = text.substr(0, text.size() - fill);
  if (!std::all_of(data.begin(), data.end(), IsBase64Character) ||
      text.substr(data.size()).find_first_not_of('=') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string bytes = net::TNetDecoder4to3().DecodeText(text);
  if (bytes.size() != size) return std::nullopt;
  return bytes;
}

// The key compiled into the program, or the one a test gave, as DER.
std::string DecodeKey(const std::string& keyBase64) {
  // A text that does not decode goes on as an empty DER, so the point check alone decides whether
  // the key is refused.
  const std::string der = DecodeBase64(keyBase64, net::kP256PublicKeySize).value_or("");
  if (net::P256PointOf(der).empty()) {
    throw EDownloadRefused(
        "无法下载: 程序内置的发布者公钥无效 (应为 P-256 公钥), 无法确认安装程序来自发布者." +
        std::string(kNothingFetched));
  }
  return der;
}

// These helpers only build the exception; their callers throw it.
EDownloadRefused Damaged(const std::string& detail) {
  return EDownloadRefused("下载的安装程序已损坏或不是发布者发布的 (" + detail +
                          "). 没有保存或启动任何文件.");
}

EDownloadRefused MoreThanAnnounced(std::int64_t size) {
  return Damaged("服务器发来的数据多于版本目录中的 " + Narrow(SizeText(size)) + " (" +
                 std::to_string(size) + " 字节)");
}

EDownloadRefused CannotCheck(const std::exception& error) {
  return EDownloadRefused("无法校验安装程序: 系统的加密功能不可用 (" + std::string(error.what()) +
                          ")." + kNothingFetched);
}

}  // namespace

std::optional<std::int64_t> ParseSetupSize(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::int64_t size = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    size = size * 10 + (c - '0');
  }
  // Zero and sizes above kLargestSetupProgram are treated as malformed.
  if (size == 0 || size > kLargestSetupProgram) return std::nullopt;
  return size;
}

std::optional<std::string> ParseSha256Hex(std::string_view text) {
  if (text.size() != 2 * net::kSha256Size) return std::nullopt;
  std::string bytes;
  // Each pair of characters becomes one byte, high nibble first, so 64 characters give 32 bytes.
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

std::optional<std::string> ParseSignature(std::string_view text) {
  if (text.size() != kSignatureTextSize) return std::nullopt;
  return DecodeBase64(text, net::kP256SignatureSize);
}

std::string HexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    // Always lower case, because the signed text carries the hash in lower-case hex and a
    // different case would change what is verified.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

std::string SignedSetupText(std::string_view fileName, std::int64_t size, std::string_view sha256) {
  // Every line, the last one included, ends in "\n", matching the text the publisher signs.
  return std::string(fileName) + "\n" + std::to_string(size) + "\n" + HexOf(sha256) + "\n";
}

SetupCheck::SetupCheck(const SetupIntegrity& entry, const std::string& fileName,
                       const std::string& keyBase64)
    : entry_(entry) {
  if (!entry.problem.empty()) {
    throw EDownloadRefused("无法下载: 版本目录中这个版本的" + entry.problem + "." +
                           kNothingFetched);
  }
  try {
    // The key is decoded before the entry is looked at, so a bad key refuses even an entry that
    // carries no signature.
    if (!keyBase64.empty()) {
      const std::string key = DecodeKey(keyBase64);
      if (entry.signature.empty() || entry.size < 0 || entry.sha256.empty()) {
        throw EDownloadRefused(
            "无法下载: 版本目录中这个版本没有发布者的签名 (或缺少签名所需的 Ver_Size 和 "
            "Ver_Sha256), 无法确认安装程序来自发布者." +
            std::string(kNothingFetched));
      }
      if (!net::VerifyP256Signature(key, SignedSetupText(fileName, entry.size, entry.sha256),
                                    entry.signature)) {
        throw EDownloadRefused(
            "无法下载: 这个版本的发布者签名不正确, 版本目录不是发布者发布的或已被改动." +
            std::string(kNothingFetched));
      }
    }
    // Without a hash nothing is fed, and hash_ and feed_ stay empty together, so Finish checks
    // only the size.
    if (!entry.sha256.empty()) {
      hash_.emplace();
      feed_.emplace([this](const char* data, std::size_t size) { hash_->Update(data, size); });
    }
  } catch (const net::ENetCryptoError& error) {
    throw CannotCheck(error);
  }
}

void SetupCheck::Absorb(const void* data, std::int64_t size) {
  if (size <= 0) return;
  // Compares against the bytes still allowed instead of adding, so the sum is never formed. With
  // size 100 and 90 absorbed, an 11-byte piece raises.
  if (entry_.size >= 0 && size > entry_.size - absorbed_) throw MoreThanAnnounced(entry_.size);
  try {
    if (feed_) feed_->Write(data, static_cast<std::size_t>(size));
  } catch (const net::ENetCryptoError& error) {
    throw CannotCheck(error);
  }
  // Counted only after the feed accepted the bytes.
  absorbed_ += size;
}

void SetupCheck::AbsorbStream(rtl::TStream& source) {
  char block[64 * 1024];
  // Reads 64 KiB blocks from the current position until Read returns nothing.
  for (std::int64_t count; (count = source.Read(block, sizeof block)) > 0;) Absorb(block, count);
}

void SetupCheck::Finish() {
  if (entry_.size >= 0 && absorbed_ != entry_.size) {
    throw Damaged("大小不符: 版本目录中为 " + std::to_string(entry_.size) + " 字节, 收到 " +
                  std::to_string(absorbed_) + " 字节");
  }
  if (!hash_) return;
  try {
    // Ends the feed before the digest is taken, so every byte has reached the hash.
    feed_->Finish();
    const net::TSha256Digest digest = hash_->Finish();
    if (std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()) !=
        entry_.sha256) {
      throw Damaged("SHA-256 校验值不符");
    }
  } catch (const net::ENetCryptoError& error) {
    throw CannotCheck(error);
  }
}

void SetupCheck::AbsorbArrived(const rtl::TMemoryStream& buffer, std::int64_t end, bool complete) {
  if (end < absorbed_) throw Damaged("下载中的数据被改写, 无法校验");
  // The size limit is checked on every call, even when the bytes are then held back.
  if (entry_.size >= 0 && end > entry_.size) throw MoreThanAnnounced(entry_.size);
  // With 600 KiB waiting and the body not complete, nothing is absorbed yet. At 1.2 MiB waiting,
  // all of it is absorbed at once.
  if (!complete && end - absorbed_ < kHashPiece) return;
  Absorb(buffer.Memory() + absorbed_, end - absorbed_);
}

void SetupCheck::CheckAnnouncedLength(std::int64_t announced) const {
  // A negative announced length means none was given, and it is skipped.
  if (entry_.size >= 0 && announced >= 0 && announced != entry_.size) {
    throw Damaged("大小不符: 版本目录中为 " + std::to_string(entry_.size) + " 字节, 服务器声明 " +
                  std::to_string(announced) + " 字节");
  }
}

}  // namespace lumora::app
