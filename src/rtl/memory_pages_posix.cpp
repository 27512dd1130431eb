#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "rtl/memory_pages.h"

namespace lumora::rtl {

void PreparePagesForWriting(void* memory, int64_t size) {
#ifdef MADV_POPULATE_WRITE
  // Only the pages wholly inside the block: its first and last page may be shared.
  const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
  const uintptr_t start = (uintptr_t(memory) + page - 1) & ~(page - 1);
  const uintptr_t end = (uintptr_t(memory) + uintptr_t(size)) & ~(page - 1);
  // Refused (by a kernel without the call, say) it leaves the pages to be provided on write.
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
  (void)memory;
  (void)size;
#endif
}

}  // namespace lumora::rtl
