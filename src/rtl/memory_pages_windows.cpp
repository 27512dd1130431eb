#include "rtl/memory_pages.h"

namespace lumora::rtl {

// Pages are provided as they are first written.
void PreparePagesForWriting(void*, int64_t) {}

}  // namespace lumora::rtl
