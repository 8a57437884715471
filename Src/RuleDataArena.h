// Storage for the objects of loaded rule data: trees and list values. They
// are carved one after another out of large blocks: no per-object
// allocation overhead, and one allocation call per block instead of one per
// object. Loaded rule data is never destroyed; what a load no longer needs
// (the trees that later records of their ids replaced) is given back by
// moving what it keeps out of its region and releasing the region whole.
#ifndef ORV_RULE_DATA_ARENA_H
#define ORV_RULE_DATA_ARENA_H

#include <cstddef>

class RuleDataArena {
 public:
  // Memory for one object of `size` bytes, aligned for any object of rule
  // data; null when it cannot be obtained.
  static void* Allocate(size_t size) noexcept;
  // Every object is aligned so, and takes a multiple of it.
  static constexpr size_t kAlignment = alignof(void*) > 8 ? alignof(void*) : 8;
  // The bytes that an object of `size` bytes takes of a block.
  static constexpr size_t ObjectBytes(size_t size) {
    return (size + kAlignment - 1) / kAlignment * kAlignment;
  }

  // An object that grows while it is made, such as a large tree's program,
  // in a block of its own: `size` bytes, aligned as Allocate's; null when
  // they cannot be had. It is not the arena's until Adopt: until then
  // ResizeGrowing grows or shrinks it (perhaps moving it; null, with the old
  // one kept, when memory runs out) and FreeGrowing gives it back.
  static void* NewGrowing(size_t size) noexcept;
  static void* ResizeGrowing(void* object, size_t size) noexcept;
  static void FreeGrowing(void* object) noexcept;
  // Makes the growing `object` one of the arena's objects, of `size` bytes
  // (no more than it has), in its block of its own; answers where it now is.
  static void* Adopt(void* object, size_t size) noexcept;
  // Objects of at least this size get a block of their own.
  static constexpr size_t kOwnBlockBytes = 16 * 1024;

  // Bytes obtained for blocks so far, and bytes handed out of them; and the
  // bytes of the growing objects not adopted yet.
  static size_t BytesReserved();
  static size_t BytesUsed();
  static size_t BytesGrowing();
  // The most that blocks and growing objects have held together since the
  // last ResetPeak, for the benchmarks' figures of a load's peak.
  static size_t PeakBytes();
  static void ResetPeak();

  // For tests that make allocations fail: consulted before each object is
  // handed out; answering true fails that allocation.
  using FailureHook = bool (*)();
  static void SetFailureHook(FailureHook hook);

  // A mark of the arena's state, and the return to it, which gives back
  // every block obtained since. Nothing allocated after the mark may be used
  // afterwards. The loader returns a failed pass's memory so; benchmarks and
  // fuzzers that load many times use them too.
  struct Mark {
    const void* blocks;
    char* next;
    size_t left;
    size_t reserved;
    size_t used;
  };
  static Mark CurrentMark();
  static void ReleaseToMark(const Mark& mark);

  // The blocks obtained since `mark`, taken out of the arena, which goes on
  // as it was at the mark, but for the rest of the mark's current block: the
  // objects allocated there since stay where they are. The blocks' objects
  // stay readable until the blocks are freed, or put back (on top of what
  // came since).
  struct Blocks {
    void* newest;
    const void* oldest;  // the block below the first of them
    size_t reserved;
    size_t used;
  };
  static Blocks DetachSince(const Mark& mark);
  static void FreeBlocks(const Blocks& blocks);
  static void PutBack(const Blocks& blocks);
};

#endif  // ORV_RULE_DATA_ARENA_H
