// Work that recurses as deep as the trees: the model is built, and the
// solver walks it, one level of recursion per level of tree, and trees nest
// 10,000 levels deep. Such work runs on a thread of its own with a stack
// to match.
#ifndef RULEKIT_PROVE_LARGE_STACK_H
#define RULEKIT_PROVE_LARGE_STACK_H

#include <functional>

namespace rulekit {

// Runs `work` to its end on a thread with a 1 GiB stack (address space
// only: pages are taken as they are touched); on the calling thread when
// no such thread can be had.
void RunOnLargeStack(const std::function<void()>& work);

}  // namespace rulekit

#endif  // RULEKIT_PROVE_LARGE_STACK_H
