// Blocks of memory taken straight from the system, and hints about how memory is about to be
// used.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumora::rtl {

// Has the system provide the pages inside [memory, memory + size) now, in one call, so that
// writing them right after takes no page fault per page. Meant for memory about to be written
// (a receive window), never for memory that may stay unused. Only a hint: nothing changes where
// the system has no such call or declines it.
void PreparePagesForWriting(void* memory, int64_t size);

// Maps size bytes of zeroed, writable memory whose address is a multiple of size (a power of
// two, at least the system's page size); nothing when the system refuses. Unlike memory from
// the heap, it goes back to the system as soon as UnmapPages returns it.
void* MapAlignedPages(std::size_t size);
// Returns a block from MapAlignedPages, with the size it was mapped with.
void UnmapPages(void* memory, std::size_t size) noexcept;

}  // namespace lumora::rtl
