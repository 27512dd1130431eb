// The special values of the time limits (in ms) and byte counts the transport's calls take.
#pragma once

#include <cstdint>

namespace lumora::net {

// A time limit that never runs out.
constexpr int kNoTimeLimit = -2;
// The time limit of a read: the connection's ReadTimeout (itself without limit when 0).
constexpr int kUseReadTimeout = -1;
// The time limit of a connect left to the system: the connect is made in the calling thread and
// takes as long as the system lets it (a limit of 0 means the same).
constexpr int kSystemConnectTimeout = -1;
// A byte count left open: a flush sends all that is held, a read until the close reads to the
// end of the connection.
constexpr int64_t kToTheEnd = -1;

}  // namespace lumora::net
