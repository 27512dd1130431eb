#include "rtl/standard_streams.h"

namespace lumora::rtl {

// POSIX streams never translate line ends.
void UseBinaryStandardStreams() {}

}  // namespace lumora::rtl
