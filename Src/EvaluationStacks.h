// The state of the evaluations under way on a thread, apart from the loop
// that runs programs: how deep they nest and where each one's frame is, so
// that one that a callback left without returning is recovered; and the
// operand and frame stacks of one evaluation, in its own frame first and
// then on the heap, within the thread's limit.
#ifndef ORV_EVALUATION_STACKS_H
#define ORV_EVALUATION_STACKS_H

#include <cstddef>
#include <cstdint>

#include "ORVRuleReader.h"
#include "RuleProgram.h"
#include "RuleTreeEvaluator.h"

namespace evaluation {

struct Frame;

// One evaluation under way on a thread: where its frame is on the stack, and
// the heap that its stacks hold.
struct Level {
  uintptr_t frame;
  RuleResult* records;  // null while the stack is the frame's own
  size_t recordBytes;
  Frame* frames;
  size_t frameBytes;
};

// What the evaluations under way on a thread share: the steps left of the
// outermost one's budget, how many are nested and where, and the heap bytes
// that their stacks hold.
struct ThreadEvaluations {
  uint32_t budgetLeft;
  unsigned nesting;
  size_t stackBytes;
  Level levels[RuleTreeEvaluator::kMaxNestedEvaluations];
};

// The heap of the evaluations that callbacks left without returning, from
// the innermost out to the one that `frame` is inside of.
void LeaveAbandoned(ThreadEvaluations& evaluations, uintptr_t frame);

// Where the stack stands in the caller: an address on the machine's own
// stack just below the caller's frame, also when a sanitizer keeps the
// caller's variables on a stack of its own.
uintptr_t StackPosition();

// Counts an evaluation in while it lives. A callback may leave without
// returning (longjmp, a foreign compiler's unwinder), skipping the frames of
// the evaluations that called it and their clean-ups: an evaluation that
// starts where such a one was, or above it on the stack, is not inside it,
// so those are left first. The stack grows down on every platform of the
// module.
class NestingGuard {
 public:
  explicit NestingGuard(ThreadEvaluations& evaluations) : m_evaluations(evaluations) {
    const uintptr_t frame = StackPosition();
    const unsigned nesting = evaluations.nesting;
    if (__builtin_expect(nesting != 0 && evaluations.levels[nesting - 1].frame <= frame, 0)) {
      LeaveAbandoned(evaluations, frame);
    }
    m_entered = evaluations.nesting < RuleTreeEvaluator::kMaxNestedEvaluations;
    if (!m_entered) return;
    evaluations.levels[evaluations.nesting] = {frame, nullptr, 0, nullptr, 0};
    ++evaluations.nesting;
  }
  ~NestingGuard() {
    if (m_entered) --m_evaluations.nesting;
  }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

  // False when kMaxNestedEvaluations were under way already.
  bool Entered() const { return m_entered; }

 private:
  ThreadEvaluations& m_evaluations;
  bool m_entered;
};

// The bytes from `from` to `to`, counted without dividing by a record's size.
inline size_t RecordBytes(const RuleResult* from, const RuleResult* to) {
  return reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from);
}

// Where the evaluation resumes when a tree or a unit ends, and the
// destination that it had.
struct Frame {
  const Instruction* resume;
  RuleResult* destination;
};

// The operand and frame stacks of one evaluation: in the evaluation's own
// frame up to their buffers' size, then on the heap. The loop keeps its
// positions in locals of its own (registers); the stacks are asked only when
// they may have to grow.
class EvaluationStacks {
 public:
  // The stacks' heap counts towards the limit of `evaluations`, the
  // thread's, while they live.
  explicit EvaluationStacks(ThreadEvaluations& evaluations)
      : m_evaluations(evaluations),
        m_records(m_recordBuffer),
        m_recordsEnd(m_recordBuffer + RuleTreeEvaluator::kFrameRecords),
        m_frames(m_frameBuffer),
        m_framesEnd(m_frameBuffer + RuleTreeEvaluator::kFrameReferences) {}
  ~EvaluationStacks() {
    if (m_records != m_recordBuffer || m_frames != m_frameBuffer) ReleaseHeap();
  }
  EvaluationStacks(const EvaluationStacks&) = delete;
  EvaluationStacks& operator=(const EvaluationStacks&) = delete;

  RuleResult* Records() { return m_records; }
  Frame* Frames() { return m_frames; }

  Frame* FramesEnd() { return m_framesEnd; }

  // Whether `count` more records fit above `top`.
  bool HasRoom(const RuleResult* top, size_t count) const {
    return RecordBytes(top, m_recordsEnd) >= count * sizeof(RuleResult);
  }
  // Room for `count` more records above `top`, the records moved to the
  // heap: answers the moved `top` and `destination`, and moves the frames'
  // destinations with them; a null top, with *why set, when the memory
  // cannot be had or would pass the thread's limit.
  struct Moved {
    RuleResult* top;
    RuleResult* destination;
  };
  Moved GrowRecords(RuleResult* top, size_t count, RuleResult* destination, Frame* framesTop,
                    EvaluationFailure* why);
  // Room for a frame at `top`: answers the moved `top`, or null with *why set.
  Frame* GrowFrames(Frame* top, EvaluationFailure* why);

 private:
  // Gives back the stacks' heap, and its share of the thread's limit.
  void ReleaseHeap();
  // The elements of `size` bytes that a stack of `current` elements may
  // grow to when `needed` are wanted: twice as many, within the thread's
  // limit, but never fewer than needed; 0 when the limit forbids.
  size_t GrownCapacity(size_t current, size_t needed, size_t size) const;

  // The level of the evaluation whose stacks grow or shrink now: the
  // innermost.
  Level& CurrentLevel() { return m_evaluations.levels[m_evaluations.nesting - 1]; }

  ThreadEvaluations& m_evaluations;
  RuleResult* m_records;
  RuleResult* m_recordsEnd;
  Frame* m_frames;
  Frame* m_framesEnd;
  RuleResult m_recordBuffer[RuleTreeEvaluator::kFrameRecords];
  Frame m_frameBuffer[RuleTreeEvaluator::kFrameReferences];
};

}  // namespace evaluation

#endif  // ORV_EVALUATION_STACKS_H
