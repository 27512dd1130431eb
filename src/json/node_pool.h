// Fixed-size blocks for the nodes of value trees (values, member entries, tables, arrays).
//
// Documents are made of many small nodes that are created and freed together; taking them from
// per-thread free lists carved out of 64 KiB chunks avoids a general allocation per node and the
// heap's bookkeeping when a large tree is released. A freed block goes to the free list of the
// thread that frees it. Chunks are kept for reuse for the life of the process.
//
// Builds with AddressSanitizer use the ordinary allocator instead, so every node stays visible
// to the sanitizer.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define LUMORA_JSON_PLAIN_NODES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMORA_JSON_PLAIN_NODES 1
#endif
#endif

namespace lumora::json {

// Takes a chunk from the system; registers it so it stays reachable. Raises std::bad_alloc.
void* AllocateNodeChunk(std::size_t bytes);

// Blocks are aligned to 8 bytes, which is all the node types need (none holds wider fields).
template <typename TNode>
class TNodePool {
 public:
  static_assert(alignof(TNode) <= 8, "pool blocks are aligned to 8 bytes");
  static constexpr std::size_t kBlockSize = (sizeof(TNode) + 7) / 8 * 8;
  static constexpr std::size_t kChunkBytes = 64 * 1024;

  static void* Allocate() {
#ifdef LUMORA_JSON_PLAIN_NODES
    return ::operator new(sizeof(TNode));
#else
    if (!tFree) Refill();
    TBlock* block = tFree;
    tFree = block->Next;
    return block;
#endif
  }

  static void Free(void* pointer) noexcept {
#ifdef LUMORA_JSON_PLAIN_NODES
    ::operator delete(pointer);
#else
    if (!pointer) return;
    auto* block = static_cast<TBlock*>(pointer);
    block->Next = tFree;
    tFree = block;
#endif
  }

 private:
  struct TBlock {
    TBlock* Next;
  };

  static void Refill() {
    auto* chunk = static_cast<unsigned char*>(AllocateNodeChunk(kChunkBytes));
    std::size_t count = kChunkBytes / kBlockSize;
    for (std::size_t i = count; i-- > 0;) {
      auto* block = reinterpret_cast<TBlock*>(chunk + i * kBlockSize);
      block->Next = tFree;
      tFree = block;
    }
  }

  static inline thread_local TBlock* tFree = nullptr;
};

}  // namespace lumora::json
