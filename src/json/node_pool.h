// Fixed-size blocks for the nodes of value trees (values, member entries, tables, arrays).
//
// Documents are made of many small nodes that are created and freed together; taking them from
// per-thread free lists carved out of 64 KiB chunks avoids a general allocation per node and the
// heap's bookkeeping when a large tree is released. A freed block goes to the free list of the
// thread that frees it; a thread that frees more than it allocates (a tree built on one thread
// and released on another) passes its surplus on in batches through a shared list, from which
// allocating threads refill before they take new chunks, and a thread that ends passes on all
// it holds. So the blocks a process holds stay bounded by what its trees need at once. Chunks
// are kept for reuse for the life of the process.
//
// Builds with AddressSanitizer use the ordinary allocator instead, so every node stays visible
// to the sanitizer.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>

#include "rtl/thread_end.h"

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
  static constexpr std::size_t kBatchBlocks = kChunkBytes / kBlockSize;

  static void* Allocate() {
#ifdef LUMORA_JSON_PLAIN_NODES
    return ::operator new(sizeof(TNode));
#else
    return Cache().Take();
#endif
  }

  static void Free(void* pointer) noexcept {
#ifdef LUMORA_JSON_PLAIN_NODES
    ::operator delete(pointer);
#else
    if (!pointer) return;
    Cache().Put(static_cast<TBlock*>(pointer));
#endif
  }

  // Chunks taken from the system for this node type so far.
  static std::size_t ChunkCount() noexcept {
    return gChunkCount.load(std::memory_order_relaxed);
  }

 private:
  struct TBlock {
    TBlock* Next;
    TBlock* NextBatch;  // in the first block of a batch on the shared list
  };
  static_assert(kBlockSize >= sizeof(TBlock), "a block holds the links of the free lists");

  // A thread's free blocks, the most recently freed first (they are the likeliest to be in the
  // cache), and at most one full batch besides. When the current list fills a batch, it becomes
  // the spare and the older spare goes to the shared list, so a thread holds two batches' worth
  // at most and never walks its lists to split them.
  struct TCache {
    TBlock* Free = nullptr;
    std::size_t FreeCount = 0;  // exact, except after taking a shared batch (at most that many)
    TBlock* Spare = nullptr;
    // Set once the thread's end has handed the blocks on. Blocks freed after that (by the
    // destructors of thread_local objects that run later) are passed on one by one, since
    // nothing would hand them on again.
    bool Ended = false;

    // Passes every block on to the shared list.
    void GiveBack() noexcept {
      if (Free) Share(Free);
      if (Spare) Share(Spare);
      Free = Spare = nullptr;
      FreeCount = 0;
    }

    // Hands every block on for good, at the end of the thread.
    void End() noexcept {
      GiveBack();
      Ended = true;
    }

    void Put(TBlock* block) noexcept {
      block->Next = Free;
      Free = block;
      if (++FreeCount == 1) {
        if (Ended) return GiveBack();
        ArmGiveBackAtExit();
      }
      if (FreeCount < kBatchBlocks) return;
      if (Spare) Share(Spare);
      Spare = Free;
      Free = nullptr;
      FreeCount = 0;
    }

    TBlock* Take() {
      if (!Free) Refill();
      TBlock* block = Free;
      Free = block->Next;
      // Freed blocks have mostly left the cache. The next one was fetched by the call before;
      // fetching the one after it now hides the wait of the call after next.
      if (Free) __builtin_prefetch(Free->Next, 1);
      if (FreeCount > 0) --FreeCount;
      return block;
    }

    void Refill() {
      ArmGiveBackAtExit();
      FreeCount = kBatchBlocks;
      if (Spare) {
        Free = Spare;
        Spare = nullptr;
      } else if ((Free = TakeShared()) == nullptr) {
        auto* chunk = static_cast<unsigned char*>(AllocateNodeChunk(kChunkBytes));
        gChunkCount.fetch_add(1, std::memory_order_relaxed);
        for (std::size_t i = kBatchBlocks; i-- > 0;) {
          auto* block = reinterpret_cast<TBlock*>(chunk + i * kBlockSize);
          block->Next = Free;
          Free = block;
        }
      }
      // After the end of the thread only the block asked for stays.
      if (Ended && Free->Next) {
        Share(Free->Next);
        Free->Next = nullptr;
        FreeCount = 1;
      }
    }
  };

  static void Share(TBlock* batch) noexcept {
    std::lock_guard<std::mutex> lock(gSharedLock);
    batch->NextBatch = gShared;
    gShared = batch;
  }

  static TBlock* TakeShared() noexcept {
    std::lock_guard<std::mutex> lock(gSharedLock);
    TBlock* batch = gShared;
    if (batch) gShared = batch->NextBatch;
    return batch;
  }

#ifdef _WIN32
  // MinGW-w64 frees a thread's thread_local storage before the destructors of its thread_local
  // objects run, so a give-back there would find the cache gone and its blocks lost. Here the
  // cache lives on the heap, and the end of the thread hands the cache itself to the give-back.
  // The cache is not freed then: the thread may still reach it through its pointer (from a
  // later thread-end action or destructor), and it passes on what it gets from then on.
  static TCache& Cache() {
    thread_local TCache* cache = nullptr;
    if (!cache) cache = NewThreadCache();
    return *cache;
  }

  static TCache* NewThreadCache() {
    auto* cache = new TCache;
    try {
      rtl::CallWhenThreadEnds(&EndThreadCache, cache);
    } catch (...) {
      delete cache;
      throw;
    }
    return cache;
  }

  static void EndThreadCache(void* cache) {
    static_cast<TCache*>(cache)->End();
  }

  // The end of the thread is already arranged when its cache is made.
  static void ArmGiveBackAtExit() noexcept {}
#else
  static TCache& Cache() {
    return tCache;
  }

  // Hands a thread's blocks on when the thread ends. Kept apart from the cache, so that the
  // cache needs no destructor and reaching it costs no check on every allocation; it is armed
  // whenever the cache starts to hold blocks.
  struct TGiveBackAtExit {
    ~TGiveBackAtExit() { tCache.End(); }
  };

  // A function-local thread_local is made on its thread's first call: arming it is calling it.
  static void ArmGiveBackAtExit() noexcept {
    thread_local TGiveBackAtExit giveBack;
  }

  static inline thread_local TCache tCache;
#endif
  static inline std::mutex gSharedLock;
  static inline TBlock* gShared = nullptr;
  static inline std::atomic<std::size_t> gChunkCount{0};
};

}  // namespace lumora::json
