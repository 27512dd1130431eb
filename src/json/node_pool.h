// Fixed-size blocks for the nodes of value trees (values, member entries, tables, arrays).
//
// Documents are made of many small nodes that are created and freed together; taking them from
// per-thread free lists carved out of 64 KiB chunks avoids a general allocation per node and the
// heap's bookkeeping when a large tree is released. A freed block goes to the free list of the
// thread that frees it; a thread that frees more than it allocates (a tree built on one thread
// and released on another) passes its surplus on in batches through a shared list, from which
// allocating threads refill before they take new chunks, and a thread that ends passes on all
// it holds. So the blocks a process holds stay bounded by what its trees need at once.
//
// Chunks are mapped from the system one by one, aligned to their size, so a block finds its
// chunk's header by its address. When the shared list grows past a bound, the pool counts the
// free blocks of each chunk on it; chunks whose every block is free there go back to the system,
// except a few kept for the next trees. So releasing a large tree gives its memory back.
//
// Builds with AddressSanitizer use the ordinary allocator instead, so every node stays visible
// to the sanitizer.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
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

// Maps a chunk of bytes (a power of two) from the system, aligned to its size. Raises
// std::bad_alloc.
void* AllocateNodeChunk(std::size_t bytes);
// Returns a chunk from AllocateNodeChunk to the system.
void FreeNodeChunk(void* chunk, std::size_t bytes) noexcept;

// Blocks are aligned to 8 bytes, which is all the node types need (none holds wider fields).
template <typename TNode>
class TNodePool {
 public:
  static_assert(alignof(TNode) <= 8, "pool blocks are aligned to 8 bytes");
  static constexpr std::size_t kBlockSize = (sizeof(TNode) + 7) / 8 * 8;
  static constexpr std::size_t kChunkBytes = 64 * 1024;

 private:
  // The start of every chunk. Only the trim of the shared list uses it, under the list's lock.
  struct TChunkHeader {
    TChunkHeader* NextReleased;  // links the chunks a trim gives back
    std::size_t FreeSeen;        // blocks of this chunk seen on the shared list
  };
  static constexpr std::size_t kHeaderBytes = (sizeof(TChunkHeader) + 7) / 8 * 8;

 public:
  static constexpr std::size_t kBatchBlocks = (kChunkBytes - kHeaderBytes) / kBlockSize;
  // Wholly free chunks kept for reuse when the shared list is trimmed, and the size of the
  // shared list, in chunks, that sets off a trim when nothing much stayed after the last one.
  static constexpr std::size_t kKeptChunks = 32;
  static constexpr std::size_t kTrimChunks = 2 * kKeptChunks;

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
  // Chunks of this node type held now (taken and not given back).
  static std::size_t HeldChunkCount() noexcept {
    return gHeldChunkCount.load(std::memory_order_relaxed);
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
      if (Free) Share(Free, FreeCount);
      if (Spare) Share(Spare, kBatchBlocks);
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
      if (Spare) Share(Spare, kBatchBlocks);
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
        gHeldChunkCount.fetch_add(1, std::memory_order_relaxed);
        for (std::size_t i = kBatchBlocks; i-- > 0;) {
          auto* block = reinterpret_cast<TBlock*>(chunk + kHeaderBytes + i * kBlockSize);
          block->Next = Free;
          Free = block;
        }
      }
      // After the end of the thread only the block asked for stays.
      if (Ended && Free->Next) {
        Share(Free->Next, kBatchBlocks - 1);
        Free->Next = nullptr;
        FreeCount = 1;
      }
    }
  };

  // Puts a batch of at most count blocks on the shared list, and trims the list once it has
  // grown to twice what stayed after the last trim.
  static void Share(TBlock* batch, std::size_t count) noexcept {
    TChunkHeader* released = nullptr;
    {
      std::lock_guard<std::mutex> lock(gSharedLock);
      batch->NextBatch = gShared;
      gShared = batch;
      gSharedBlocks += count;
      if (gSharedBlocks > gTrimAt) {
        released = TrimShared();
        gTrimAt = std::max(kTrimChunks * kBatchBlocks, 2 * gSharedBlocks);
      }
    }
    while (released) {
      TChunkHeader* next = released->NextReleased;
      FreeNodeChunk(released, kChunkBytes);
      gHeldChunkCount.fetch_sub(1, std::memory_order_relaxed);
      released = next;
    }
  }

  static TBlock* TakeShared() noexcept {
    std::lock_guard<std::mutex> lock(gSharedLock);
    TBlock* batch = gShared;
    if (batch) gShared = batch->NextBatch;
    gSharedBlocks -= std::min(gSharedBlocks, kBatchBlocks);
    return batch;
  }

  static TChunkHeader* HeaderOf(TBlock* block) noexcept {
    return reinterpret_cast<TChunkHeader*>(reinterpret_cast<std::uintptr_t>(block) &
                                           ~std::uintptr_t{kChunkBytes - 1});
  }

  // Collects blocks into full batches.
  struct TBatchBuilder {
    TBlock* Batches = nullptr;
    TBlock* Current = nullptr;
    std::size_t CurrentCount = 0;
    std::size_t Total = 0;

    void Add(TBlock* block) noexcept {
      block->Next = Current;
      Current = block;
      ++Total;
      if (++CurrentCount == kBatchBlocks) Close();
    }

    TBlock* Finish() noexcept {
      if (Current) Close();
      return Batches;
    }

    void Close() noexcept {
      Current->NextBatch = Batches;
      Batches = Current;
      Current = nullptr;
      CurrentCount = 0;
    }
  };

  // Takes the blocks of wholly free chunks off the shared list, beyond the few kept, and
  // returns those chunks linked for the caller to give back once the lock is released. The
  // rest is rebuilt into full batches. Runs under the shared list's lock; every block is either
  // in use, in a thread's cache or on this list, so a chunk with all its blocks here is unused.
  static TChunkHeader* TrimShared() noexcept {
    for (TBlock* batch = gShared; batch; batch = batch->NextBatch) {
      for (TBlock* block = batch; block; block = block->Next) ++HeaderOf(block)->FreeSeen;
    }
    constexpr std::size_t kReleasing = ~std::size_t{0};
    TChunkHeader* released = nullptr;
    std::size_t keptWhole = 0;
    TBatchBuilder kept;
    for (TBlock* batch = gShared; batch;) {
      TBlock* nextBatch = batch->NextBatch;
      for (TBlock* block = batch; block;) {
        TBlock* next = block->Next;
        TChunkHeader* header = HeaderOf(block);
        if (header->FreeSeen == kBatchBlocks && keptWhole == kKeptChunks) {
          header->FreeSeen = kReleasing;
          header->NextReleased = released;
          released = header;
        } else if (header->FreeSeen != kReleasing) {
          // The chunk's first block seen decides for all: the count starts again from zero.
          if (header->FreeSeen == kBatchBlocks) ++keptWhole;
          header->FreeSeen = 0;
          kept.Add(block);
        }
        block = next;
      }
      batch = nextBatch;
    }
    gShared = kept.Finish();
    gSharedBlocks = kept.Total;
    return released;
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
  static inline std::size_t gSharedBlocks = 0;  // at most this many blocks on the shared list
  static inline std::size_t gTrimAt = kTrimChunks * kBatchBlocks;
  static inline std::atomic<std::size_t> gChunkCount{0};
  static inline std::atomic<std::size_t> gHeldChunkCount{0};
};

}  // namespace lumora::json
