#include "RuleTreeEvaluator.h"

#include <cstring>

#include "EvaluationStacks.h"
#include "OrvPlatform.h"
#include "PciMatch.h"
#include "Report.h"
#include "RuleProgram.h"
#include "RuleTreeSet.h"

#define ORV_INLINE __attribute__((always_inline)) inline
// The rare ways out of the loop, laid out away from its common paths.
#define ORV_UNLIKELY(condition) __builtin_expect(!!(condition), 0)
#define ORV_LIKELY(condition) __builtin_expect(!!(condition), 1)

namespace {

uint32_t g_workBudget = kWorkBudget;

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
      const uint32_t matched = pci::MatchPciIdentity(result1, *right.record, &groups);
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

// Takes `steps` of the budget; false, with nothing taken, when fewer are left.
ORV_INLINE bool Spend(uint32_t* budgetLeft, uint32_t steps) {
  if (ORV_UNLIKELY(steps > *budgetLeft)) return false;
  *budgetLeft -= steps;
  return true;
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

void RuleTreeEvaluator::OnLibraryEntry(DWORD reason) {
  ThreadLocal<ThreadEvaluations>::OnEntry(reason);
}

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

// Keeps where the evaluation resumes, and its destination, for when the
// tree or unit that starts now returns; the frames move to the heap when
// the evaluation's own run out.
#define ORV_PUSH_FRAME(resumeAt)                  \
  do {                                            \
    if (ORV_UNLIKELY(fp == stacks.FramesEnd())) { \
      fp = stacks.GrowFrames(fp, &m_failure);     \
      if (fp == nullptr) goto failed;             \
    }                                             \
    *fp++ = {(resumeAt), destination};            \
  } while (0)

// Room for `count` more operand records above the top, the stack moved to the
// heap when it lacks them.
#define ORV_RESERVE(count)                                              \
  do {                                                                  \
    if (ORV_UNLIKELY(!stacks.HasRoom(sp, (count)))) {                   \
      const EvaluationStacks::Moved moved =                             \
          stacks.GrowRecords(sp, (count), destination, fp, &m_failure); \
      if (moved.top == nullptr) goto failed;                            \
      sp = moved.top;                                                   \
      destination = moved.destination;                                  \
    }                                                                   \
  } while (0)

// Dispatch: each instruction jumps straight to the next one's code, so that
// the processor predicts each jump by the instruction it comes from.
#define ORV_NEXT() goto* kDispatch[static_cast<uint8_t>(pc->step)]

// An operator in its three forms, each pushing a fresh record or writing into
// the destination (D): the right operand on the stack, the right
// operand in the instruction, and that with reserved value (id, 0) as the
// left one (asked into the record above the top, always a fresh one: a
// destination is below the top or off the stack). Each applies the opcode,
// takes the steps that a PCI match compared beyond its first (its own were
// charged ahead), and writes the outcome in place of its operands.
#define ORV_OPERATOR_FORMS(Name, D, code, toDestination)                                          \
  k##Name##D : {                                                                                  \
    uint32_t extra = 0;                                                                           \
    const Outcome outcome = Operate<code>(sp[-2], OnStack(sp[-1]), &extra);                       \
    if (!Spend(&budgetLeft, extra)) ORV_FAIL(EvaluationFailure::kWorkBudget);                     \
    sp = WriteTo<toDestination>(outcome, 2, sp, destination);                                     \
    ++pc;                                                                                         \
    ORV_NEXT();                                                                                   \
  }                                                                                               \
  k##Name##K##D : {                                                                               \
    uint32_t extra = 0;                                                                           \
    const Outcome outcome = Operate<code>(sp[-1], InInstruction(pc->word), &extra);               \
    if (!Spend(&budgetLeft, extra)) ORV_FAIL(EvaluationFailure::kWorkBudget);                     \
    sp = WriteTo<toDestination>(outcome, 1, sp, destination);                                     \
    ++pc;                                                                                         \
    ORV_NEXT();                                                                                   \
  }                                                                                               \
  k##Name##R##D : {                                                                               \
    if (!AskHost(m_GetReservedValue, pc->half, 0, context, sp, true, evaluations, &budgetLeft)) { \
      ORV_FAIL(EvaluationFailure::kNoCallback);                                                   \
    }                                                                                             \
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

  ThreadEvaluations* here = CurrentEvaluations();
  if (ORV_UNLIKELY(here == nullptr)) {
    m_failure = EvaluationFailure::kNoMemory;
    return false;
  }
  ThreadEvaluations& evaluations = *here;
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
  EvaluationStacks stacks(evaluations);
  RuleResult* sp = stacks.Records();
  RuleResult* destination = &result;
  Frame* fp = stacks.Frames();  // the outermost tree has no frame
  const Instruction* pc = tree->GetProgram();
  if (!Spend(&budgetLeft, tree->GetEntryCharge())) ORV_FAIL(EvaluationFailure::kWorkBudget);
  // The evaluation's own records hold a program of their height or less.
  if (ORV_UNLIKELY(tree->GetStackHeight() > kFrameRecords)) ORV_RESERVE(tree->GetEntryReserve());
  ORV_NEXT();

