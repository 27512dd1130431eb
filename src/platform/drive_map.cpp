/*
 * Turns drive paths into local paths. Letters are lowered on the way in, and a pinned entry,
 * whether a folder or an explicit none, decides first. Only a map built by FromEnvironment falls
 * back to SystemDriveFolder; a default-constructed map knows only its pins.
 */
#include "platform/drive_map.h"

#include <cctype>

namespace lumora::platform {

namespace {

char NormalLetter(char letter) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
}

}  // namespace

DriveMap DriveMap::FromEnvironment() {
  DriveMap map;
  map.useEnvironment_ = true;
  return map;
}

void DriveMap::SetDrive(char letter, std::string folder) {
  pinned_[NormalLetter(letter)] = std::move(folder);
}

void DriveMap::RemoveDrive(char letter) {
  // Stores an empty optional rather than erasing the entry, so the pin keeps hiding whatever
  // folder the environment would give.
  pinned_[NormalLetter(letter)] = std::nullopt;
}

std::optional<std::string> DriveMap::FolderFor(char letter) const {
  if (auto pin = pinned_.find(letter); pin != pinned_.end()) return pin->second;
  if (!useEnvironment_) return std::nullopt;
  return SystemDriveFolder(letter);
}

std::optional<std::string> DriveMap::ToLocal(std::string_view drivePath) const {
  if (drivePath.size() < 2 || drivePath[1] != ':' ||
      !std::isalpha(static_cast<unsigned char>(drivePath[0]))) {
    return std::nullopt;
  }
  auto folder = FolderFor(NormalLetter(drivePath[0]));
  if (!folder) return std::nullopt;

  std::string rest(drivePath.substr(2));
  for (char& c : rest) {
    if (c == '\\' || c == '/') c = kPathSeparator;
  }
  const auto firstName = rest.find_first_not_of(kPathSeparator);
  // Drops leading separators after the drive, so "d:\ZORA30\" and "d:ZORA30\" both leave "ZORA30"
  // plus a trailing separator; a bare "d:" leaves nothing.
  rest = firstName == std::string::npos ? std::string() : rest.substr(firstName);

  std::string local = *folder;
  // Adds one separator unless the folder already ends in one: folder "/mnt/d" with rest "ZORA30/"
  // gives "/mnt/d/ZORA30/".
  if (local.empty() || (local.back() != '/' && local.back() != kPathSeparator)) {
    local += kPathSeparator;
  }
  return local + rest;
}

}  // namespace lumora::platform
