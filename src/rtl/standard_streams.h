// The program's standard input, output and error as byte channels.
#pragma once

namespace lumora::rtl {

// Makes the standard streams pass bytes unchanged: where the C library translates line ends
// (Windows), "\n" would otherwise become "\r\n" on the way out and the reverse on the way in.
void UseBinaryStandardStreams();

}  // namespace lumora::rtl
