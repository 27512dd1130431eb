// File-system helpers: existence checks, folder creation, deletion, renaming, error texts.
#pragma once

#include <string>

namespace lumora::rtl {

bool FileExists(const std::string& path);       // a regular file (or a link to one)
bool DirectoryExists(const std::string& path);  // a folder (or a link to one)
// A device or pipe (or a link to one): something that takes bytes rather than holding a file.
bool DeviceExists(const std::string& path);
// Creates the folder and any missing parents; false when one of them cannot be created.
bool ForceDirectories(const std::string& path);
bool DeleteFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);  // replaces an existing target
// The system's description of an error number, e.g. "No such file or directory".
std::string SystemErrorText(int errorNumber);
// The text of the calling thread's last system error.
std::string LastSystemErrorText();

}  // namespace lumora::rtl
