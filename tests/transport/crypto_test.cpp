// Known answers of the system's crypto library, the same on every system. The vectors were made
// with the openssl command line.
#include "transport/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace lumora::net {
namespace {

// Turns each pair of hex digits into one byte. A final lone digit is skipped, because the loop
// needs two digits left.
std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// Writes lowercase digits with the high nibble first, which is the form of the expected digests
// below.
std::string HexOf(const TSha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

const std::string kKey = FromHex(
    "3059301306072a8648ce3d020106082a8648ce3d0301070342000458864cbc17f34d72793de338ed8ca5b6317487"
    "d26fc1e6382372ac4c15abadb0ea039e9495b0c669c13ac2b10cac6fc2fe586109414733da87008c22fa1d82f3");
const std::string kOtherKey = FromHex(
    "3059301306072a8648ce3d020106082a8648ce3d030107034200042007019bd631dfda8f5eca924f95ae055d0728"
    "2a9158f43461014c7a8be55585ae385a634cf6e4b7add34f1ae22346fb68b574436b7d2de5a0318435f0f4ff92");
// Its r begins with a zero byte, which the encodings of both libraries have to keep apart.
const std::string kKnownAnswerSignature = FromHex(
    "00ce99dce2f2b4b63b9f658553345a036d5cad89c4749fe70895850b96544b90"
    "5c4f9522064e348a53e285eba77a4aea218770dac89fceb74fdae98464d4c730");
const std::string kEmptyMessageSignature = FromHex(
    "3236e9304df739b61351bcd9819bca026899b053ea63e4102f4f733dbc7cc4ea"
    "09f5c754397e7002a3f0224d4b001d1b822b79f86a9e9f3dd9ca5c988886a835");

TEST(CryptoTest, Sha256KnownAnswers) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Each message is hashed in one call and then again in pieces, and both results must match the
  // same digest.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 20));
    EXPECT_EQ(HexOf(Sha256Of(c.message)), c.digest);
    // In uneven pieces, as a download arrives.
    TSha256 pieces;
    // Piece sizes run 1, 4, 13, 40, 121 and so on, since each is three times the last plus one.
    // substr cuts the final piece at the message end, so "abc" goes in as "a" and then "bc". The
    // empty message makes no Update call at all.
    for (std::size_t at = 0, piece = 1; at < c.message.size(); at += piece, piece = piece * 3 + 1) {
      pieces.Update(std::string_view(c.message).substr(at, piece));
    }
    EXPECT_EQ(pieces.BytesHashed(), std::int64_t(c.message.size()));
    EXPECT_EQ(HexOf(pieces.Finish()), c.digest);
    // After Finish, any further Update must throw instead of changing the finished digest.
    EXPECT_THROW(pieces.Update("x"), ENetCryptoError) << "a finished digest takes no more";
  }
}

TEST(CryptoTest, P256SignatureKnownAnswers) {
  // Flips the lowest bit of the signature's last byte.
  std::string flippedLast = kKnownAnswerSignature;
  flippedLast.back() ^= 1;
  // The 64-byte signature is split into two 32-byte halves that change places.
  std::string swapped = kKnownAnswerSignature.substr(32) + kKnownAnswerSignature.substr(0, 32);
  // Flips the lowest bit of the key's last byte.
  std::string offCurve = kKey;
  offCurve.back() ^= 1;
  struct Case {
    const char* name;
    std::string key;
    std::string message;
    std::string signature;
    bool valid;
  };
  // Only the first two cases verify. All the others must return false; an exception would make the
  // check fail.
  const Case cases[] = {
      {"valid", kKey, "known answer", kKnownAnswerSignature, true},
      {"empty message", kKey, "", kEmptyMessageSignature, true},
      {"message changed", kKey, "known answer!", kKnownAnswerSignature, false},
      {"message of another signature", kKey, "", kKnownAnswerSignature, false},
      {"signature changed", kKey, "known answer", flippedLast, false},
      {"r and s swapped", kKey, "known answer", swapped, false},
      {"signature short", kKey, "known answer", kKnownAnswerSignature.substr(1), false},
      {"signature all zero", kKey, "known answer", std::string(64, '\0'), false},
      {"signature all ones", kKey, "known answer", std::string(64, '\xff'), false},
      {"another key", kOtherKey, "known answer", kKnownAnswerSignature, false},
      {"point off the curve", offCurve, "known answer", kKnownAnswerSignature, false},
      {"key cut short", kKey.substr(0, 90), "known answer", kKnownAnswerSignature, false},
      {"no key", "", "known answer", kKnownAnswerSignature, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SCOPED_TRACE names the case in any failure message, because the loop reuses the same check.
    EXPECT_EQ(VerifyP256Signature(c.key, c.message, c.signature), c.valid);
  }
}

TEST(CryptoTest, PublisherKeysSignWhatTheyVerify) {
#ifdef _WIN32
  // On Windows, key generation must throw; the rest of the test runs only on other systems.
  EXPECT_THROW(GenerateP256Key(), ENetCryptoError) << "signing is the publisher's, on Linux";
#else
  const TP256KeyPair pair = GenerateP256Key();
  // The public key's point must come out as 64 bytes.
  EXPECT_EQ(P256PointOf(pair.publicKey).size(), 64u);
  // Deriving the public key from the private one must give back the generated public key.
  EXPECT_EQ(P256PublicKeyOf(pair.privateKey), pair.publicKey);
  const std::string signature = SignP256(pair.privateKey, "TavrelClient101.exe\n5\nab\n");
  EXPECT_TRUE(VerifyP256Signature(pair.publicKey, "TavrelClient101.exe\n5\nab\n", signature));
  // The same signature must fail under the fixed test key, so it is bound to the key that made it.
  EXPECT_FALSE(VerifyP256Signature(kKey, "TavrelClient101.exe\n5\nab\n", signature));
  // Text that is not a key must throw instead of producing a signature.
  EXPECT_THROW(SignP256("not a key", "x"), ENetCryptoError);
#endif
}

}  // namespace
}  // namespace lumora::net
