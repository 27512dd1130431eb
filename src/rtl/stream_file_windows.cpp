#include <io.h>
#include <windows.h>

#include <algorithm>

#include "rtl/file_system.h"
#include "rtl/stream.h"
#include "rtl/windows_path.h"

// The file stream over the system's file handles, kept as C runtime descriptors so that the
// stream's descriptor is an int on every system.
namespace lumora::rtl {

namespace {

// The largest piece one read or write call takes.
constexpr int64_t kPiece = int64_t(1) << 30;

HANDLE FileHandle(int descriptor) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
}

struct OpenFlags {
  DWORD access;
  DWORD disposition;
};

OpenFlags FlagsFor(unsigned mode) {
  // A new file only: anything already at the path (a link included) makes the open fail.
  if (mode == fmCreateExclusive) return {GENERIC_READ | GENERIC_WRITE, CREATE_NEW};
  if (mode == fmCreate || (mode & 0xFF00) == fmCreate) {
    return {GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS};
  }
  if ((mode & 3) == fmOpenWrite) return {GENERIC_WRITE, OPEN_EXISTING};
  if ((mode & 3) == fmOpenReadWrite) return {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING};
  return {GENERIC_READ, OPEN_EXISTING};
}

}  // namespace

TFileStream::TFileStream(const std::string& path, unsigned mode) : path_(path) {
  const OpenFlags flags = FlagsFor(mode);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE |
                      ((mode & 0xF0) == fmShareDenyWrite ? 0 : FILE_SHARE_WRITE);
  HANDLE file = ::CreateFileW(WidePath(path).c_str(), flags.access, share, nullptr,
                              flags.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const std::string reason = LastSystemErrorText();
    if (flags.disposition != OPEN_EXISTING) {
      throw EFCreateError("Cannot create file \"" + path + "\". " + reason);
    }
    throw EFOpenError("Cannot open file \"" + path + "\". " + reason);
  }
  descriptor_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
  if (descriptor_ < 0) {
    ::CloseHandle(file);
    throw EFOpenError("Cannot open file \"" + path + "\". Too many open files");
  }
}

TFileStream::~TFileStream() {
  if (descriptor_ >= 0) ::_close(descriptor_);  // closes the system handle too
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t total = 0;
  while (total < count) {
    DWORD done = 0;
    const DWORD piece = DWORD(std::min(count - total, kPiece));
    if (!::ReadFile(FileHandle(descriptor_), static_cast<char*>(buffer) + total, piece, &done,
                    nullptr) ||
        done == 0) {
      break;
    }
    total += done;
  }
  return total;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int64_t total = 0;
  while (total < count) {
    DWORD done = 0;
    const DWORD piece = DWORD(std::min(count - total, kPiece));
    if (!::WriteFile(FileHandle(descriptor_), static_cast<const char*>(buffer) + total, piece,
                     &done, nullptr) ||
        done == 0) {
      break;
    }
    total += done;
  }
  return total;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const DWORD method = origin == TSeekOrigin::soBeginning ? FILE_BEGIN
                       : origin == TSeekOrigin::soCurrent ? FILE_CURRENT
                                                          : FILE_END;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(FileHandle(descriptor_), distance, &position, method)) return -1;
  return position.QuadPart;
}

int64_t TFileStream::Size() {
  LARGE_INTEGER size{};
  // Anything else (a device, a pipe) has no size of its own to report; the seeks tell.
  if (::GetFileType(FileHandle(descriptor_)) != FILE_TYPE_DISK ||
      !::GetFileSizeEx(FileHandle(descriptor_), &size)) {
    return TStream::Size();
  }
  return size.QuadPart;
}

void TFileStream::SetSize(int64_t size) {
  const int64_t position = Position();
  if (Seek(size, TSeekOrigin::soBeginning) != size || !::SetEndOfFile(FileHandle(descriptor_))) {
    throw EWriteError("Cannot resize file \"" + path_ + "\". " + LastSystemErrorText());
  }
  SetPosition(std::min(position, size));
}

}  // namespace lumora::rtl
