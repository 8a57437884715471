// The state of the evaluations under way on a thread, apart from the loop
// that runs programs: how deep they nest and where each one's frame is, so
// that one that a callback left without returning is recovered; and the
// operand and frame stacks of one evaluation, in its own frame first and
// then on the heap, within the thread's limit. The heap that an evaluation's
// stacks grew to stays with the thread for the next evaluation at the same
// depth, so that a thread that evaluates deep rules again and again
// allocates only for the first. Included by the evaluator alone: everything
// here has internal linkage, so that the compiler sees the rare paths'
// functions whole where the loop calls them, and keeps the loop's registers
// across those calls.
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

// One depth of evaluations on a thread: where the frame is of the one under
// way at this depth, and the heap of the stacks of evaluations at this
// depth, which the one under way uses once its stacks pass their frame
// buffers and which is kept between evaluations.
struct Level {
  uintptr_t frame;
  RuleResult* records;  // null until an evaluation at this depth needs them
  size_t recordBytes;
  Frame* frames;
  size_t frameBytes;
};

// What the evaluations under way on a thread share: the steps left of the
// outermost one's budget, how many are nested and where, and the heap bytes
// that the levels hold, kept or in use.
struct ThreadEvaluations {
  uint32_t budgetLeft;
  unsigned nesting;
  size_t stackBytes;
  bool releasedAtThreadEnd;  // the thread gives the levels' heap back when it ends
  Level levels[RuleTreeEvaluator::kMaxNestedEvaluations];

  // Gives back the heap of the levels from `first` on, which no evaluation
  // under way uses.
  void ReleaseLevels(unsigned first);
  // Gives back every level's heap: the thread ends, or the library goes. The
  // thread asks again for the release at its end if it comes to hold heap
  // again.
  void ReleaseHeap() {
    ReleaseLevels(0);
    releasedAtThreadEnd = false;
  }
};

// The evaluations under way on this thread; null when its memory cannot be
// had.
inline ThreadEvaluations* CurrentEvaluations() {
  return ThreadLocal<ThreadEvaluations>::Current();
}

// Leaves the evaluations that callbacks left without returning, from the
// innermost out to the one that `frame` is inside of; their levels keep
// their heap, as those of evaluations that returned do.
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
    evaluations.levels[evaluations.nesting].frame = frame;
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
// frame up to their buffers' size, then in its level's heap. The loop keeps
// its positions in locals of its own (registers); the stacks are asked only
// when they may have to grow.
class EvaluationStacks {
 public:
  // The stacks of the innermost evaluation under way in `evaluations`, the
  // thread's, whose limit their heap counts towards.
  explicit EvaluationStacks(ThreadEvaluations& evaluations)
      : m_evaluations(evaluations),
        m_records(m_recordBuffer),
        m_recordsEnd(m_recordBuffer + RuleTreeEvaluator::kFrameRecords),
        m_frames(m_frameBuffer),
        m_framesEnd(m_frameBuffer + RuleTreeEvaluator::kFrameReferences) {}
  // The level keeps the heap for the next evaluation at its depth.
  ~EvaluationStacks() = default;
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
  // Room for a stack of T that must hold `needed` elements and now has
  // `current`, in its frame buffer or, when `inHeap`, in the level's heap
  // `kept` of `keptBytes`: that heap when the stack is not yet in it and it
  // is large enough; else new heap for twice as many, within the thread's
  // limit but never fewer than needed, after the kept heap is given back if
  // the stack is not in it. Answers the room and sets *capacity; null, with
  // *why set, when the memory cannot be had or would pass the limit. The
  // caller moves the stack there and gives back the heap it was in, if any.
  template <typename T>
  T* Room(T*& kept, size_t& keptBytes, bool inHeap, size_t current, size_t needed, size_t* capacity,
          EvaluationFailure* why);
  // The elements of `size` bytes that a stack of `current` elements may
  // grow to when `needed` are wanted: twice as many, within the thread's
  // limit, but never fewer than needed; 0 when the limit forbids.
  size_t GrownCapacity(size_t current, size_t needed, size_t size) const;

