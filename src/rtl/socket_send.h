// Sending bytes on a connected socket descriptor without the risk of a broken-pipe signal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumora::rtl {

// Sends all size bytes, retrying after interruptions and partial sends. Returns the number of
// bytes sent, which is less than size when the socket failed (the peer closed, for example).
int64_t SendBytes(int descriptor, const void* data, size_t size);

// Limits how long one blocking send on the socket may wait for room (0: no limit); a send that
// runs out moves what it could, or fails with a would-block error when that is nothing. False
// when the system refused the limit.
bool SetSendTimeLimit(int descriptor, int milliseconds);

}  // namespace lumora::rtl
