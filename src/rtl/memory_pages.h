// Hints to the system about memory that is about to be used.
#pragma once

#include <cstdint>

namespace lumora::rtl {

// Asks the system to map the pages of a range that is about to be written, all in one go: for
// a large pre-sized stream that costs far less than a page fault per page as the data arrives.
// Only a hint; a system that cannot do it maps the pages on first write as usual.
void PrefaultForWrite(char* begin, int64_t count);

}  // namespace lumora::rtl
