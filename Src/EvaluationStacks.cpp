/*
 * Moves an evaluation's operand and frame stacks from their buffers to ever larger heap blocks,
 * and gives that heap back. Both growth routines get a capacity from one shared rule, copy the old
 * contents, then enter the new block in the innermost level and in the thread's byte count.
 * LeaveAbandoned frees from those level entries, so an evaluation must be counted in before its
 * stacks grow.
 */
#include "EvaluationStacks.h"

#include <new>

namespace evaluation {

__attribute__((noinline)) uintptr_t StackPosition() {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

__attribute__((noinline)) void LeaveAbandoned(ThreadEvaluations& evaluations, uintptr_t frame) {
  // The stack grows down, so a level at or below `frame` cannot enclose it. With levels at 900 and
  // 700 and `frame` 800, 700 is left and 900 stays.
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
  // The evaluation is still counted in, so its frame address stays; the nulls and zeros keep the
  // same heap from being freed or subtracted twice.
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
  // From 64 elements with 65 needed, this gives 128, or 100 when only 100 are allowed.
  return capacity < allowed ? capacity : allowed;
}

__attribute__((noinline)) EvaluationStacks::Moved EvaluationStacks::GrowRecords(
    RuleResult* top, size_t count, RuleResult* destination, Frame* framesTop,
    EvaluationFailure* why) {
  const size_t used = static_cast<size_t>(top - m_records);
  const size_t current = static_cast<size_t>(m_recordsEnd - m_records);
  // The frame buffer never entered the byte count, so leaving it subtracts nothing.
  const size_t currentBytes = m_records != m_recordBuffer ? current * sizeof(RuleResult) : 0;
  const size_t capacity = GrownCapacity(current, used + count, sizeof(RuleResult));
  *why = EvaluationFailure::kStackLimit;
  if (capacity == 0) return {nullptr, destination};
  RuleResult* grown = new (std::nothrow) RuleResult[capacity];
  *why = EvaluationFailure::kNoMemory;
  if (grown == nullptr) return {nullptr, destination};
  for (size_t i = 0; i < used; ++i) grown[i] = m_records[i];
  // A destination outside the used records is not part of the move and keeps its address.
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
  // `used` stands for the whole capacity here, which holds only when the stack is full.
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

}  // namespace evaluation
