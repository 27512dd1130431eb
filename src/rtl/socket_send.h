// Sending bytes on a connected socket descriptor without the risk of a broken-pipe signal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumora::rtl {

// Sends all size bytes, retrying after interruptions and partial sends. Returns the number of
// bytes sent, which is less than size when the socket failed (the peer closed, for example).
int64_t SendBytes(int descriptor, const void* data, size_t size);

}  // namespace lumora::rtl
