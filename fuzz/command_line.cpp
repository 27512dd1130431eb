// fuzz/command_line: the installer's command line from arbitrary bytes, split into arguments at
// NUL bytes. Reading never crashes and ends either in one ECommandLineError or in a line whose
// parts hold together: help alone, or a list alone, or an install of digits or "latest" with a
// folder that ends in a separator and values without control characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

bool HoldsControlCharacter(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

void CheckLine(const lumora::app::CommandLine& line) {
  using lumora::app::Display;
  const bool installs = !line.version.empty();
  if (line.help && (line.list || installs)) std::abort();
  if (line.list && installs) std::abort();
  if (!installs && (line.display != Display::kWindow || !line.folder.empty() || !line.run ||
                    !line.setupArguments.empty())) {
    std::abort();
  }
  if (installs && line.version != "latest" &&
      line.version.find_first_not_of("0123456789") != std::string::npos) {
    std::abort();
  }
  if (!line.folder.empty() && line.folder.back() != '/' && line.folder.back() != '\\') std::abort();
  if (HoldsControlCharacter(line.folder) || HoldsControlCharacter(line.setupArguments)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  if (size == 0) arguments.clear();
  try {
    CheckLine(lumora::app::ParseCommandLine(arguments));
  } catch (const lumora::app::ECommandLineError&) {
  }
  return 0;
}
