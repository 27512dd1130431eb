// Linked with the key library the build makes from publisher-test-key.pem, as the installer's is
// made from the key it is configured with: nothing sets a key at run time here.
#include <gtest/gtest.h>

#include <string>

#include "app/failures.h"
#include "app/setup_check.h"
#include "publisher_test_key.h"

namespace lumora::app {
namespace {

TEST(CompiledKeyTest, PemFileIsCompiledInAsItsBase64) {
  EXPECT_EQ(CompiledCatalogueKey(), kPublisherKey);
}

// Only an entry the compiled key signed for this very file is downloaded and its body accepted.
TEST(CompiledKeyTest, EntriesAreHeldToTheCompiledKey) {
  struct Case {
    const char* name;
    std::string signature;  // Base64; empty: the entry is unsigned
    std::string refusal;    // empty: accepted
  };
  std::string changed = kSign101;
  changed[10] = changed[10] == 'A' ? 'B' : 'A';
  const std::string wrong = "这个版本的发布者签名不正确";
  const Case cases[] = {
      {"signed", kSign101, ""},
      {"unsigned", "", "这个版本没有发布者的签名"},
      {"signature changed", changed, wrong},
      {"signature of another version", kSign1203, wrong},
  };
  const std::string body(120000, 'z');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupIntegrity entry;
    entry.size = std::int64_t(body.size());
    entry.sha256 = *ParseSha256Hex(kSetupHash);
    if (!c.signature.empty()) entry.signature = *ParseSignature(c.signature);
    try {
      SetupCheck check(entry, "TavrelClient101.exe", CompiledCatalogueKey());
      check.Absorb(body.data(), std::int64_t(body.size()));
      check.Finish();
      EXPECT_EQ(c.refusal, "") << "accepted";
    } catch (const EDownloadRefused& refused) {
      EXPECT_NE(c.refusal, "") << refused.what();
      EXPECT_NE(std::string(refused.what()).find(c.refusal), std::string::npos) << refused.what();
    }
  }
}

}  // namespace
}  // namespace lumora::app
