/*
 * Windows standard streams: the C library's descriptors are switched to binary mode, and output
 * goes through WriteFile on the standard output handle.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "rtl/standard_streams.h"

namespace lumora::rtl {

void UseBinaryStandardStreams() {
  for (FILE* stream : {stdin, stdout, stderr}) ::_setmode(::_fileno(stream), _O_BINARY);
}

int64_t WriteStandardOutput(const void* bytes, int64_t count) {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const char* next = static_cast<const char*>(bytes);
  int64_t written = 0;
  while (written < count) {
    DWORD done = 0;
    // At most 1 GiB per call keeps the count inside a DWORD.
    const DWORD chunk = DWORD(std::min<int64_t>(count - written, 1 << 30));
    // done == 0 also ends the loop, so a handle that accepts nothing cannot spin forever.
    if (!::WriteFile(output, next + written, chunk, &done, nullptr) || done == 0) break;
    written += done;
  }
  return written;
}

}  // namespace lumora::rtl
