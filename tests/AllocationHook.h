// Makes the module's non-throwing allocations fail on demand: every object the
// rule data arena hands out, and every allocation through the nothrow forms
// of operator new and new[], which the test binary replaces.
#ifndef TESTS_ALLOCATION_HOOK_H
#define TESTS_ALLOCATION_HOOK_H

#include <cstddef>

namespace allocation {

// From now on, the n-th non-throwing allocation (1 for the next) fails; 0
// lets all succeed. Resets the count.
void FailNth(size_t n);

// Non-throwing allocations since the last FailNth.
size_t Count();

}  // namespace allocation

#endif  // TESTS_ALLOCATION_HOOK_H
