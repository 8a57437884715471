// The state of the evaluations under way on a thread, apart from the loop
// that runs programs: how deep they nest and where each one's frame is, so
// that one that a callback left without returning is recovered; and the
// operand and frame stacks of one evaluation, in its own frame first and
// then on the heap, within the thread's limit. Included by the evaluator
// alone: everything here has internal linkage, so that the compiler sees the
// rare paths' functions whole where the loop calls them, and keeps the
// loop's registers across those calls.
#ifndef ORV_EVALUATION_STACKS_H
#define ORV_EVALUATION_STACKS_H

#include <cstddef>
#include <cstdint>
#include <new>

#include "ORVRuleReader.h"
#include "OrvPlatform.h"
#include "OrvThreadLocal.h"
#include "RuleProgram.h"
#include "RuleTreeEvaluator.h"

namespace {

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

// The evaluations under way on this thread; null when its memory cannot be
// had.
inline ThreadEvaluations* CurrentEvaluations() {
  return ThreadLocal<ThreadEvaluations>::Current();
}

// The heap of the evaluations that callbacks left without returning, from
// the innermost out to the one that `frame` is inside of.
void LeaveAbandoned(ThreadEvaluations& evaluations, uintptr_t frame);

// Where the stack stands in the caller: an address on the machine's own
// stack just below the caller's frame, also when a sanitizer keeps the
// caller's variables on a stack of its own.
__attribute__((noinline)) uintptr_t StackPosition() {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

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
__attribute__((always_inline)) inline size_t RecordBytes(const RuleResult* from,
                                                         const RuleResult* to) {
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
  // The stacks' heap counts towards the limit of `evaluations`, the thread's,
  // while they live.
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

// --- The rare paths ----------------------------------------------------------

__attribute__((noinline)) void LeaveAbandoned(ThreadEvaluations& evaluations, uintptr_t frame) {
  while (evaluations.nesting != 0 && evaluations.levels[evaluations.nesting - 1].frame <= frame) {
    const Level& level = evaluations.levels[--evaluations.nesting];
    delete[] level.records;
    delete[] level.frames;
    evaluations.stackBytes -= level.recordBytes + level.frameBytes;
  }
}

__attribute__((noinline)) void EvaluationStacks::ReleaseHeap() {
  Level& level = CurrentLevel();
  if (m_records != m_recordBuffer) delete[] m_records;
  if (m_frames != m_frameBuffer) delete[] m_frames;
  m_evaluations.stackBytes -= level.recordBytes + level.frameBytes;
  level = {level.frame, nullptr, 0, nullptr, 0};
}

size_t EvaluationStacks::GrownCapacity(size_t current, size_t needed, size_t size) const {
  // The stack's old and new heap are held at once while it moves.
  const size_t held = m_evaluations.stackBytes;
  if (held >= RuleTreeEvaluator::kMaxStackBytes) return 0;
  const size_t allowed = (RuleTreeEvaluator::kMaxStackBytes - held) / size;
  if (needed > allowed) return 0;
  size_t capacity = current * 2;
  if (capacity < needed) capacity = needed;
  return capacity < allowed ? capacity : allowed;
}

__attribute__((noinline)) EvaluationStacks::Moved EvaluationStacks::GrowRecords(
    RuleResult* top, size_t count, RuleResult* destination, Frame* framesTop,
    EvaluationFailure* why) {
  const size_t used = static_cast<size_t>(top - m_records);
  const size_t current = static_cast<size_t>(m_recordsEnd - m_records);
  const size_t currentBytes = m_records != m_recordBuffer ? current * sizeof(RuleResult) : 0;
  const size_t capacity = GrownCapacity(current, used + count, sizeof(RuleResult));
  *why = EvaluationFailure::kStackLimit;
  if (capacity == 0) return {nullptr, destination};
  RuleResult* grown = new (std::nothrow) RuleResult[capacity];
  *why = EvaluationFailure::kNoMemory;
  if (grown == nullptr) return {nullptr, destination};
  for (size_t i = 0; i < used; ++i) grown[i] = m_records[i];
  auto moved = [&](RuleResult* pointer) {
    const bool inside = pointer >= m_records && pointer < m_records + used;
    return inside ? grown + (pointer - m_records) : pointer;
  };
  const Moved answer = {grown + used, moved(destination)};
  for (Frame* frame = m_frames; frame != framesTop; ++frame) {
    frame->destination = moved(frame->destination);
  }
  if (m_records != m_recordBuffer) delete[] m_records;
  m_evaluations.stackBytes += capacity * sizeof(RuleResult) - currentBytes;
  CurrentLevel().records = grown;
  CurrentLevel().recordBytes = capacity * sizeof(RuleResult);
  m_records = grown;
  m_recordsEnd = grown + capacity;
  return answer;
}

__attribute__((noinline)) Frame* EvaluationStacks::GrowFrames(Frame* top, EvaluationFailure* why) {
  const size_t used = static_cast<size_t>(top - m_frames);
  const size_t currentBytes = m_frames != m_frameBuffer ? used * sizeof(Frame) : 0;
  const size_t capacity = GrownCapacity(used, used + 1, sizeof(Frame));
  *why = EvaluationFailure::kStackLimit;
  if (capacity == 0) return nullptr;
  Frame* grown = new (std::nothrow) Frame[capacity];
  *why = EvaluationFailure::kNoMemory;
  if (grown == nullptr) return nullptr;
  for (size_t i = 0; i < used; ++i) grown[i] = m_frames[i];
  if (m_frames != m_frameBuffer) delete[] m_frames;
  m_evaluations.stackBytes += capacity * sizeof(Frame) - currentBytes;
  CurrentLevel().frames = grown;
  CurrentLevel().frameBytes = capacity * sizeof(Frame);
  m_frames = grown;
  m_framesEnd = grown + capacity;
  return grown + used;
}

}  // namespace

#endif  // ORV_EVALUATION_STACKS_H
