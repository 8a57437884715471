#include "RuleTreeEvaluator.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "OrvPlatform.h"
#include "Report.h"
#include "RuleProgram.h"
#include "RuleTreeSet.h"

#define ORV_INLINE __attribute__((always_inline)) inline
// The rare ways out of the loop, laid out away from its common paths.
#define ORV_UNLIKELY(condition) __builtin_expect(!!(condition), 0)
#define ORV_LIKELY(condition) __builtin_expect(!!(condition), 1)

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

uint32_t g_workBudget = kWorkBudget;
ORV_THREAD_LOCAL ThreadEvaluations t_evaluations;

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
    if (ORV_UNLIKELY(nesting != 0 && evaluations.levels[nesting - 1].frame <= frame)) {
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

// A fresh operand record holding a number: no list, the count 0.
ORV_INLINE void SetNumber(RuleResult& record, uint32_t number) {
  record.eResultType = eNumber;
  record.pList = nullptr;  // the whole slot, so that no stale bits remain
  record.ulNumber = number;
  record.usCount = 0;
}

// A stored value replaces the number; a list result becomes that number.
ORV_INLINE void ApplyStoredValue(uint32_t storedValue, RuleResult& result) {
  if (storedValue == 0) return;
  if (result.eResultType == eList) {
    result.eResultType = eNumber;
    result.pList = nullptr;
  }
  result.ulNumber = storedValue;
}

// What an operator writes into its record: a number, or nothing but the kind.
struct Outcome {
  uint32_t number;
  bool writes;
};

// One position of a PCI identity: 0xFFFF on either side agrees with anything.
ORV_INLINE bool Agrees(unsigned short listValue, unsigned short probeValue) {
  return listValue == 0xFFFF || probeValue == 0xFFFF || listValue == probeValue;
}

constexpr size_t kGroupValues = 4;

// Whether the group of four `values` agrees with the probe, position by position.
ORV_INLINE bool GroupAgrees(const unsigned short* values, const unsigned short* probe) {
  return Agrees(values[0], probe[0]) && Agrees(values[1], probe[1]) &&
         Agrees(values[2], probe[2]) && Agrees(values[3], probe[3]);
}

#if defined(__SSE2__)
// Four groups at a time, each value compared in a 16-bit lane: answers the
// first of the `whole` groups from `*group` on that agrees, or `whole`, and
// leaves in *group the first group that it did not look at.
size_t FirstAgreeingGroupOfFours(const unsigned short* values, size_t whole,
                                 const unsigned short* p, size_t* group) {
  const __m128i probes =
      _mm_setr_epi16(static_cast<short>(p[0]), static_cast<short>(p[1]), static_cast<short>(p[2]),
                     static_cast<short>(p[3]), static_cast<short>(p[0]), static_cast<short>(p[1]),
                     static_cast<short>(p[2]), static_cast<short>(p[3]));
  const __m128i wildcard = _mm_set1_epi16(-1);
  const __m128i anything = _mm_cmpeq_epi16(probes, wildcard);
  // Two bits of the mask for each agreeing position, eight for each group.
  auto agreeing = [&](const unsigned short* at) {
    const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i agree = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi16(pair, probes), _mm_cmpeq_epi16(pair, wildcard)), anything);
    return static_cast<uint32_t>(_mm_movemask_epi8(agree));
  };
  for (; *group + 4 <= whole; *group += 4) {
    const unsigned short* at = values + *group * kGroupValues;
    const uint32_t mask = agreeing(at) | agreeing(at + 2 * kGroupValues) << 16;
    // A byte of the mask that is all ones is a group that agrees; the
    // lowest flagged byte is always a true one.
    const uint32_t missing = ~mask;
    const uint32_t full = (missing - 0x01010101u) & ~missing & 0x80808080u;
    if (ORV_UNLIKELY(full != 0)) return *group + static_cast<size_t>(__builtin_ctz(full)) / 8;
  }
  return whole;
}
#else
size_t FirstAgreeingGroupOfFours(const unsigned short*, size_t whole, const unsigned short*,
                                 size_t*) {
  return whole;
}
#endif

