// Header lists and records from arbitrary text. The input is split at NUL bytes into the text
// of a header block, a name and a value. The block is read line by line (names, values with
// unfolding, look-ups) and as a response and a request record, which must take any value
// without failing. The value is then written under the name with folding, at several widths,
// and reading it back unfolded must give the same words.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/header_info.h"
#include "http/header_list.h"
#include "memory_peer.h"
#include "rtl/conversions.h"

namespace {

using namespace lumora;

constexpr const char* kTarget = "header_lines";

std::string WithoutBlanks(std::string_view text) {
  std::string kept;
  for (const char c : text) {
    if (c != ' ' && c != '\t') kept += c;
  }
  return kept;
}

void CheckReading(const std::string& block) {
  net::TNetHeaderList lines;
  lines.SetText(block);
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string name = lines.NameAt(i);
    lines.ValueAt(i);
    const int found = lines.FindName(name);
    fuzz::Require(name.empty() || (found >= 0 && found <= i), kTarget,
                  "a line's own name is not found");
  }
  net::TNetHeaderList values;
  lines.CollectValues("Set-Cookie", &values);

  net::TNetResponseHeaderInfo response;
  response.HeaderLines.SetText(block);
  response.ReadFromLines();
  fuzz::Require(response.ContentLength() >= -1, kTarget, "a negative length was read");
  net::TNetRequestHeaderInfo request;
  request.HeaderLines.SetText(block);
  request.ReadFromLines();
  request.WriteToLines();
}

bool PlainName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) <= ' ' || c == ':' || c == 0x7F) return false;
  }
  return true;
}

void CheckWriting(std::string_view name, std::string_view value) {
  if (!PlainName(name) || rtl::HoldsControlCharacter(value, true)) return;
  for (int width : {1, 10, 78}) {
    net::TNetHeaderList lines;
    lines.FoldWidth = width;
    lines.Add("Before: 1");
    lines.SetValueOf(name, value);
    lines.Add("After: 2");
    const std::string read = lines.ValueOf(name);
    fuzz::Require(WithoutBlanks(read) == WithoutBlanks(value), kTarget,
                  "folding and unfolding changed the value");
    fuzz::Require(lines.ValueOf("Before") == "1" && lines.ValueOf("After") == "2", kTarget,
                  "writing a value touched other lines");
    lines.SetValueOf(name, "");
    fuzz::Require(
        lines.FindName(name) == -1 || rtl::SameText(name, "Before") || rtl::SameText(name, "After"),
        kTarget, "an emptied value left its line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = fuzz::SplitAtMarker(
      std::string_view(reinterpret_cast<const char*>(data), size), std::string_view("\0", 1));
  CheckReading(parts[0]);
  if (parts.size() >= 3) CheckWriting(parts[1], parts[2]);
  return 0;
}
