// Hints to the system about how a block of memory is about to be used.
#pragma once

#include <cstdint>

namespace lumora::rtl {

// Has the system provide the pages inside [memory, memory + size) now, in one call, so that
// writing them right after takes no page fault per page. Meant for memory about to be written
// (a receive window), never for memory that may stay unused. Only a hint: nothing changes where
// the system has no such call or declines it.
void PreparePagesForWriting(void* memory, int64_t size);

}  // namespace lumora::rtl
