#include <windows.h>

#include <cstdint>

#include "rtl/memory_pages.h"

namespace lumora::rtl {

// Pages are provided as they are first written.
void PreparePagesForWriting(void*, int64_t) {}

namespace {

void* Commit(void* at, std::size_t size) {
  return ::VirtualAlloc(at, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

}  // namespace

void* MapAlignedPages(std::size_t size) {
  // Blocks start on the system's allocation granularity (64 KiB), which is enough for most.
  void* memory = Commit(nullptr, size);
  if (!memory || (uintptr_t(memory) & (size - 1)) == 0) return memory;
  ::VirtualFree(memory, 0, MEM_RELEASE);
  // A block can only be given back whole, so the aligned address is found in a wider block
  // that is given back at once and taken again from there; another thread may take it between
  // the two, hence the few tries.
  for (int attempt = 0; attempt < 8; ++attempt) {
    void* wide = ::VirtualAlloc(nullptr, 2 * size, MEM_RESERVE, PAGE_NOACCESS);
    if (!wide) return nullptr;
    ::VirtualFree(wide, 0, MEM_RELEASE);
    const uintptr_t start = (uintptr_t(wide) + size - 1) & ~uintptr_t(size - 1);
    if ((memory = Commit(reinterpret_cast<void*>(start), size)) != nullptr) return memory;
  }
  return nullptr;
}

void UnmapPages(void* memory, std::size_t) noexcept {
  ::VirtualFree(memory, 0, MEM_RELEASE);
}

}  // namespace lumora::rtl
