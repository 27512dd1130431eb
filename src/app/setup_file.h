// Where the setup program goes and how it is saved, so that a file at its path is always a
// whole one and a folder or volume that cannot take it is found before anything is fetched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/drive_map.h"
#include "rtl/stream.h"
#include "rtl/whole_file.h"

namespace lumora::app {

using rtl::PartialFileName;

// Writes the whole buffer to path: first to a temporary file in the same folder, which is
// renamed into place only once every byte is written. On any failure the temporary file is
// removed, no file appears at path, and the error is raised.
void SaveWholeFile(rtl::TMemoryStream& buffer, const std::string& path);

// SaveWholeFile, with a failure raised as EDownloadFailed in the user's words: a volume without
// room for the buffer, or a folder that does not take the file.
void SaveSetupProgram(rtl::TMemoryStream& buffer, const std::string& path);

// The local folder of the first drive path (such as "d:\ZORA30\") that exists or can be
// created and takes new files; the folder ends with a separator. Raises EDownloadFailed naming
// each folder and its cause when none can be used.
std::string ChooseInstallFolder(const platform::DriveMap& drives,
                                const std::vector<std::string>& drivePaths);

// ChooseInstallFolder for one local folder given by the user.
std::string UseInstallFolder(const std::string& folder);

// Raises the lack-of-room EDownloadFailed when the volume of folder has less than bytes free.
void EnsureRoomFor(const std::string& folder, std::int64_t bytes);

}  // namespace lumora::app