  // The level of the evaluation whose stacks grow now: the innermost.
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
    --evaluations.nesting;
  }
}

__attribute__((noinline)) void ThreadEvaluations::ReleaseLevels(unsigned first) {
  for (unsigned i = first; i < RuleTreeEvaluator::kMaxNestedEvaluations; ++i) {
    Level& level = levels[i];
    delete[] level.records;
    delete[] level.frames;
    stackBytes -= level.recordBytes + level.frameBytes;
    level = {level.frame, nullptr, 0, nullptr, 0};
  }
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

template <typename T>
T* EvaluationStacks::Room(T*& kept, size_t& keptBytes, bool inHeap, size_t current, size_t needed,
                          size_t* capacity, EvaluationFailure* why) {
  if (!inHeap && keptBytes / sizeof(T) >= needed) {
    *capacity = keptBytes / sizeof(T);
    return kept;
  }
  if (!inHeap) {
    delete[] kept;
    m_evaluations.stackBytes -= keptBytes;
    kept = nullptr;
    keptBytes = 0;
  }
  size_t grown = GrownCapacity(current, needed, sizeof(T));
  if (grown == 0) {
    // What deeper levels keep goes before the limit stops an evaluation.
    m_evaluations.ReleaseLevels(m_evaluations.nesting);
    grown = GrownCapacity(current, needed, sizeof(T));
  }
  *why = EvaluationFailure::kStackLimit;
  if (grown == 0) return nullptr;
  T* room = new (std::nothrow) T[grown];
  *why = EvaluationFailure::kNoMemory;
  if (room == nullptr) return nullptr;
  m_evaluations.stackBytes += grown * sizeof(T);
  if (!m_evaluations.releasedAtThreadEnd) {
    ThreadLocal<ThreadEvaluations>::ReleaseAtThreadEnd();
    m_evaluations.releasedAtThreadEnd = true;
  }
  *capacity = grown;
  return room;
}

__attribute__((noinline)) EvaluationStacks::Moved EvaluationStacks::GrowRecords(
    RuleResult* top, size_t count, RuleResult* destination, Frame* framesTop,
    EvaluationFailure* why) {
  Level& level = CurrentLevel();
  const bool inHeap = m_records != m_recordBuffer;
  const size_t used = static_cast<size_t>(top - m_records);
  const size_t current = static_cast<size_t>(m_recordsEnd - m_records);
  size_t capacity = 0;
  RuleResult* grown =
      Room(level.records, level.recordBytes, inHeap, current, used + count, &capacity, why);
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
  if (inHeap) {
    delete[] m_records;
    m_evaluations.stackBytes -= level.recordBytes;
  }
  level.records = grown;
  level.recordBytes = capacity * sizeof(RuleResult);
  m_records = grown;
  m_recordsEnd = grown + capacity;
  return answer;
}

__attribute__((noinline)) Frame* EvaluationStacks::GrowFrames(Frame* top, EvaluationFailure* why) {
  Level& level = CurrentLevel();
  const bool inHeap = m_frames != m_frameBuffer;
  const size_t used = static_cast<size_t>(top - m_frames);
  size_t capacity = 0;
  Frame* grown = Room(level.frames, level.frameBytes, inHeap, used, used + 1, &capacity, why);
  if (grown == nullptr) return nullptr;
  for (size_t i = 0; i < used; ++i) grown[i] = m_frames[i];
  if (inHeap) {
    delete[] m_frames;
    m_evaluations.stackBytes -= level.frameBytes;
  }
  level.frames = grown;
  level.frameBytes = capacity * sizeof(Frame);
  m_frames = grown;
  m_framesEnd = grown + capacity;
  return grown + used;
}

}  // namespace

#endif  // ORV_EVALUATION_STACKS_H
