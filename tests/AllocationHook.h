// Makes the module's non-throwing allocations fail on demand: the test binary
// replaces the nothrow forms of operator new and new[], which are the only
// allocations the module makes for its rule data.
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
