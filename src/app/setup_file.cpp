/*
 * Picks the folder for the setup program and writes the program out. ChooseInstallFolder and
 * UseInstallFolder run every candidate through WhyUnusable, which creates a missing folder and
 * asks whether files can be made in it; each rejected folder adds one cause to the thrown error.
 * SaveSetupProgram hands the buffer to SaveWholeFile. When the stream fails, it calls
 * EnsureRoomFor first, so that a lack of room is reported instead of the general failure.
 */
#include "app/setup_file.h"

#include <optional>

#include "app/failures.h"
#include "app/text.h"
#include "rtl/file_system.h"
#include "rtl/volume.h"

namespace lumora::app {

namespace {

std::string FolderOf(const std::string& path) {
  // npos plus one wraps to 0, so a bare file name gives an empty folder; "d:\ZORA30\setup.exe"
  // gives "d:\ZORA30\", keeping the separator.
  return path.substr(0, path.find_last_of("/\\") + 1);
}

// Why folder cannot take the setup program; none when it can.
std::optional<std::u16string> WhyUnusable(const std::string& folder) {
  if (!rtl::DirectoryExists(folder) && !rtl::ForceDirectories(folder)) {
    return u"无法创建这个文件夹 (" + Wide(rtl::LastSystemErrorText()) + u")";
  }
  if (auto reason = rtl::WhyFilesCannotBeCreatedIn(folder)) {
    return u"不能在这个文件夹中创建文件 (" + Wide(*reason) + u")";
  }
  return std::nullopt;
}

}  // namespace

void SaveWholeFile(rtl::TMemoryStream& buffer, const std::string& path) {
  rtl::WriteWholeFile(path, [&buffer](rtl::TStream& file) {
    file.WriteBuffer(buffer.Memory(), buffer.Size());
    return true;
  });
}

void SaveSetupProgram(rtl::TMemoryStream& buffer, const std::string& path) {
  const std::string folder = FolderOf(path);
  try {
    SaveWholeFile(buffer, path);
  } catch (const rtl::EStreamError&) {
    // A full volume fails the write like any other cause; the room left tells them apart.
    EnsureRoomFor(folder, buffer.Size());
    // Reached only when the volume had room or its free space could not be read.
    throw UnsavableDownload(folder);
  }
}

std::string ChooseInstallFolder(const platform::DriveMap& drives,
                                const std::vector<std::string>& drivePaths) {
  std::vector<std::u16string> causes;
  for (const std::string& drivePath : drivePaths) {
    const std::optional<std::string> folder = drives.ToLocal(drivePath);
    if (!folder) {
      causes.push_back(Wide(drivePath) + u": 没有这个驱动器");
      continue;
    }
    const std::optional<std::u16string> reason = WhyUnusable(*folder);
    // The first usable path wins; later ones are not checked.
    if (!reason) return *folder;
    causes.push_back(Wide(*folder) + u": " + *reason);
  }
  // An empty list of drive paths also ends here, with no causes.
  throw UnusableInstallFolders(causes);
}

std::string UseInstallFolder(const std::string& folder) {
  const std::optional<std::u16string> reason = WhyUnusable(folder);
  if (reason) throw UnusableInstallFolders({Wide(folder) + u": " + *reason});
  return folder;
}

void EnsureRoomFor(const std::string& folder, std::int64_t bytes) {
  const std::optional<std::int64_t> free = rtl::FreeSpace(folder);
  // Equal sizes pass: 100 bytes free for a 100-byte buffer is enough, and an unreadable free space
  // raises nothing.
  if (free && *free < bytes) throw NoRoomForDownload(folder, bytes, *free);
}

}  // namespace lumora::app
