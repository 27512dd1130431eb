/*
 * Windows file-system helpers: each path is passed through WidePath to the wide-character system
 * calls, and error texts come back converted with Utf16ToUtf8.
 */
#include <windows.h>
// The system's header names its own call DeleteFile; ours keeps the name.
#undef DeleteFile

#include <string>

#include "rtl/code_page.h"
#include "rtl/file_system.h"
#include "rtl/windows_path.h"

namespace lumora::rtl {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// "c:" or "c:\": a drive's root, which exists when the drive does and is never created.
bool IsDriveRoot(const std::string& path) {
  return path.size() == 2 && path[1] == ':';
}

DWORD Attributes(const std::string& path) {
  return ::GetFileAttributesW(WidePath(path).c_str());
}

}  // namespace

bool FileExists(const std::string& path) {
  const DWORD attributes = Attributes(path);
  // INVALID_FILE_ATTRIBUTES means the path could not be read; any other entry that is not a folder
  // counts as a file.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeviceExists(const std::string& path) {
  // Access 0 opens only to query; FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, which then
  // fails the type test below.
  HANDLE handle = ::CreateFileW(WidePath(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = ::GetFileType(handle);
  ::CloseHandle(handle);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

bool ForceDirectories(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
  if (folder.empty()) return false;
  // A drive root is tested with its backslash, since "c:" alone names the drive's current folder;
  // trimming has already turned "c:\" into "c:".
  if (IsDriveRoot(folder)) return DirectoryExists(folder + "\\");
  if (DirectoryExists(folder)) return true;
  const size_t separator = folder.find_last_of("\\/");
  // separator > 0 keeps a leading separator from recursing on an empty string.
  if (separator != std::string::npos && separator > 0 &&
      !ForceDirectories(folder.substr(0, separator))) {
    return false;
  }
  // Another creator winning the race shows as ERROR_ALREADY_EXISTS, accepted only if a folder is
  // there.
  return ::CreateDirectoryW(WidePath(folder).c_str(), nullptr) ||
         (::GetLastError() == ERROR_ALREADY_EXISTS && DirectoryExists(folder));
}

bool DeleteFile(const std::string& path) {
  return ::DeleteFileW(WidePath(path).c_str());
}

bool RenameFile(const std::string& from, const std::string& to) {
  return ::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string SystemErrorText(int errorNumber) {
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through this argument, hence the cast of &text and the LocalFree below.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, DWORD(errorNumber), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0) return "System error " + std::to_string(errorNumber);
  // wchar_t is 16 bits on Windows, so the text reads as UTF-16; length excludes the terminator.
  std::u16string message(reinterpret_cast<const char16_t*>(text), length);
  ::LocalFree(text);
  // System messages end in a line break, stripped here.
  while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r')) {
    message.pop_back();
  }
  return Utf16ToUtf8(message);
}

std::string LastSystemErrorText() {
  return SystemErrorText(int(::GetLastError()));
}

}  // namespace lumora::rtl
