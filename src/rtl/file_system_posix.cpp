/*
 * POSIX file-system helpers over stat, mkdir, unlink, rename and strerror_r; stat follows links,
 * so each existence check judges the link's target.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "rtl/file_system.h"

namespace lumora::rtl {

namespace {

bool StatMode(const std::string& path, mode_t kind) {
  struct stat info {};
  // Comparing the S_IFMT bits takes exactly one kind; a path stat cannot read reads as false.
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

}  // namespace

bool FileExists(const std::string& path) {
  return StatMode(path, S_IFREG);
}

bool DirectoryExists(const std::string& path) {
  return StatMode(path, S_IFDIR);
}

bool DeviceExists(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode) ||
         S_ISSOCK(info.st_mode);
}

bool ForceDirectories(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || DirectoryExists(folder)) return !folder.empty();
  const size_t slash = folder.find_last_of('/');
  // slash > 0 stops at a leading "/": for "/x" nothing above is created.
  if (slash != std::string::npos && slash > 0 && !ForceDirectories(folder.substr(0, slash))) {
    return false;
  }
  // EEXIST counts as success only when a folder now stands there, which covers another process
  // creating it first.
  return ::mkdir(folder.c_str(), 0755) == 0 || (errno == EEXIST && DirectoryExists(folder));
}

bool DeleteFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string SystemErrorText(int errorNumber) {
  char buffer[256];
  return ::strerror_r(errorNumber, buffer, sizeof buffer);
}

std::string LastSystemErrorText() {
  return SystemErrorText(errno);
}

}  // namespace lumora::rtl
