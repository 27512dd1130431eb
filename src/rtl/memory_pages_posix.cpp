#include <sys/mman.h>
#include <unistd.h>

#include "rtl/memory_pages.h"

namespace lumora::rtl {

void PrefaultForWrite(char* begin, int64_t count) {
#if defined(MADV_POPULATE_WRITE)
  const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
  const uintptr_t first = (uintptr_t(begin) + page - 1) & ~(page - 1);
  const uintptr_t end = (uintptr_t(begin) + uintptr_t(count)) & ~(page - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)begin;
  (void)count;
#endif
}

}  // namespace lumora::rtl
