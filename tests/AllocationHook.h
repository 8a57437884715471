// Makes the module's allocations fail on demand: every object the rule data
// arena hands out, every allocation through the nothrow forms of operator new
// and new[], and, when asked, the throwing forms too (the standard
// containers), all of which the test binary replaces.
#ifndef TESTS_ALLOCATION_HOOK_H
#define TESTS_ALLOCATION_HOOK_H

#include <cstddef>

namespace allocation {

enum class Kind { kNone, kNothrow, kArena, kThrowing };

// From now on, the n-th non-throwing allocation (1 for the next) fails; 0
// lets all succeed. Resets the count. Throwing allocations are not counted.
void FailNth(size_t n);

// As FailNth, counting the throwing forms as well: the n-th of all fails.
void FailNthOfAll(size_t n);

// Stops counting and failing.
void Disarm();

// Allocations counted since the last FailNth or FailNthOfAll.
size_t Count();

// The kind of the allocation that was failed, or kNone.
Kind FailedKind();

// The bytes that operator new holds now, and the most it has held since the
// last ResetPeak, so that tests can bound what an operation takes.
size_t LiveBytes();
size_t PeakBytes();
void ResetPeak();

}  // namespace allocation

#endif  // TESTS_ALLOCATION_HOOK_H
