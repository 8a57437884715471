/*
 * Replaces the global forms of operator new and delete, and puts one failure counter in front of
 * them and of the rule data arena. FailNth or FailNthOfAll arms the counter; requests then pass
 * through ShouldFail, and the one whose turn it is gets no memory. Separately from that, Allocate
 * and Release keep the live and peak byte totals, armed or not.
 */
#include "AllocationHook.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "RuleDataArena.h"

namespace {

bool g_armed = false;
bool g_countThrowing = false;
size_t g_failAt = 0;
size_t g_count = 0;
allocation::Kind g_failed = allocation::Kind::kNone;

// The count goes up even when g_failAt is 0, so such a run measures how many requests an operation
// makes. With g_failAt 3, requests 1 and 2 pass, the third fails, and the fourth passes again.
bool ShouldFail(allocation::Kind kind) {
  if (!g_armed) return false;
  ++g_count;
  if (g_failAt == 0 || g_count != g_failAt) return false;
  g_failed = kind;
  return true;
}

bool ArenaShouldFail() {
  return ShouldFail(allocation::Kind::kArena);
}

void Arm(size_t n, bool countThrowing) {
  // Objects of rule data come from the arena, one request each.
  RuleDataArena::SetFailureHook(&ArenaShouldFail);
  g_armed = true;
  g_countThrowing = countThrowing;
  g_failAt = n;
  g_count = 0;
  g_failed = allocation::Kind::kNone;
}

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

// Each block carries its size in front of it, so that the bytes held are
// counted the same way on every platform.
constexpr size_t kHeader = alignof(std::max_align_t);

void* Allocate(size_t size) {
  void* block = std::malloc(kHeader + size);
  if (block == nullptr) return nullptr;
  *static_cast<size_t*>(block) = size;
  const size_t live = g_live.fetch_add(size) + size;
  size_t peak = g_peak.load();
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has stored one at least as high.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void Release(void* memory) {
  if (memory == nullptr) return;
  // The size lies kHeader bytes before the caller's pointer, so only memory from Allocate may come
  // here.
  void* block = static_cast<char*>(memory) - kHeader;
  g_live.fetch_sub(*static_cast<size_t*>(block));
  std::free(block);
}

}  // namespace

namespace allocation {
void FailNth(size_t n) {
  Arm(n, false);
}
void FailNthOfAll(size_t n) {
  Arm(n, true);
}
void Disarm() {
  // The count and the failed kind stay readable until the next arming.
  g_armed = false;
}
size_t Count() {
  return g_count;
}
Kind FailedKind() {
  return g_failed;
}
size_t LiveBytes() {
  return g_live.load();
}
size_t PeakBytes() {
  return g_peak.load();
}
void ResetPeak() {
  g_peak.store(g_live.load());
}
}  // namespace allocation

void* operator new(size_t size) {
  // g_countThrowing is tested first, so that after FailNth a throwing request does not use up a
  // turn.
  if (g_countThrowing && ShouldFail(allocation::Kind::kThrowing)) throw std::bad_alloc();
  if (void* memory = Allocate(size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return ShouldFail(allocation::Kind::kNothrow) ? nullptr : Allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* memory) noexcept {
  Release(memory);
}
void operator delete(void* memory, size_t) noexcept {
  Release(memory);
}
void operator delete[](void* memory) noexcept {
  Release(memory);
}
void operator delete[](void* memory, size_t) noexcept {
  Release(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  Release(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  Release(memory);
}