// 1 when a whole group of four values of `list` agrees with the first four
// values of `probe` position by position, 0xFFFF on either side agreeing
// with anything; else 0. Reads nothing outside the two lists: a trailing
// partial group and a probe of fewer than four values never match.
// *groups: how many groups were compared, up to the one that matched.
uint32_t MatchPciIdentity(const RuleResult& probe, const RuleResult& list, uint32_t* groups) {
  if (probe.pList == nullptr || probe.usCount < kGroupValues || list.pList == nullptr) return 0;
  const size_t whole = list.usCount / kGroupValues;
  size_t group = 0;
  size_t matched = FirstAgreeingGroupOfFours(list.pList, whole, probe.pList, &group);
  for (; matched == whole && group < whole; ++group) {
    if (GroupAgrees(list.pList + group * kGroupValues, probe.pList)) matched = group;
  }
  *groups = static_cast<uint32_t>(matched == whole ? whole : matched + 1);
  return matched == whole ? 0 : 1;
}

// The right operand of an operator: a record on the stack, or, in the K and
// R forms, the number that the instruction holds, which needs no record.
struct RightOperand {
  const RuleResult* record;  // null for the instruction's number
  uint32_t number;
};
ORV_INLINE RightOperand OnStack(const RuleResult& record) {
  return {&record, record.ulNumber};
}
ORV_INLINE RightOperand InInstruction(uint32_t number) {
  return {nullptr, number};
}

// Operator `Op` applied to its operands. A PCI match adds to *extraSteps
// the groups that it compared beyond the first: each is a step of its own.
template <unsigned short Op>
ORV_INLINE Outcome Operate(const RuleResult& result1, const RightOperand& right,
                           uint32_t* extraSteps) {
  const uint32_t r1 = result1.ulNumber;
  const uint32_t r2 = right.number;
  switch (Op) {
    case kOpDivide:
      if (r2 == 0) ORV_REPORT("0 != result2.ulNumber");
      break;
    case kOpEqual:
    case kOpNotEqual:
      // Without two numbers the record keeps its former number.
      if (result1.eResultType != eNumber ||
          (right.record != nullptr && right.record->eResultType != eNumber)) {
        ORV_REPORT("false");
        return {0, false};
      }
      break;
    case kOpPciMatch: {
      if (result1.eResultType != eList || right.record == nullptr ||
          right.record->eResultType != eList) {
        ORV_REPORT("false");
        return {0, true};
      }
      uint32_t groups = 0;
      const uint32_t matched = MatchPciIdentity(result1, *right.record, &groups);
      if (groups > 1) *extraSteps = groups - 1;
      return {matched, true};
    }
    default:
      break;
  }
  if (OperatorOf(Op).answer == Answer::kKept) return {0, false};
  return {ApplyToNumbers(Op, r1, r2), true};
}

// Writes an operator's outcome in place of its `operands` records below
// `top`: into the destination, keeping what the operator does not write, or
// as a fresh operand. A fresh operand that holds a number is read for its
// kind and number alone, so those are all that it gets. Answers the new top.
template <bool ToDestination>
ORV_INLINE RuleResult* WriteTo(const Outcome& outcome, int operands, RuleResult* top,
                               RuleResult* destination) {
  if (ToDestination) {
    destination->eResultType = eNumber;
    if (outcome.writes) destination->ulNumber = outcome.number;
    return top - operands;
  }
  top -= operands - 1;
  top[-1].eResultType = eNumber;
  top[-1].ulNumber = outcome.writes ? outcome.number : 0;
  return top;
}
// The same, where the instruction's flag says which.
ORV_INLINE RuleResult* Write(const Instruction& instruction, const Outcome& outcome, int operands,
                             RuleResult* top, RuleResult* destination) {
  return instruction.toDestination ? WriteTo<true>(outcome, operands, top, destination)
                                   : WriteTo<false>(outcome, operands, top, destination);
}

