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

constexpr size_t kBlockSize = 64 * 1024;
static_assert(RuleDataArena::kOwnBlockBytes <= kBlockSize / 4, "small objects share blocks");

struct Block {
  Block* previous;  // the next older block
};
constexpr size_t kHeader = RuleDataArena::ObjectBytes(sizeof(Block));

struct Arena {
  Block* blocks = nullptr;  // the newest first
  char* next = nullptr;     // free space of the newest block
  size_t left = 0;
  size_t reserved = 0;
  size_t used = 0;
  size_t growing = 0;
  size_t peak = 0;
  RuleDataArena::FailureHook failureHook = nullptr;
};
Arena g_arena;

void NotePeak() {
  if (g_arena.reserved + g_arena.growing > g_arena.peak)
    g_arena.peak = g_arena.reserved + g_arena.growing;
}

// A block of at least `size` usable bytes, linked in; false when none can be had.
Block* NewBlock(size_t size) {
  void* memory = std::malloc(kHeader + size);
  if (memory == nullptr) return nullptr;
  Block* block = static_cast<Block*>(memory);
  block->previous = g_arena.blocks;
  g_arena.blocks = block;
  g_arena.reserved += kHeader + size;
  NotePeak();
  return block;
}

}  // namespace

void* RuleDataArena::Allocate(size_t size) noexcept {
  if (g_arena.failureHook != nullptr && g_arena.failureHook()) return nullptr;
  size = ObjectBytes(size);
  if (ORV_ARENA_BLOCK_PER_OBJECT || size > g_arena.left) {
    // A large object gets a block of its own, so the current block's free
    // space stays for the small ones that follow.
    if (ORV_ARENA_BLOCK_PER_OBJECT || size >= kOwnBlockBytes) {
      Block* block = NewBlock(size);
      if (block == nullptr) return nullptr;
      g_arena.used += size;
      return reinterpret_cast<char*>(block) + kHeader;
    }
    Block* block = NewBlock(kBlockSize);
    if (block == nullptr) return nullptr;
    g_arena.next = reinterpret_cast<char*>(block) + kHeader;
    g_arena.left = kBlockSize;
  }
  void* memory = g_arena.next;
  g_arena.next += size;
  g_arena.left -= size;
  g_arena.used += size;
  return memory;
}

// A growing object's block: its header, which holds the object's size until
// the block is adopted, then the object.
struct GrowingHeader {
  size_t size;
};
static_assert(sizeof(GrowingHeader) <= kHeader, "the size fits the block's header");

void* RuleDataArena::NewGrowing(size_t size) noexcept {
  if (g_arena.failureHook != nullptr && g_arena.failureHook()) return nullptr;
  void* memory = std::malloc(kHeader + size);
  if (memory == nullptr) return nullptr;
  static_cast<GrowingHeader*>(memory)->size = size;
  g_arena.growing += size;
  NotePeak();
  return static_cast<char*>(memory) + kHeader;
}

void* RuleDataArena::ResizeGrowing(void* object, size_t size) noexcept {
  if (g_arena.failureHook != nullptr && g_arena.failureHook()) return nullptr;
  void* memory = std::realloc(static_cast<char*>(object) - kHeader, kHeader + size);
  if (memory == nullptr) return nullptr;
  GrowingHeader* header = static_cast<GrowingHeader*>(memory);
  g_arena.growing += size - header->size;
  header->size = size;
  NotePeak();
  return static_cast<char*>(memory) + kHeader;
}

void RuleDataArena::FreeGrowing(void* object) noexcept {
  if (object == nullptr) return;
  void* memory = static_cast<char*>(object) - kHeader;
  g_arena.growing -= static_cast<GrowingHeader*>(memory)->size;
  std::free(memory);
}

void* RuleDataArena::Adopt(void* object, size_t size) noexcept {
  size = ObjectBytes(size);
  void* memory = static_cast<char*>(object) - kHeader;
  g_arena.growing -= static_cast<GrowingHeader*>(memory)->size;
  // Giving back what the growth left over; should that fail, it stays.
  if (void* shrunk = std::realloc(memory, kHeader + size)) memory = shrunk;
  Block* block = static_cast<Block*>(memory);
  block->previous = g_arena.blocks;
  g_arena.blocks = block;
  g_arena.reserved += kHeader + size;
  g_arena.used += size;
  return static_cast<char*>(memory) + kHeader;
}

size_t RuleDataArena::BytesGrowing() {
  return g_arena.growing;
}
size_t RuleDataArena::PeakBytes() {
  return g_arena.peak;
}
void RuleDataArena::ResetPeak() {
  g_arena.peak = g_arena.reserved + g_arena.growing;
}
size_t RuleDataArena::BytesReserved() {
  return g_arena.reserved;
}
size_t RuleDataArena::BytesUsed() {
  return g_arena.used;
}

void RuleDataArena::SetFailureHook(FailureHook hook) {
  g_arena.failureHook = hook;
}

RuleDataArena::Mark RuleDataArena::CurrentMark() {
  return {g_arena.blocks, g_arena.next, g_arena.left, g_arena.reserved, g_arena.used};
}

void RuleDataArena::ReleaseToMark(const Mark& mark) {
  FreeBlocks(DetachSince(mark));
  // The mark's block takes objects again from where the mark found it.
  g_arena.next = mark.next;
  g_arena.left = mark.left;
}

RuleDataArena::Blocks RuleDataArena::DetachSince(const Mark& mark) {
  Blocks detached = {g_arena.blocks, mark.blocks, g_arena.reserved - mark.reserved,
                     g_arena.used - mark.used};
  if (g_arena.blocks == mark.blocks) detached.newest = nullptr;
  g_arena.blocks = static_cast<Block*>(const_cast<void*>(mark.blocks));
  g_arena.reserved = mark.reserved;
  g_arena.used = mark.used;
  // What was allocated in the mark's block since stays in place.
  g_arena.next = nullptr;
  g_arena.left = 0;
  return detached;
}

void RuleDataArena::FreeBlocks(const Blocks& blocks) {
  Block* block = static_cast<Block*>(blocks.newest);
  while (block != nullptr && block != blocks.oldest) {
    Block* previous = block->previous;
    std::free(block);
    block = previous;
  }
}

void RuleDataArena::PutBack(const Blocks& blocks) {
  if (blocks.newest == nullptr) return;
  // The region's oldest block goes on top of the newest one now; the
  // current block for small objects stays the current one.
  Block* oldest = static_cast<Block*>(blocks.newest);
  while (oldest->previous != blocks.oldest) oldest = oldest->previous;
  oldest->previous = g_arena.blocks;
  g_arena.blocks = static_cast<Block*>(blocks.newest);
  g_arena.reserved += blocks.reserved;
  g_arena.used += blocks.used;
}
