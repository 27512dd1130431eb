// fuzz/catalogue_entry: a version list from arbitrary bytes, with its setup program members read
// and checked against a fixed publisher key. The input is the list's text, then optionally a NUL
// byte and the bytes of a body to check against the first entry. Reading and checking never
// crash; an entry is accepted only when its signed text is the one text the key signed; a body
// is accepted only when it has the entry's size and SHA-256.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue.h"
#include "app/failures.h"
#include "app/setup_check.h"
#include "rtl/code_page.h"
#include "transport/crypto.h"

namespace {

using namespace lumora;

// The key and the one text it signed (for 120000 bytes "z"); the corpus holds the signature.
constexpr const char* kKey =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEWIZMvBfzTXJ5PeM47YyltjF0h9JvweY4I3KsTBWrrbDqA56UlbDGacE6"
    "wrEMrG/C/lhhCUFHM9qHAIwi+h2C8w==";
constexpr std::string_view kSignedText =
    "TavrelClient101.exe\n120000\n"
    "c41422cc2614ad4a45a1f78ef9c6cf7adf687bca529330c738ef8a206e83d105\n";

struct Entry {
  std::u16string number;
  app::SetupIntegrity integrity;
};

void CheckEntry(const Entry& entry, std::string_view body, bool isFirst) {
  const std::u16string digits = app::VersionDigits(app::VersionLabel(entry.number));
  if (!app::IsSafeFileNamePart(digits)) return;
  const std::string fileName = app::SetupFileName(digits);
  for (const std::string& key : {std::string(kKey), std::string()}) {
    try {
      app::SetupCheck check(entry.integrity, fileName, key);
      if (!key.empty() && app::SignedSetupText(fileName, entry.integrity.size,
                                               entry.integrity.sha256) != kSignedText) {
        std::abort();  // a text the key never signed was accepted
      }
      if (!isFirst) continue;
      check.Absorb(body.data(), std::int64_t(body.size()));
      check.Finish();
      const net::TSha256Digest digest = net::Sha256Of(body);
      const bool sizeHolds =
          entry.integrity.size < 0 || entry.integrity.size == std::int64_t(body.size());
      const bool hashHolds =
          entry.integrity.sha256.empty() ||
          entry.integrity.sha256 ==
              std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
      if (!sizeHolds || !hashHolds) std::abort();  // a body unlike the entry was accepted
    } catch (const app::EDownloadFailed&) {
      // Refused, with its message.
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view list = input.substr(0, split);
  const std::string_view body =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  std::vector<Entry> entries;
  try {
    app::ReadVersionNumbers(rtl::AnsiToUtf16(list), [&](const std::u16string& number,
                                                        const app::SetupIntegrity& integrity) {
      entries.push_back({number, integrity});
    });
  } catch (const app::ECatalogueError&) {
    // The entries before the one that could not be read are still checked.
  }
  for (std::size_t i = 0; i < entries.size(); ++i) CheckEntry(entries[i], body, i == 0);
  return 0;
}
