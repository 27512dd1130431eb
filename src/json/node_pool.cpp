#include "json/node_pool.h"

#include <cstdlib>

namespace lumora::json {
namespace {

// Every chunk ever taken, linked through its first bytes; chunks live as long as the process.
struct TChunkHeader {
  TChunkHeader* Next;
  std::max_align_t Alignment;
};

std::atomic<TChunkHeader*> gChunks{nullptr};

}  // namespace

void* AllocateNodeChunk(std::size_t bytes) {
  auto* header = static_cast<TChunkHeader*>(std::malloc(sizeof(TChunkHeader) + bytes));
  if (!header) throw std::bad_alloc();
  header->Next = gChunks.load(std::memory_order_relaxed);
  while (!gChunks.compare_exchange_weak(header->Next, header, std::memory_order_release,
                                        std::memory_order_relaxed)) {
  }
  return header + 1;
}

}  // namespace lumora::json