// The bytes from `from` to `to`, counted without dividing by a record's size.
ORV_INLINE size_t RecordBytes(const RuleResult* from, const RuleResult* to) {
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
  // The stacks' heap counts towards the thread's limit while they live.
  EvaluationStacks()
      : m_records(m_recordBuffer),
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
  __attribute__((noinline)) void ReleaseHeap();
  // The elements of `size` bytes that a stack of `current` elements may
  // grow to when `needed` are wanted: twice as many, within the thread's
  // limit, but never fewer than needed; 0 when the limit forbids.
  size_t GrownCapacity(size_t current, size_t needed, size_t size) const;

  RuleResult* m_records;
  RuleResult* m_recordsEnd;
  Frame* m_frames;
  Frame* m_framesEnd;
  RuleResult m_recordBuffer[RuleTreeEvaluator::kFrameRecords];
  Frame m_frameBuffer[RuleTreeEvaluator::kFrameReferences];
};

// The heap of the evaluations that callbacks left without returning, from
// the innermost out to the one that `frame` is inside of.
__attribute__((noinline)) void LeaveAbandoned(ThreadEvaluations& evaluations, uintptr_t frame) {
  while (evaluations.nesting != 0 && evaluations.levels[evaluations.nesting - 1].frame <= frame) {
    const Level& level = evaluations.levels[--evaluations.nesting];
    delete[] level.records;
    delete[] level.frames;
    evaluations.stackBytes -= level.recordBytes + level.frameBytes;
  }
}

// The level of the evaluation whose stacks grow or shrink now: the innermost.
Level& CurrentLevel() {
  return t_evaluations.levels[t_evaluations.nesting - 1];
}

void EvaluationStacks::ReleaseHeap() {
  Level& level = CurrentLevel();
  if (m_records != m_recordBuffer) delete[] m_records;
  if (m_frames != m_frameBuffer) delete[] m_frames;
  t_evaluations.stackBytes -= level.recordBytes + level.frameBytes;
  level = {level.frame, nullptr, 0, nullptr, 0};
}

size_t EvaluationStacks::GrownCapacity(size_t current, size_t needed, size_t size) const {
  // The stack's old and new heap are held at once while it moves.
  const size_t held = t_evaluations.stackBytes;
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
  t_evaluations.stackBytes += capacity * sizeof(RuleResult) - currentBytes;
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
  t_evaluations.stackBytes += capacity * sizeof(Frame) - currentBytes;
  CurrentLevel().frames = grown;
  CurrentLevel().frameBytes = capacity * sizeof(Frame);
  m_frames = grown;
  m_framesEnd = grown + capacity;
  return grown + used;
}

// Takes `steps` of the budget; false, with nothing taken, when fewer are left.
ORV_INLINE bool Spend(uint32_t* budgetLeft, uint32_t steps) {
  if (ORV_UNLIKELY(steps > *budgetLeft)) return false;
  *budgetLeft -= steps;
  return true;
}

// Takes the `folded` steps of a number folded into an operator, then the
// operator's own step, as the two would be taken one after the other:
// false when the operator's is not left, with the number's taken if those were.
ORV_INLINE bool SpendFoldedThenOne(uint32_t* budgetLeft, uint32_t folded) {
  if (ORV_LIKELY(*budgetLeft > folded)) {
    *budgetLeft -= folded + 1;
    return true;
  }
  if (folded == *budgetLeft) *budgetLeft = 0;
  return false;
}

// Asks the host for reserved value (id, index) in `record`, cleared first
// unless it is the destination. The callback may evaluate rules itself, on
// what is left of the budget, so the budget goes through the thread's
// record. False, reported, when there is no callback to ask.
ORV_INLINE bool AskHost(GetReservedValueProc callback, unsigned short id, uint32_t index,
                        void* context, RuleResult* record, bool fresh,
                        ThreadEvaluations& evaluations, uint32_t* budgetLeft) {
  if (fresh) SetNumber(*record, 0);
  record->eResultType = eNoResult;
  if (ORV_UNLIKELY(callback == nullptr)) {
    ORV_REPORT("0 != m_GetReservedValue");
    return false;
  }
  evaluations.budgetLeft = *budgetLeft;
  callback(id, static_cast<unsigned char>(index), context, record);
  *budgetLeft = evaluations.budgetLeft;
  if (ORV_UNLIKELY(record->eResultType == eNoResult)) ORV_REPORT("result.eResultType != 125");
  return true;
}

