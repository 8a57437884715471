#include "RuleDataArena.h"

#include <cstdint>
#include <cstdlib>

// Under AddressSanitizer every object gets a block of its own, so that a read
// past an object's end is caught instead of landing in its neighbour.
#if defined(__SANITIZE_ADDRESS__)
#define ORV_ARENA_BLOCK_PER_OBJECT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_ARENA_BLOCK_PER_OBJECT 1
#endif
#endif
#ifndef ORV_ARENA_BLOCK_PER_OBJECT
#define ORV_ARENA_BLOCK_PER_OBJECT 0
#endif

namespace {

constexpr size_t kAlignment = alignof(void*) > 8 ? alignof(void*) : 8;
constexpr size_t kBlockSize = 64 * 1024;

size_t Aligned(size_t size) { return (size + kAlignment - 1) / kAlignment * kAlignment; }

// The header of a block of either kind. Scratch blocks are linked from the
// newest through `previous`; records also through `next`, so that one can
// leave the list wherever it stands.
struct Block {
  Block* previous;
  Block* next;
  size_t size;  // usable bytes
};
constexpr size_t kHeader = (sizeof(Block) + kAlignment - 1) / kAlignment * kAlignment;

char* Usable(Block* block) { return reinterpret_cast<char*>(block) + kHeader; }
Block* BlockOf(void* usable) {
  return reinterpret_cast<Block*>(static_cast<char*>(usable) - kHeader);
}

struct Arena {
  Block* blocks = nullptr;  // scratch, the newest first
  char* next = nullptr;     // free space of the newest scratch block
  size_t left = 0;
  size_t scratchReserved = 0;
  size_t scratchUsed = 0;
  Block* records = nullptr;  // the newest first
  size_t recordsReserved = 0;
  size_t recordsUsed = 0;
  RuleDataArena::FailureHook failureHook = nullptr;
};
Arena g_arena;

// A block of `size` usable bytes, put first in `*list`; null when none can be
// had.
Block* NewBlock(size_t size, Block** list) {
  void* memory = std::malloc(kHeader + size);
  if (memory == nullptr) return nullptr;
  Block* block = static_cast<Block*>(memory);
  block->previous = *list;
  block->next = nullptr;
  block->size = size;
  if (*list != nullptr) (*list)->next = block;
  *list = block;
  return block;
}

// A scratch block of `size` usable bytes; null when none can be had.
Block* NewScratchBlock(size_t size) {
  Block* block = NewBlock(size, &g_arena.blocks);
  if (block != nullptr) g_arena.scratchReserved += kHeader + size;
  return block;
}

}  // namespace

void* RuleDataArena::Allocate(size_t size) noexcept {
  if (g_arena.failureHook != nullptr && g_arena.failureHook()) return nullptr;
  size = Aligned(size);
  if (ORV_ARENA_BLOCK_PER_OBJECT || size > g_arena.left) {
    // A large object gets a block of its own, so the current block's free
    // space stays for the small ones that follow.
    if (ORV_ARENA_BLOCK_PER_OBJECT || size > kBlockSize / 4) {
      Block* block = NewScratchBlock(size);
      if (block == nullptr) return nullptr;
      g_arena.scratchUsed += size;
      return Usable(block);
    }
    Block* block = NewScratchBlock(kBlockSize);
    if (block == nullptr) return nullptr;
    g_arena.next = Usable(block);
    g_arena.left = kBlockSize;
  }
  void* memory = g_arena.next;
  g_arena.next += size;
  g_arena.left -= size;
  g_arena.scratchUsed += size;
  return memory;
}

void* RuleDataArena::AllocateRecord(size_t size) noexcept {
  if (g_arena.failureHook != nullptr && g_arena.failureHook()) return nullptr;
  size = Aligned(size);
  Block* block = NewBlock(size, &g_arena.records);
  if (block == nullptr) return nullptr;
  g_arena.recordsReserved += kHeader + size;
  g_arena.recordsUsed += size;
  return Usable(block);
}

void RuleDataArena::ReleaseRecord(void* record) noexcept {
  if (record == nullptr) return;
  Block* block = BlockOf(record);
  if (block->previous != nullptr) block->previous->next = block->next;
  if (block->next != nullptr) {
    block->next->previous = block->previous;
  } else {
    g_arena.records = block->previous;
  }
  g_arena.recordsReserved -= kHeader + block->size;
  g_arena.recordsUsed -= block->size;
  std::free(block);
}

size_t RuleDataArena::BytesReserved() { return g_arena.scratchReserved + g_arena.recordsReserved; }
size_t RuleDataArena::BytesUsed() { return g_arena.scratchUsed + g_arena.recordsUsed; }

void RuleDataArena::SetFailureHook(FailureHook hook) { g_arena.failureHook = hook; }

RuleDataArena::Mark RuleDataArena::CurrentMark() {
  return {g_arena.blocks,          g_arena.next,        g_arena.left,    g_arena.scratchReserved,
          g_arena.scratchUsed,     g_arena.records,     BytesReserved(), BytesUsed()};
}

void RuleDataArena::ReleaseScratch(const Mark& mark) {
  while (g_arena.blocks != nullptr && g_arena.blocks != mark.blocks) {
    Block* previous = g_arena.blocks->previous;
    std::free(g_arena.blocks);
    g_arena.blocks = previous;
  }
  g_arena.next = mark.next;
  g_arena.left = mark.left;
  g_arena.scratchReserved = mark.scratchReserved;
  g_arena.scratchUsed = mark.scratchUsed;
}

void RuleDataArena::ReleaseToMark(const Mark& mark) {
  ReleaseScratch(mark);
  while (g_arena.records != nullptr && g_arena.records != mark.records) {
    ReleaseRecord(Usable(g_arena.records));
  }
}
