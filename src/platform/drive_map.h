// Maps drive paths such as d:\ZORA30\ onto local folders.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::platform {

// The separator of local paths, as the system's own dialogs show them.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The folder of a drive letter (lower case) on this system, or none. On Windows the drive
// itself when it exists. Elsewhere LUMORA_DRIVE_<letter> names a folder for the letter; else
// the Wine prefix's dosdevices/<letter>: entry when it exists ($WINEPREFIX, default ~/.wine);
// else drive C is the home folder and other letters are unavailable.
std::optional<std::string> SystemDriveFolder(char letter);

class DriveMap {
 public:
  // A map that resolves letters lazily through SystemDriveFolder.
  static DriveMap FromEnvironment();

  // Pins a letter to a folder, ahead of the environment.
  void SetDrive(char letter, std::string folder);
  // Makes a letter unavailable, ahead of the environment.
  void RemoveDrive(char letter);

  // The local path for a drive path ("x:" followed by a path with backslashes or slashes),
  // with kPathSeparator between its names; none when the drive is unavailable or the text
  // names no drive.
  std::optional<std::string> ToLocal(std::string_view drivePath) const;

 private:
  std::optional<std::string> FolderFor(char letter) const;

  bool useEnvironment_ = false;
  std::map<char, std::optional<std::string>> pinned_;
};

}  // namespace lumora::platform
