// Drive letters on a system without them: variables, the Wine prefix's drives, the home folder.
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "platform/drive_map.h"

namespace lumora::platform {

namespace {

std::optional<std::string> Environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // An unset variable and an empty one both count as absent.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> WineDrive(char letter) {
  std::filesystem::path prefix;
  if (auto wine = Environment("WINEPREFIX")) {
    prefix = *wine;
  } else if (auto home = Environment("HOME")) {
    prefix = std::filesystem::path(*home) / ".wine";
  } else {
    return std::nullopt;
  }
  // The entry is the letter as given plus a colon, so 'd' looks for dosdevices/d:; the error_code
  // overload reports a failed check as missing instead of throwing.
  const auto device = prefix / "dosdevices" / std::string{letter, ':'};
  std::error_code error;
  if (!std::filesystem::exists(device, error)) return std::nullopt;
  return device.string();
}

}  // namespace

std::optional<std::string> SystemDriveFolder(char letter) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  // The variable takes the letter in upper case: 'd' reads LUMORA_DRIVE_D.
  if (auto folder = Environment(std::string("LUMORA_DRIVE_") + upper)) return folder;
  if (auto wine = WineDrive(letter)) return wine;
  if (letter == 'c') return Environment("HOME");
  return std::nullopt;
}

}  // namespace lumora::platform
