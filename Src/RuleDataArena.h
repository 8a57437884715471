// Storage for loaded rule data, of two kinds. Records: each loaded tree in a
// block of its own, which holds the tree, its program and its lists, so that
// a tree that a later record of its id replaces gives its memory back at
// once. Scratch: the objects that reading a record needs until its tree is
// made (list values), carved one after another out of large blocks, and
// given back when the record is done.
#ifndef ORV_RULE_DATA_ARENA_H
#define ORV_RULE_DATA_ARENA_H

#include <cstddef>

class RuleDataArena {
 public:
  // Scratch memory for one object of `size` bytes, aligned for any object of
  // rule data; null when it cannot be obtained. Valid until ReleaseScratch
  // or ReleaseToMark returns past it.
  static void* Allocate(size_t size) noexcept;

  // A record block of `size` bytes, aligned for any object of rule data;
  // null when it cannot be obtained. It lives until ReleaseRecord, or until
  // ReleaseToMark returns past it.
  static void* AllocateRecord(size_t size) noexcept;
  // Gives back a block of AllocateRecord. Nothing may use it afterwards.
  static void ReleaseRecord(void* record) noexcept;

  // Bytes obtained for blocks so far, and bytes handed out of them.
  static size_t BytesReserved();
  static size_t BytesUsed();

  // For tests that make allocations fail: consulted before each object is
  // handed out; answering true fails that allocation.
  using FailureHook = bool (*)();
  static void SetFailureHook(FailureHook hook);

  // A mark of the arena's state, and the return to it, which gives back
  // every block obtained since, records and scratch. Nothing allocated after
  // the mark may be used afterwards. The loader returns a failed pass's
  // memory so; benchmarks and fuzzers that load many times use them too.
  // Records made before the mark must not be released between the two.
  struct Mark {
    const void* blocks;
    char* next;
    size_t left;
    size_t scratchReserved;
    size_t scratchUsed;
    const void* records;
    size_t reserved;  // both kinds
    size_t used;
  };
  static Mark CurrentMark();
  static void ReleaseToMark(const Mark& mark);
  // The return of the scratch alone to `mark`: records made since stay.
  static void ReleaseScratch(const Mark& mark);
};

#endif  // ORV_RULE_DATA_ARENA_H
