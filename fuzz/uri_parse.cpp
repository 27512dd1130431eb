// Splits arbitrary text as a URL and checks the parts: the invariants of a parse, that
// composing and parsing again gives the same parts, and that AsText leaves out credentials and
// fragment. The input is also taken as a base path and a relative path (split at the first
// NUL) for MergePath, and as a form value, which must decode back to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/uri.h"
#include "memory_peer.h"

namespace {

using namespace lumora;

// The checks below report under this name when a property fails.
constexpr const char* kTarget = "uri_parse";

// Writes each of the nine parts with its length in front, so parts that differ only in where a
// boundary falls give different strings: Host "a" with Port "bc" gives "1:a|2:bc|", while Host
// "ab" with Port "c" gives "2:ab|1:c|".
std::string Parts(const net::TNetURI& uri) {
  std::string parts;
  for (const std::string* part : {&uri.Protocol, &uri.Username, &uri.Password, &uri.Host, &uri.Port,
                                  &uri.Directory, &uri.Resource, &uri.Query, &uri.Fragment}) {
    parts += std::to_string(part->size()) + ":" + *part + "|";
  }
  return parts;
}

// The first three properties must hold for any text at all; the later checks need both a protocol
// and a host, so they stop early for text without them.
void CheckParse(std::string_view text) {
  net::TNetURI uri(text);
  fuzz::Require(!uri.Username.empty() || uri.Password.empty(), kTarget,
                "a password without a user name");
  const std::string target = uri.Directory + uri.Resource + uri.Query;
  fuzz::Require(target.find('#') == std::string::npos, kTarget, "a '#' outside the fragment");
  fuzz::Require(uri.Host.find_first_of(":/?@") == std::string::npos, kTarget,
                "the host holds a delimiter");
  // Text without a protocol is taken as relative, and nothing more is required of it.
  if (uri.Protocol.empty()) return;
  fuzz::Require(!uri.Directory.empty() && uri.Directory[0] == '/', kTarget,
                "an absolute URL without a directory");
  // Without a host there is nothing to compose and parse again, so the round trip is checked only
  // here.
  if (uri.Host.empty()) return;

  const std::string full =
      uri.Compose(net::TNetURIOption::IncludeCredentials | net::TNetURIOption::IncludeFragment);
  const net::TNetURI again(full);
  fuzz::Require(Parts(again) == Parts(uri), kTarget, "composing and parsing changed the parts");
  // AsText is called before FullText is compared: after it, FullText must be the composition with
  // credentials and fragment, while the text it returns is the one without them.
  const std::string safe = uri.AsText();
  fuzz::Require(uri.FullText == full, kTarget, "AsText stored another full text");
  // Parsing the returned text again shows whether a user name, password or fragment slipped into
  // it.
  net::TNetURI bare(safe);
  fuzz::Require(bare.Username.empty() && bare.Password.empty() && bare.Fragment.empty(), kTarget,
                "AsText kept credentials or the fragment");
}

// With no NUL the base is the whole text and the relative path is empty; with one, the byte itself
// belongs to neither part.
void CheckMergePath(std::string_view text) {
  const size_t split = text.find('\0');
  const std::string_view base = text.substr(0, split);
  const std::string_view relative =
      split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
  const std::string merged = net::MergePath(base, relative, '/');
  if (!relative.empty() && relative[0] == '/') {
    fuzz::Require(merged == relative, kTarget, "an absolute relative path was changed");
    return;
  }
  // The size bound allows one joining '/': base "a/b" and relative "c" may merge to at most 5
  // bytes, as in "a/b/c".
  fuzz::Require(merged.find("//") == std::string::npos, kTarget, "a run of '/' survived");
  fuzz::Require(merged.size() <= base.size() + relative.size() + 1, kTarget,
                "the merged path grew");
}

// Takes a digit or an uppercase hex letter: '2' gives 2 and 'B' gives 11.
int HexValue(char c) {
  return c <= '9' ? c - '0' : c - 'A' + 10;
}

// Decodes independently of the library: letters and digits stand for themselves, '+' for a space,
// and every other byte must open a %XX triple, so "%2B" decodes as 2 * 16 + 11 = 43, a '+'.
void CheckFormValue(std::string_view text) {
  const std::string encoded = net::TNetURI::EncodeFormValue(text);
  std::string decoded;
  for (size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (plain) {
      decoded += c;
    } else if (c == '+') {
      decoded += ' ';
    } else {
      // i + 2 < size makes sure both hex digits exist before they are read.
      fuzz::Require(c == '%' && i + 2 < encoded.size(), kTarget, "a stray byte was kept");
      decoded += char(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2]));
      i += 2;
    }
  }
  fuzz::Require(decoded == text, kTarget, "a form value does not decode back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckParse(text);
  CheckMergePath(text);
  CheckFormValue(text);
  return 0;
}