kNumber : {
  // A fresh operand that holds a number gets its kind and number alone.
  RuleResult& record = pc->toDestination ? *destination : *sp++;
  record.eResultType = eNumber;
  record.ulNumber = pc->word;
  ++pc;
  ORV_NEXT();
}

kList : {
  // The record points into the list's own storage: lists are never copied.
  RuleResult& record = pc->toDestination ? *destination : *sp++;
  record.eResultType = eList;
  record.pList = AddressAfter<const unsigned short>(pc);
  record.usCount = pc->half;
  pc += 2;
  ORV_NEXT();
}

kReserved : {
  RuleResult* record = pc->toDestination ? destination : sp++;
  if (!AskHost(m_GetReservedValue, pc->half, pc->word, context, record, record != destination,
               evaluations, &budgetLeft)) {
    ORV_FAIL(EvaluationFailure::kNoCallback);
  }
  ++pc;
  ORV_NEXT();
}

kReference : {
  // The referenced tree is evaluated in this node's place; the reference's
  // charge takes the rest of this code's steps up to the next charge, and
  // the tree's entry.
  const RuleTree* target = AddressAfter<const RuleTree>(pc);
  if (ORV_UNLIKELY(target == nullptr)) ORV_FAIL(EvaluationFailure::kNoTree);
  if (!Spend(&budgetLeft, pc->word)) ORV_FAIL(EvaluationFailure::kWorkBudget);
  // A reference at the root of a tree that stores no value needs no frame:
  // the referenced tree returns straight to where this one would.
  if (!pc->toDestination || pc[2].step != Step::kReturn || pc[2].word != 0) {
    ORV_PUSH_FRAME(pc + 2);
  }
  if (!pc->toDestination) SetNumber(*(destination = sp++), 0);
  ORV_RESERVE(target->GetEntryReserve());
  pc = target->GetProgram();
  ORV_NEXT();
}

kMissingChild:
  ORV_FAIL(EvaluationFailure::kMissingChild);

kReportMode:
  ORV_REPORT("false");
  ++pc;
  ORV_NEXT();

kReserve:
  // A tall program takes its room as it goes: the next records above the top.
  ORV_RESERVE(pc->word);
  ++pc;
  ORV_NEXT();

  ORV_EAGER_OPERATORS(ORV_OPERATOR_CASES)
  ORV_OPERATOR_CASES(Keep, kOpNone276, "keep")

kLazyFirst:
  // Modes 0 and 3 evaluate the right child before the opcode decides: the
  // unit's charge is its return's.
  ORV_PUSH_FRAME(pc + 1 + pc->word);
  SetNumber(*(destination = sp++), 0);
  if (!Spend(&budgetLeft, pc[pc->word].word)) ORV_FAIL(EvaluationFailure::kWorkBudget);
  ++pc;
  ORV_NEXT();

kLazyAndThen:
kLazyOrThen:
  // Decided by the left value alone, or on to the right child's code, which
  // follows, and kLazyFinish.
  {
    const uint32_t deciding =
        DecidingValue(pc->step == Step::kLazyAndThen ? kOpLazyAnd : kOpLazyOr);
    if (LazyDecides(*pc, deciding, sp[-1], destination)) {
      sp = Write(*pc, {deciding, true}, 1, sp, destination);
      pc += 1 + pc->word;  // past the right child's code and kLazyFinish
      ORV_NEXT();
    }
  }
  // The right child's charge is its finish's.
  if (!Spend(&budgetLeft, pc[pc->word].word)) ORV_FAIL(EvaluationFailure::kWorkBudget);
  ++pc;
  ORV_NEXT();

kInline:
  // A referenced program copied here when loaded: the reference's charge.
  if (!Spend(&budgetLeft, pc->word)) ORV_FAIL(EvaluationFailure::kWorkBudget);
  ++pc;
  ORV_NEXT();

kInlineEnd:
  ApplyStoredValue(pc->word, sp[-1]);
  ++pc;
  ORV_NEXT();

kInlineEndD:
  ApplyStoredValue(pc->word, *destination);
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
  const uint32_t deciding = DecidingValue(pc->step == Step::kLazyAnd ? kOpLazyAnd : kOpLazyOr);
  if (LazyDecides(*pc, deciding, sp[-2], destination)) {
    sp = Write(*pc, {deciding, true}, 2, sp, destination);
    pc += 2;  // past kLazyFinish
    ORV_NEXT();
  }
  ORV_PUSH_FRAME(pc + 1);
  destination = &sp[-1];
  // The unit again, and its charge, which its return just before holds.
  if (!Spend(&budgetLeft, pc[-1].word)) ORV_FAIL(EvaluationFailure::kWorkBudget);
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
  // An evaluation that runs out of budget leaves it spent, also when the
  // steps it could not take were many at once (a charge, a match's groups)
  // and some were left; stacks that pass the limit end it the same
  // way. The evaluations that wait on this one then end at their next step.
  const bool spent =
      m_failure == EvaluationFailure::kWorkBudget || m_failure == EvaluationFailure::kStackLimit;
  evaluations.budgetLeft = spent ? 0 : budgetLeft;
  return false;
}

#pragma GCC diagnostic pop