// Whether a lazy operator's left value decides it, after its own step; its
// record becomes a number either way.
ORV_INLINE bool LazyDecides(const Instruction& instruction, uint32_t decidingValue,
                            const RuleResult& left, RuleResult* destination) {
  if (instruction.toDestination) destination->eResultType = eNumber;
  return left.ulNumber == decidingValue;
}

}  // namespace

void RuleTreeEvaluator::SetWorkBudgetForTesting(uint32_t budget) {
  g_workBudget = budget == 0 ? kWorkBudget : budget;
}

bool RuleTreeEvaluator::EvaluateTree(SBasicType<unsigned short> ruleId, void* context,
                                     RuleResult& result) {
  const RuleTreeSet* set = RuleTreeSet::GetInstance();
  return EvaluateTree(set == nullptr ? nullptr : set->Find(ruleId.GetValue()), context, result);
}

// Stops the evaluation: it cannot complete, for the reason given.
#define ORV_FAIL(why)  \
  do {                 \
    m_failure = (why); \
    goto failed;       \
  } while (0)

// Dispatch: each instruction jumps straight to the next one's code, so that
// the processor predicts each jump by the instruction it comes from.
#define ORV_NEXT() goto* kDispatch[static_cast<uint8_t>(pc->step)]

// An operator in its three forms, each pushing a fresh record or writing into
// the destination (D): the right operand on the stack, the right
// operand in the instruction, and that with reserved value (id, 0) as the
// left one (asked into the record above the top, always a fresh one: a
// destination is below the top or off the stack). Each charges its own step
// (the K form after the steps of the number that it holds), applies the
// opcode, charges what a PCI match compared beyond its own step, and writes
// the outcome in place of its operands.
#define ORV_OPERATOR_FORMS(Name, D, code, toDestination)                                          \
  k##Name##D : {                                                                                  \
    if (!Spend(&budgetLeft, 1)) ORV_FAIL(EvaluationFailure::kWorkBudget);                         \
    uint32_t extra = 0;                                                                           \
    const Outcome outcome = Operate<code>(sp[-2], OnStack(sp[-1]), &extra);                       \
    if (!Spend(&budgetLeft, extra)) ORV_FAIL(EvaluationFailure::kWorkBudget);                     \
    sp = WriteTo<toDestination>(outcome, 2, sp, destination);                                     \
    ++pc;                                                                                         \
    ORV_NEXT();                                                                                   \
  }                                                                                               \
  k##Name##K##D : {                                                                               \
    if (!SpendFoldedThenOne(&budgetLeft, pc->half)) ORV_FAIL(EvaluationFailure::kWorkBudget);     \
    uint32_t extra = 0;                                                                           \
    const Outcome outcome = Operate<code>(sp[-1], InInstruction(pc->word), &extra);               \
    if (!Spend(&budgetLeft, extra)) ORV_FAIL(EvaluationFailure::kWorkBudget);                     \
    sp = WriteTo<toDestination>(outcome, 1, sp, destination);                                     \
    ++pc;                                                                                         \
    ORV_NEXT();                                                                                   \
  }                                                                                               \
  k##Name##R##D : {                                                                               \
    if (!Spend(&budgetLeft, 1)) ORV_FAIL(EvaluationFailure::kWorkBudget);                         \
    if (!AskHost(m_GetReservedValue, pc->half, 0, context, sp, true, evaluations, &budgetLeft)) { \
      ORV_FAIL(EvaluationFailure::kNoCallback);                                                   \
    }                                                                                             \
    if (!Spend(&budgetLeft, 1)) ORV_FAIL(EvaluationFailure::kWorkBudget);                         \
    uint32_t extra = 0;                                                                           \
    const Outcome outcome = Operate<code>(*sp, InInstruction(pc->word), &extra);                  \
    if (!Spend(&budgetLeft, extra)) ORV_FAIL(EvaluationFailure::kWorkBudget);                     \
    sp = WriteTo<toDestination>(outcome, 1, sp + 1, destination);                                 \
    ++pc;                                                                                         \
    ORV_NEXT();                                                                                   \
  }
