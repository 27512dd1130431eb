// The program's standard input, output and error as byte channels.
#pragma once

#include <cstdint>

namespace lumora::rtl {

// Makes the standard streams pass bytes unchanged: where the C library translates line ends
// (Windows), "\n" would otherwise become "\r\n" on the way out and the reverse on the way in.
void UseBinaryStandardStreams();

// Writes to standard output past the C library's buffer, which would split a large write in
// two; a short write is continued. Returns the bytes written: fewer than count only when a
// write fails.
int64_t WriteStandardOutput(const void* bytes, int64_t count);

}  // namespace lumora::rtl
