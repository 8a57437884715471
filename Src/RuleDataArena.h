// Storage for the objects of loaded rule data: trees, nodes, tokens and list
// values. Rule data is never destroyed, so its objects are carved one after
// another out of large blocks that are never given back: no per-object
// allocation overhead, and one allocation call per block instead of one per
// object.
#ifndef ORV_RULE_DATA_ARENA_H
#define ORV_RULE_DATA_ARENA_H

#include <cstddef>

class RuleDataArena {
 public:
  // Memory for one object of `size` bytes, aligned for any object of rule
  // data; null when it cannot be obtained.
  static void* Allocate(size_t size) noexcept;

  // Bytes obtained for blocks so far, and bytes handed out of them.
  static size_t BytesReserved();
  static size_t BytesUsed();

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
};

// Class-level allocation of rule data objects from the arena. `new
// (std::nothrow) T(...)` reads as before; delete gives nothing back.
#define ORV_RULE_DATA_ALLOCATION                                                   \
  static void* operator new(size_t size, const std::nothrow_t&) noexcept {         \
    return RuleDataArena::Allocate(size);                                          \
  }                                                                                \
  static void operator delete(void*) noexcept {}                                   \
  static void operator delete(void*, const std::nothrow_t&) noexcept {}

#endif  // ORV_RULE_DATA_ARENA_H