#define ORV_OPERATOR_CASES(Name, code, ...) \
  ORV_OPERATOR_FORMS(Name, , code, false)   \
  ORV_OPERATOR_FORMS(Name, D, code, true)

// Computed gotos are an extension of GCC and Clang, the module's compilers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"

bool RuleTreeEvaluator::EvaluateTree(const RuleTree* tree, void* context, RuleResult& result) {
  static const void* const kDispatch[] = {
#define ORV_STEP_LABEL(Name, text) &&k##Name,
#define ORV_OPERATOR_STEP_LABELS(Name, ...) \
  &&k##Name, &&k##Name##K, &&k##Name##R, &&k##Name##D, &&k##Name##KD, &&k##Name##RD,
      ORV_STEPS(ORV_STEP_LABEL, ORV_OPERATOR_STEP_LABELS)
#undef ORV_STEP_LABEL
#undef ORV_OPERATOR_STEP_LABELS
  };
  static_assert(sizeof kDispatch / sizeof kDispatch[0] == static_cast<size_t>(Step::kReturn) + 1,
                "one entry for each step");

  ThreadEvaluations& evaluations = t_evaluations;
  NestingGuard nested(evaluations);
  if (!nested.Entered()) {
    m_failure = EvaluationFailure::kNesting;
    return false;
  }
  if (evaluations.nesting == 1) evaluations.budgetLeft = g_workBudget;
  if (tree == nullptr) {
    m_failure = EvaluationFailure::kNoTree;
    return false;
  }
  uint32_t budgetLeft = evaluations.budgetLeft;
  EvaluationStacks stacks;
  RuleResult* sp = stacks.Records();
  RuleResult* destination = &result;
  Frame* fp = stacks.Frames();  // the outermost tree has no frame
  const Instruction* pc = tree->GetProgram();
  if (ORV_UNLIKELY(!stacks.HasRoom(sp, tree->GetStackHeight()))) {
    const EvaluationStacks::Moved moved =
        stacks.GrowRecords(sp, tree->GetStackHeight(), destination, fp, &m_failure);
    if (moved.top == nullptr) goto failed;
    sp = moved.top;
    destination = moved.destination;
  }
  ORV_NEXT();

kNumber : {
  // A number may stand for operators over numbers, folded when loaded.
  if (!Spend(&budgetLeft, pc->half)) ORV_FAIL(EvaluationFailure::kWorkBudget);
  // A fresh operand that holds a number gets its kind and number alone.
  RuleResult& record = pc->toDestination ? *destination : *sp++;
  record.eResultType = eNumber;
  record.ulNumber = pc->word;
  ++pc;
  ORV_NEXT();
}

kList : {
  // The record points into the list's own storage: lists are never copied.
  if (!Spend(&budgetLeft, 1)) ORV_FAIL(EvaluationFailure::kWorkBudget);
  RuleResult& record = pc->toDestination ? *destination : *sp++;
  record.eResultType = eList;
  record.pList = AddressAfter<const unsigned short>(pc);
  record.usCount = pc->half;
  pc += 2;
  ORV_NEXT();
}

kReserved : {
  if (!Spend(&budgetLeft, 1)) ORV_FAIL(EvaluationFailure::kWorkBudget);
  RuleResult* record = pc->toDestination ? destination : sp++;
  if (!AskHost(m_GetReservedValue, pc->half, pc->word, context, record, record != destination,
               evaluations, &budgetLeft)) {
    ORV_FAIL(EvaluationFailure::kNoCallback);
  }
  ++pc;
  ORV_NEXT();
}

kReference : {
  // The referenced tree is evaluated in this node's place.
  if (!Spend(&budgetLeft, 1)) ORV_FAIL(EvaluationFailure::kWorkBudget);
  const RuleTree* target = AddressAfter<const RuleTree>(pc);
  if (ORV_UNLIKELY(target == nullptr)) ORV_FAIL(EvaluationFailure::kNoTree);
  // A reference at the root of a tree that stores no value needs no frame:
  // the referenced tree returns straight to where this one would.
  if (!pc->toDestination || pc[2].step != Step::kReturn || pc[2].word != 0) {
    if (ORV_UNLIKELY(fp == stacks.FramesEnd())) {
      fp = stacks.GrowFrames(fp, &m_failure);
      if (fp == nullptr) goto failed;
    }
    *fp++ = {pc + 2, destination};
  }
  if (!pc->toDestination) SetNumber(*(destination = sp++), 0);
  if (ORV_UNLIKELY(!stacks.HasRoom(sp, target->GetStackHeight()))) {
    const EvaluationStacks::Moved moved =
        stacks.GrowRecords(sp, target->GetStackHeight(), destination, fp, &m_failure);
    if (moved.top == nullptr) goto failed;
    sp = moved.top;
    destination = moved.destination;
  }
  pc = target->GetProgram();
  ORV_NEXT();
}

kMissingChild:
  ORV_FAIL(EvaluationFailure::kMissingChild);

kReportMode:
  ORV_REPORT("false");
  ++pc;
  ORV_NEXT();

  ORV_EAGER_OPERATORS(ORV_OPERATOR_CASES)
  ORV_OPERATOR_CASES(Keep, kOpNone276, "keep")

kLazyFirst:
  // Modes 0 and 3 evaluate the right child before the opcode decides.
  if (ORV_UNLIKELY(fp == stacks.FramesEnd())) {
    fp = stacks.GrowFrames(fp, &m_failure);
    if (fp == nullptr) goto failed;
  }
  *fp++ = {pc + 1 + pc->word, destination};
  SetNumber(*(destination = sp++), 0);
  ++pc;
  ORV_NEXT();

kLazyAndThen:
kLazyOrThen:
  // Decided by the left value alone, or on to the right child's code, which
  // follows, and kLazyFinish.
  if (!Spend(&budgetLeft, 1)) ORV_FAIL(EvaluationFailure::kWorkBudget);
  {
    const uint32_t deciding =
        DecidingValue(pc->step == Step::kLazyAndThen ? kOpLazyAnd : kOpLazyOr);
    if (LazyDecides(*pc, deciding, sp[-1], destination)) {
      sp = Write(*pc, {deciding, true}, 1, sp, destination);
      pc += 1 + pc->word;  // past the right child's code and kLazyFinish
      ORV_NEXT();
    }
  }
  ++pc;
  ORV_NEXT();

kReturn:
  ApplyStoredValue(pc->word, *destination);
  if (fp == stacks.Frames()) {
    evaluations.budgetLeft = budgetLeft;
    return true;  // the outermost tree
  }
  --fp;
  pc = fp->resume;
  destination = fp->destination;
  ORV_NEXT();

kUnitReturn:
  --fp;
  pc = fp->resume;
  destination = fp->destination;
  ORV_NEXT();

kLazyAnd:
kLazyOr : {
  // The left value decides when it is 0 (and) or exactly 1 (or); otherwise
  // the right child is evaluated, again under modes 0 and 3, into the same
  // record, and its number is the answer as it stands.
  if (!Spend(&budgetLeft, 1)) ORV_FAIL(EvaluationFailure::kWorkBudget);
  const uint32_t deciding = DecidingValue(pc->step == Step::kLazyAnd ? kOpLazyAnd : kOpLazyOr);
  if (LazyDecides(*pc, deciding, sp[-2], destination)) {
    sp = Write(*pc, {deciding, true}, 2, sp, destination);
    pc += 2;  // past kLazyFinish
    ORV_NEXT();
  }
  if (ORV_UNLIKELY(fp == stacks.FramesEnd())) {
    fp = stacks.GrowFrames(fp, &m_failure);
    if (fp == nullptr) goto failed;
  }
  *fp++ = {pc + 1, destination};
  destination = &sp[-1];
  pc -= pc->word;
  ORV_NEXT();
}

kLazyFinish : {
  const Outcome outcome = {sp[-1].ulNumber, true};
  sp = Write(*pc, outcome, 2, sp, destination);
  ++pc;
  ORV_NEXT();
}

failed:
  // Stacks that pass the limit end the evaluation as the budget would: the
  // evaluations that wait on this one end too.
  evaluations.budgetLeft = m_failure == EvaluationFailure::kStackLimit ? 0 : budgetLeft;
  return false;
}

#pragma GCC diagnostic pop
