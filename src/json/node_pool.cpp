/*
 * Gets chunks for nodes as aligned mapped pages and gives them back by unmapping.
 */
#include "json/node_pool.h"

#include "rtl/memory_pages.h"

namespace lumora::json {

void* AllocateNodeChunk(std::size_t bytes) {
  void* chunk = rtl::MapAlignedPages(bytes);
  // A failed mapping throws std::bad_alloc, so callers never receive a null chunk.
  if (!chunk) throw std::bad_alloc();
  return chunk;
}

void FreeNodeChunk(void* chunk, std::size_t bytes) noexcept {
  rtl::UnmapPages(chunk, bytes);
}

}  // namespace lumora::json
