/*
 * Opens the path with open() flags chosen from the mode, keeps the descriptor, and reads, writes,
 * seeks and resizes the file through it until the destructor closes it. Read and Write loop until
 * count bytes have moved, retrying after EINTR and stopping at end of file or on an error, so a
 * short total reaches ReadBuffer and WriteBuffer. Size asks fstat for a regular file and falls
 * back to the base class's seeks for anything else.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "rtl/file_system.h"
#include "rtl/stream.h"

// The file stream over POSIX descriptors.
namespace lumora::rtl {

TFileStream::TFileStream(const std::string& path, unsigned mode) : path_(path) {
  int flags = O_CLOEXEC;
  // Tested as an exact value before the other modes: O_EXCL with O_NOFOLLOW fails when anything is
  // at the path already, a symbolic link included.
  if (mode == fmCreateExclusive) {
    flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
  } else if (mode == fmCreate || (mode & 0xFF00) == fmCreate) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else if ((mode & 3) == fmOpenWrite) {
    flags |= O_WRONLY;
  } else if ((mode & 3) == fmOpenReadWrite) {
    flags |= O_RDWR;
  } else {
    flags |= O_RDONLY;
  }
  // The 0644 permissions only apply when O_CREAT makes a new file, and the umask can narrow them.
  descriptor_ = ::open(path.c_str(), flags, 0644);
  if (descriptor_ < 0) {
    // errno is read at once, before building the message, because later calls may overwrite it.
    const std::string reason = SystemErrorText(errno);
    if (flags & O_CREAT) throw EFCreateError("Cannot create file \"" + path + "\". " + reason);
    throw EFOpenError("Cannot open file \"" + path + "\". " + reason);
  }
}

TFileStream::~TFileStream() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t total = 0;
  while (total < count) {
    const ssize_t n =
        ::read(descriptor_, static_cast<char*>(buffer) + total, size_t(count - total));
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 is end of file (or nothing written); any other error stops with the partial
    // total.
    if (n <= 0) break;
    total += n;
  }
  return total;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int64_t total = 0;
  while (total < count) {
    const ssize_t n =
        ::write(descriptor_, static_cast<const char*>(buffer) + total, size_t(count - total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += n;
  }
  return total;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                        : SEEK_END;
  return int64_t(::lseek(descriptor_, off_t(offset), whence));
}

int64_t TFileStream::Size() {
  struct stat status;
  // Anything else (a device, a pipe) has no size of its own to report; the seeks tell.
  if (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) return TStream::Size();
  return int64_t(status.st_size);
}

void TFileStream::SetSize(int64_t size) {
  if (::ftruncate(descriptor_, off_t(size)) != 0) {
    throw EWriteError("Cannot resize file \"" + path_ + "\". " + SystemErrorText(errno));
  }
  // ftruncate does not move the file offset, so a position past the new end is pulled back: at
  // position 100, SetSize(40) leaves the position at 40.
  if (Position() > size) SetPosition(size);
}

}  // namespace lumora::rtl
