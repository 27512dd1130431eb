#include "app/setup_check.h"

#include <gtest/gtest.h>

#include <string>

#include "app/failures.h"
#include "rtl/stream.h"

namespace lumora::app {
namespace {

// A key and a signature made with the openssl command line for the text of a 5-byte file.
const std::string kKey =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEWIZMvBfzTXJ5PeM47YyltjF0h9JvweY4I3KsTBWrrbDqA56UlbDGacE6"
    "wrEMrG/C/lhhCUFHM9qHAIwi+h2C8w==";
const std::string kBody = "hello";

SetupIntegrity HashedEntry() {
  SetupIntegrity entry;
  entry.size = 5;
  entry.sha256 =
      *ParseSha256Hex("2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
  return entry;
}

std::string FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EDownloadFailed& error) {
    return error.what();
  }
  return "";
}

TEST(SetupCheckTest, SignedTextNamesFileSizeAndLowerCaseHash) {
  EXPECT_EQ(SignedSetupText("TavrelClient101.exe", 5, HashedEntry().sha256),
            "TavrelClient101.exe\n5\n"
            "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824\n");
}

// A file partly on disk from an earlier run is hashed first; the rest goes on from there.
TEST(SetupCheckTest, GoesOnFromBytesAlreadyOnDisk) {
  for (std::size_t split = 0; split <= kBody.size(); ++split) {
    SCOPED_TRACE(split);
    SetupCheck check(HashedEntry(), "TavrelClient101.exe", "");
    rtl::TStringStream prefix(kBody.substr(0, split));
    check.AbsorbStream(prefix);
    check.Absorb(kBody.data() + split, std::int64_t(kBody.size() - split));
    EXPECT_NO_THROW(check.Finish());
  }
  SetupCheck changed(HashedEntry(), "TavrelClient101.exe", "");
  rtl::TStringStream prefix("jel");
  changed.AbsorbStream(prefix);
  changed.Absorb("lo", 2);
  EXPECT_NE(FailureOf([&] { changed.Finish(); }).find("SHA-256 校验值不符"), std::string::npos);
}

// The body is checked in memory as it arrives: more than the entry announces is refused when it
// arrives, and a body written over cannot be checked.
TEST(SetupCheckTest, ArrivingBytesPastTheSizeOrWrittenOverAreRefused) {
  rtl::TMemoryStream buffer;
  buffer.WriteText("hello!");
  SetupCheck check(HashedEntry(), "TavrelClient101.exe", "");
  check.AbsorbArrived(buffer, 4, false);
  EXPECT_EQ(check.Absorbed(), 0) << "a few bytes wait for more";
  EXPECT_NE(FailureOf([&] { check.AbsorbArrived(buffer, 6, false); }).find("多于"),
            std::string::npos)
      << "the size is checked on every call";
  check.AbsorbArrived(buffer, 4, true);
  EXPECT_NE(FailureOf([&] { check.AbsorbArrived(buffer, 3, true); }).find("改写"),
            std::string::npos);
  check.AbsorbArrived(buffer, 5, true);
  EXPECT_NO_THROW(check.Finish());
  EXPECT_NE(FailureOf([&] { check.CheckAnnouncedLength(6); }).find("服务器声明 6 字节"),
            std::string::npos);
  EXPECT_NO_THROW(check.CheckAnnouncedLength(5));
  EXPECT_NO_THROW(check.CheckAnnouncedLength(-1)) << "a length not announced is counted instead";
}

// A key the program cannot use refuses every download rather than letting one through unchecked.
TEST(SetupCheckTest, UnusableKeyRefusesEveryDownload) {
  const std::string otherCurve =  // a key on the curve secp256k1
      "MFYwEAYHKoZIzj0CAQYFK4EEAAoDQgAE" + kKey.substr(36);
  for (const std::string& key : {std::string("not base64!"), kKey.substr(4), otherCurve}) {
    SCOPED_TRACE(key);
    EXPECT_NE(
        FailureOf([&] { SetupCheck(HashedEntry(), "TavrelClient101.exe", key); }).find("公钥无效"),
        std::string::npos);
  }
}

}  // namespace
}  // namespace lumora::app
