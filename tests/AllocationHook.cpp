#include "AllocationHook.h"

#include <new>

#include "RuleDataArena.h"

namespace {
size_t g_failAt = 0;
size_t g_count = 0;

// The memory comes from the throwing forms, so that every delete matches.
bool ShouldFail() {
  ++g_count;
  return g_failAt != 0 && g_count == g_failAt;
}
}  // namespace

namespace allocation {
void FailNth(size_t n) {
  // Objects of rule data come from the arena, one request each.
  RuleDataArena::SetFailureHook(&ShouldFail);
  g_failAt = n;
  g_count = 0;
}
size_t Count() { return g_count; }
}  // namespace allocation

void* operator new(size_t size, const std::nothrow_t&) noexcept {
  if (ShouldFail()) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  if (ShouldFail()) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}
