#include "rtl/memory_pages.h"

namespace lumora::rtl {

// The system offers no populate-on-request for ordinary heap pages; they are mapped on first
// write.
void PrefaultForWrite(char*, int64_t) {}

}  // namespace lumora::rtl
