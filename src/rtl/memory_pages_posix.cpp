#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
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

namespace {

void* MapAnywhere(std::size_t size) {
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

}  // namespace

void* MapAlignedPages(std::size_t size) {
  // The system places a new mapping just below the last one, so after the first aligned block
  // the next ones mostly come aligned at the first try, and adjacent (the system then keeps them
  // as one mapping).
  void* memory = MapAnywhere(size);
  if (!memory || (uintptr_t(memory) & (size - 1)) == 0) return memory;
  ::munmap(memory, size);
  // Twice the size holds an aligned block; the parts before and after it go back.
  auto* wide = static_cast<unsigned char*>(MapAnywhere(2 * size));
  if (!wide) return nullptr;
  const uintptr_t start = (uintptr_t(wide) + size - 1) & ~uintptr_t(size - 1);
  auto* aligned = reinterpret_cast<unsigned char*>(start);
  if (aligned > wide) ::munmap(wide, std::size_t(aligned - wide));
  const std::size_t after = std::size_t(wide + 2 * size - (aligned + size));
  if (after > 0) ::munmap(aligned + size, after);
  return aligned;
}

void UnmapPages(void* memory, std::size_t size) noexcept {
  ::munmap(memory, size);
}

}  // namespace lumora::rtl
