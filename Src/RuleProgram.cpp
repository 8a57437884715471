#include "RuleProgram.h"

#include <algorithm>

#include "RuleDataArena.h"
#include "TreeNode.h"

namespace {

constexpr size_t kFirstCapacity = 64;

ProgramHook g_programHook = nullptr;

Step KForm(Step step) {
  return static_cast<Step>(static_cast<uint8_t>(step) + 1);
}
Step RForm(Step step) {
  return static_cast<Step>(static_cast<uint8_t>(step) + 2);
}
Step DForm(Step step) {
  return static_cast<Step>(static_cast<uint8_t>(step) + 3);
}

// The steps of the budget that an instruction stands for, taken ahead by
// the charge that it follows: its step's own, and for a number and a K form
// those that `half` says; the steps that a PCI match compares beyond its
// first are not known ahead. A table of its own, apart from the stack's
// traits below: joined, those grow past 8 bytes a step and the program
// check slows.
struct StepCharge {
  uint8_t steps = 0;
  uint16_t halfMask = 0;  // 0xFFFF where half counts steps
};
constexpr StepCharge ChargeOfStep(Step step) {
  if (step == Step::kNumber) return {0, 0xFFFF};
  if (step == Step::kList || step == Step::kReserved || step == Step::kReference ||
      step == Step::kLazyAnd || step == Step::kLazyOr || step == Step::kLazyAndThen ||
      step == Step::kLazyOrThen || step == Step::kInline) {
    return {1, 0};
  }
  if (!IsOperatorStep(step)) return {0, 0};
  switch (OperatorForm(step)) {
    case 0:
      return {1, 0};
    case 1:
      return {1, 0xFFFF};
    default:
      return {2, 0};
  }
}
struct StepChargeTable {
  StepCharge of[256];
  constexpr StepChargeTable() : of() {
    for (int i = 0; i <= static_cast<int>(Step::kReturn); ++i)
      of[i] = ChargeOfStep(static_cast<Step>(i));
  }
};
constexpr StepChargeTable kStepCharges;
uint32_t StepsOf(const Instruction& instruction) {
  const StepCharge& charge = kStepCharges.of[static_cast<uint8_t>(instruction.step)];
  return charge.steps + (instruction.half & charge.halfMask);
}

}  // namespace

Step OperatorStep(unsigned short opcode) {
  switch (opcode) {
#define ORV_OPERATOR_CASE(Name, code, ...) \
  case code:                               \
    return Step::k##Name;
    ORV_EAGER_OPERATORS(ORV_OPERATOR_CASE)
#undef ORV_OPERATOR_CASE
  }
  return Step::kKeep;
}

const char* StepName(Step step) {
  static const char* const kNames[] = {
#define ORV_STEP_NAME(Name, text) text,
#define ORV_OPERATOR_STEP_NAME(Name, code, text, ...) \
  text, text, "reserved-" text, text, text, "reserved-" text,
      ORV_STEPS(ORV_STEP_NAME, ORV_OPERATOR_STEP_NAME)
#undef ORV_STEP_NAME
#undef ORV_OPERATOR_STEP_NAME
  };
  static_assert(sizeof kNames / sizeof kNames[0] == static_cast<size_t>(Step::kReturn) + 1,
                "one name for each step");
  return kNames[static_cast<size_t>(step)];
}

ProgramBuilder::~ProgramBuilder() {
  RuleDataArena::FreeGrowing(m_buffer);
}

void* ProgramBuilder::ReleaseBuffer() {
  void* buffer = m_buffer;
  m_buffer = nullptr;
  m_code = nullptr;
  m_capacity = 0;
  return buffer;
}

bool ProgramBuilder::Begin() {
  m_size = 0;
  m_failed = false;
  m_height = 0;
  m_maxHeight = 0;
  m_reserved = kReserveChunk;
  m_listBytes = 0;
  m_hasReferences = false;
  m_entryCharge = 0;
  m_charge = kEntryCharge;
  m_chargeSteps = 0;
  return Reserve(kFirstCapacity);
}

bool ProgramBuilder::Grow(size_t slots) {
  if (m_failed) return false;
  constexpr size_t kMaxSlots = UINT32_MAX;
  if (slots > kMaxSlots - m_size) {
    m_failed = true;
    return false;
  }
  size_t capacity = m_capacity == 0 ? kFirstCapacity : m_capacity * 2;
  while (capacity - m_size < slots) capacity *= 2;
  if (capacity > kMaxSlots) capacity = kMaxSlots;
  const size_t bytes = m_prefix + capacity * sizeof(Instruction);
  void* grown = m_buffer == nullptr ? RuleDataArena::NewGrowing(bytes)
                                    : RuleDataArena::ResizeGrowing(m_buffer, bytes);
  if (grown == nullptr) {
    m_failed = true;
    return false;
  }
  m_buffer = static_cast<char*>(grown);
  m_code = reinterpret_cast<Instruction*>(m_buffer + m_prefix);
  m_capacity = capacity;
  return true;
}

inline Instruction* ProgramBuilder::Emit(Step step, bool toDestination, uint16_t half,
                                         uint32_t word) {
  if (IsOperatorStep(step) && toDestination) step = DForm(step);
  const size_t width = InstructionWidth(step);
  if (!Reserve(width)) return nullptr;
  Instruction* instruction = m_code + m_size;
  *instruction = Instruction{step, static_cast<uint8_t>(toDestination ? 1 : 0), half, word};
  if (width == 2) SetAddressAfter<const void>(instruction, nullptr);
  m_size += width;
  Count(*instruction);
  return instruction;
}

inline void ProgramBuilder::Count(const Instruction& instruction) {
  m_chargeSteps += StepsOf(instruction);
}

inline void ProgramBuilder::Uncount(const Instruction& instruction) {
  m_chargeSteps -= StepsOf(instruction);
}

void ProgramBuilder::CloseCharge() {
  const uint32_t steps = AddSteps(0, m_chargeSteps);
  if (m_charge == kEntryCharge) {
    m_entryCharge = steps;
  } else {
    m_code[m_charge].word = steps;
  }
}

void ProgramBuilder::Push(int change) {
  m_height += change;
  if (m_height > static_cast<int64_t>(m_maxHeight)) m_maxHeight = static_cast<uint32_t>(m_height);
}

bool ProgramBuilder::ReserveFor(int more) {
  if (m_height + more <= m_reserved) return true;
  m_reserved = m_height + kReserveChunk;
  return Emit(Step::kReserve, false, 0, kReserveChunk) != nullptr;
}

bool ProgramBuilder::Leaf(const TreeNode& node, bool toDestination) {
  if (!toDestination && !ReserveFor(1)) return false;
  Instruction* instruction = nullptr;
  switch (node.GetType()) {
    case kNumberToken:
      instruction = Emit(Step::kNumber, toDestination, 0, node.GetNumber());
      break;
    case kPciListToken:
      instruction = Emit(Step::kList, toDestination, node.GetCount());
      if (instruction != nullptr) SetAddressAfter(instruction, node.GetValues());
      if (node.GetCount() != 0)
        m_listBytes += RuleDataArena::ObjectBytes(node.GetCount() * sizeof(uint16_t));
      break;
    case kReservedToken:
      instruction = Emit(Step::kReserved, toDestination, node.GetId(), node.GetIndex());
      break;
    case kReferrerToken:
      instruction = Emit(Step::kReference, toDestination, node.GetId());
      m_hasReferences = true;
      if (instruction != nullptr) {
        // The reference takes the steps after it.
        CloseCharge();
        m_charge = static_cast<size_t>(instruction - m_code);
        m_chargeSteps = 0;
      }
      break;
    default:
      return false;  // the node reader makes no other kind
  }
  if (!toDestination) Push(1);
  return instruction != nullptr;
}

bool ProgramBuilder::MissingChild(bool toDestination) {
  // The evaluation stops here; the stack is counted as if the child had
  // answered, so that what follows is laid out as usual.
  if (!toDestination && !ReserveFor(1)) return false;
  if (!toDestination) Push(1);
  return Emit(Step::kMissingChild, toDestination) != nullptr;
}

bool ProgramBuilder::IsNumber(size_t start, size_t end, uint32_t* number, uint16_t* steps) const {
  if (end - start != 1 || m_code[start].step != Step::kNumber) return false;
  *number = m_code[start].word;
  *steps = m_code[start].half;
  return true;
}

bool ProgramBuilder::BeforeChildren(Operator* op) {
  op->leftStart = static_cast<uint32_t>(m_size);
  if (ModeEvaluatesLeft(op->mode)) return true;  // the left child's code comes next
  // A mode that evaluates no child: reported, and the left operand stays cleared.
  if (!ReserveFor(1)) return false;
  Push(1);
  return Emit(Step::kReportMode, false) != nullptr && Emit(Step::kNumber, false) != nullptr;
}

bool ProgramBuilder::BetweenChildren(Operator* op) {
  op->rightStart = static_cast<uint32_t>(m_size);
  if (!IsLazy(op->opcode)) return true;
  Step step = op->opcode == kOpLazyAnd ? Step::kLazyAndThen : Step::kLazyOrThen;
  if (ModeEvaluatesRightFirst(op->mode)) {
    // The right operand's record, filled by the unit that follows.
    if (!ReserveFor(1)) return false;
    Push(1);
    step = Step::kLazyFirst;
  }
  // A decision that skips the right child goes on with only what was
  // reserved before it.
  op->reservedBeforeRight = static_cast<uint32_t>(m_reserved);
  if (Emit(step, op->toDestination && step != Step::kLazyFirst) == nullptr) return false;
  // The right child is a unit with a charge of its own, which the
  // operator's word holds until the unit's end takes it.
  op->unitStart = static_cast<uint32_t>(m_size);
  op->chargeBeforeRight = m_charge;
  op->stepsBeforeRight = m_chargeSteps;
  m_charge = op->unitStart - 1;
  m_chargeSteps = 0;
  return true;
}

namespace {

// The records that an operator takes off the stack, net: both operands when
// it writes its answer into the destination, one when it pushes the answer
// in place of its two operands.
int Consumed(const ProgramBuilder::Operator& op) {
  return op.toDestination ? 2 : 1;
}

}  // namespace

bool ProgramBuilder::AfterChildren(const Operator& op) {
  const int consumed = Consumed(op);
  uint32_t unitCharge = 0;
  if (IsLazy(op.opcode)) {
    // The unit's charge closes and goes to its end; its operator's goes on.
    CloseCharge();
    unitCharge = m_code[op.unitStart - 1].word;
    m_charge = op.chargeBeforeRight;
    m_chargeSteps = op.stepsBeforeRight;
  }
  if (RightIsUnit(op.mode, op.opcode)) {
    if (Emit(Step::kUnitReturn, false, 0, unitCharge) == nullptr) return false;
    m_code[op.unitStart - 1].word = static_cast<uint32_t>(m_size - op.unitStart);
    const Step decide = op.opcode == kOpLazyAnd ? Step::kLazyAnd : Step::kLazyOr;
    if (Emit(decide, op.toDestination, 0, static_cast<uint32_t>(m_size - op.unitStart)) ==
        nullptr) {
      return false;
    }
    Push(-consumed);
    return Emit(Step::kLazyFinish, op.toDestination) != nullptr;
  }
  if (IsLazy(op.opcode)) {
    // A decided operator goes past the right child's code and kLazyFinish.
    m_code[op.unitStart - 1].word = static_cast<uint32_t>(m_size - op.unitStart + 1);
    m_reserved = op.reservedBeforeRight;
    Push(-consumed);
    return Emit(Step::kLazyFinish, op.toDestination, 0, unitCharge) != nullptr;
  }
  const Step step = OperatorStep(op.opcode);
  // An operator over numbers alone, with nothing else to do, is the number
  // that it yields, standing for the steps that it takes. Without a right
  // child to evaluate, the right operand is a cleared 0.
  const bool evaluatesRight = ModeEvaluatesRightFirst(op.mode);
  const size_t leftEnd = evaluatesRight ? op.rightStart : m_size;
  uint32_t left = 0;
  uint32_t right = 0;
  uint16_t leftSteps = 0;
  uint16_t rightSteps = 0;
  const bool rightIsNumber =
      !evaluatesRight || IsNumber(op.rightStart, m_size, &right, &rightSteps);
  if (rightIsNumber && IsNumber(op.leftStart, leftEnd, &left, &leftSteps) &&
      FoldsOverNumbers(op.opcode, right) && 1u + leftSteps + rightSteps <= UINT16_MAX) {
    Push(-static_cast<int>(m_size - op.leftStart));  // the operands, a pushed number each
    Uncount(m_code[op.leftStart]);
    if (evaluatesRight) Uncount(m_code[op.rightStart]);
    m_size = op.leftStart;
    if (!op.toDestination) Push(1);
    const auto steps = static_cast<uint16_t>(1u + leftSteps + rightSteps);
    return Emit(Step::kNumber, op.toDestination, steps, ApplyToNumbers(op.opcode, left, right)) !=
           nullptr;
  }
  if (!evaluatesRight) {
    // No right operand: the K form with a cleared one.
    return EmitKForm(op, step, 0, 0);
  }
  // A number as the right child is folded into its operator, with the
  // steps that it stands for.
  if (rightIsNumber) {
    --m_size;
    Uncount(m_code[m_size]);
    Push(-1);
    return EmitKForm(op, step, right, rightSteps);
  }
  Push(-consumed);
  return Emit(step, op.toDestination) != nullptr;
}

bool ProgramBuilder::EmitKForm(const Operator& op, Step step, uint32_t right, uint16_t rightSteps) {
  const int consumed = Consumed(op);
  // A reserved value as the left child goes into the same step: a host value
  // against a number is the commonest operator of all, and its index is
  // almost always 0. Its id takes the place of the right operand's steps.
  if (rightSteps == 0 && m_size - op.leftStart == 1 &&
      m_code[op.leftStart].step == Step::kReserved && m_code[op.leftStart].word == 0) {
    const uint16_t reservedId = m_code[op.leftStart].half;
    Uncount(m_code[op.leftStart]);
    m_size = op.leftStart;
    Push(-1);
    if (Emit(RForm(step), op.toDestination, reservedId, right) == nullptr) return false;
    Push(op.toDestination ? 0 : 1);
    return true;
  }
  Push(1 - consumed);
  return Emit(KForm(step), op.toDestination, rightSteps, right) != nullptr;
}

bool ProgramBuilder::End(uint32_t storedValue) {
  if (Emit(Step::kReturn, false, 0, storedValue) == nullptr) return false;
  CloseCharge();
  if (g_programHook != nullptr) g_programHook(m_code, m_size, &m_maxHeight);
  return true;
}

namespace {

// What an instruction does to the operand stack, by its step and by whether
// it pushes a fresh record ([0]) or writes into the destination ([1]): the
// records that must be on the stack, the change of its height on the path
// that runs through, and the most records above the height before on the
// way. A lazy operator that decides writes its answer in place of its
// `operands` and jumps ahead; on the path through, it leaves them for the
// right child. `checked`: the step has more to check than the stack.
struct StepTraits {
  int8_t needs = 0;
  int8_t change[2] = {0, 0};
  int8_t peak[2] = {0, 0};
  int8_t operands = 0;
  bool checked = false;
  uint8_t width = 0;  // the slots that the instruction takes
};

constexpr StepTraits TraitsOf(Step step) {
  switch (step) {
    case Step::kNumber:
    case Step::kReserved:
    case Step::kReference:
    case Step::kMissingChild:
      return {0, {1, 0}, {1, 0}, 0, false};
    case Step::kList:
      return {0, {1, 0}, {1, 0}, 0, true};
    case Step::kReportMode:
      return {0, {0, 0}, {0, 0}, 0, false};
    case Step::kReserve:
      return {0, {0, 0}, {0, 0}, 0, false};
    case Step::kLazyFirst:
      return {0, {1, 1}, {1, 1}, 0, true};
    case Step::kUnitReturn:
    case Step::kReturn:
      return {0, {0, 0}, {0, 0}, 0, true};
    case Step::kLazyAndThen:
    case Step::kLazyOrThen:
      return {1, {0, 0}, {0, 0}, 1, true};
    case Step::kLazyAnd:
    case Step::kLazyOr:
      return {2, {0, 0}, {0, 0}, 2, true};
    case Step::kLazyFinish:
      return {2, {-1, -2}, {0, 0}, 0, false};
    case Step::kInline:
    case Step::kInlineEndD:
      return {0, {0, 0}, {0, 0}, 0, false};
    case Step::kInlineEnd:
      return {1, {0, 0}, {0, 0}, 0, false};
    default:
      break;
  }
  // Operators: both operands on the stack, the right one in the instruction,
  // or a reserved value asked into the record above the top.
  switch (OperatorForm(step)) {
    case 0:
      return {2, {-1, -2}, {0, 0}, 0, false};
    case 1:
      return {1, {0, -1}, {0, 0}, 0, false};
    default:
      return {0, {1, 0}, {1, 1}, 0, false};
  }
}

constexpr size_t kStepCount = static_cast<size_t>(Step::kReturn) + 1;

struct StepTable {
  StepTraits traits[kStepCount];
  constexpr StepTable() : traits() {
    for (size_t i = 0; i < kStepCount; ++i) {
      traits[i] = TraitsOf(static_cast<Step>(i));
      traits[i].width = static_cast<uint8_t>(InstructionWidth(static_cast<Step>(i)));
    }
  }
};
constexpr StepTable kSteps;

}  // namespace

uint32_t StackHeightOf(const Instruction* code, size_t size) {
  int64_t height = 0;
  int64_t highest = 0;
  for (size_t at = 0; at < size; at += InstructionWidth(code[at].step)) {
    const StepTraits& traits = kSteps.traits[static_cast<size_t>(code[at].step)];
    const int destination = code[at].toDestination != 0 ? 1 : 0;
    highest = std::max(highest, height + traits.peak[destination]);
    height += traits.change[destination];
  }
  return static_cast<uint32_t>(highest);
}

void SetProgramHookForTesting(ProgramHook hook) {
  g_programHook = hook;
}

const char* ProgramFaultText(ProgramFault fault) {
  static const char* const kTexts[] = {
      "an instruction names no step",                                    // kUnknownStep
      "an instruction runs past the program's end",                      // kPastTheEnd
      "a jump lands inside an instruction",                              // kJumpIntoInstruction
      "paths that meet hold different stack heights",                    // kHeightsDiffer
      "an operator's step and its flag write into different records",    // kFlagAndStepDiffer
      "an instruction takes more operand records than the stack holds",  // kTooFewOperands
      "the stack passes the program's declared height",                  // kAboveDeclaredHeight
      "the stack passes the records that the program reserved",          // kAboveReserved
      "a unit leaves the program",                                       // kUnitOutside
      "a lazy decision does not follow its unit",                        // kDecisionAstray
      "a unit does not end where its length says",                       // kUnitEndAstray
      "a unit leaves the stack at another height",                       // kUnitHeight
      "a decision has no finish",                                        // kDecisionWithoutFinish
      "a list has no values",                                            // kListWithoutValues
      "a jump leaves the program",                                       // kJumpOutside
      "a skip passes no finish",                                         // kSkipWithoutFinish
      "the program does not end in its return with an empty stack",      // kNoFinalReturn
  };
  static_assert(sizeof kTexts / sizeof kTexts[0] == static_cast<size_t>(ProgramFault::kCount),
                "a text for each fault");
  return kTexts[static_cast<size_t>(fault)];
}

const char* const ProgramVerifier::kNoMemory = "the program could not be checked (out of memory)";

ProgramVerifier::~ProgramVerifier() {
  delete[] m_joins;
}

bool ProgramVerifier::PushJoin(const Join& join) {
  if (m_count == m_capacity) {
    const size_t capacity = m_capacity == 0 ? 16 : m_capacity * 2;
    Join* grown = GrowArray(m_joins, m_count, capacity);
    if (grown == nullptr) return false;
    m_joins = grown;
    m_capacity = capacity;
  }
  m_joins[m_count++] = join;
  return true;
}

const char* ProgramVerifier::Verify(const Instruction* code, size_t size, uint32_t stackHeight) {
  m_count = 0;
  int64_t height = 0;
  // What an evaluation reserves as it enters the program.
  int64_t reserved = std::min<int64_t>(stackHeight, ProgramBuilder::kReserveChunk);
  size_t at = 0;
  while (at < size) {
    const Instruction& instruction = code[at];
    if (instruction.step > Step::kReturn) return ProgramFaultText(ProgramFault::kUnknownStep);
    const StepTraits& traits = kSteps.traits[static_cast<size_t>(instruction.step)];
    if (traits.width > size - at) return ProgramFaultText(ProgramFault::kPastTheEnd);
    // Where paths meet, the jumping path's height must be this one's.
    while (m_count != 0 && m_joins[m_count - 1].at <= at) {
      const Join& join = m_joins[m_count - 1];
      if (join.at < at) return ProgramFaultText(ProgramFault::kJumpIntoInstruction);
      if (join.unitLength != 0) break;  // a unit ends here: its return checks it
      if (join.height != height) return ProgramFaultText(ProgramFault::kHeightsDiffer);
      // On from here, only what both paths reserved.
      reserved = std::min(reserved, join.reserved);
      --m_count;
    }
    const int destination = instruction.toDestination != 0 ? 1 : 0;
    if (HasDestinationForm(instruction.step) &&
        WritesDestination(instruction.step) != (destination == 1)) {
      return ProgramFaultText(ProgramFault::kFlagAndStepDiffer);
    }
    if (height < traits.needs) return ProgramFaultText(ProgramFault::kTooFewOperands);
    if (height + traits.peak[destination] > stackHeight) {
      return ProgramFaultText(ProgramFault::kAboveDeclaredHeight);
    }
    if (height + traits.peak[destination] > reserved) {
      return ProgramFaultText(ProgramFault::kAboveReserved);
    }
    if (instruction.step == Step::kReserve) {
      reserved = std::max(reserved, height + static_cast<int64_t>(instruction.word));
    }
    if (traits.checked) {
      // Where a lazy operator that decides goes on, and the height there.
      const int64_t decided = height + 1 - destination - traits.operands;
      const char* fault = CheckStep(code, size, at, height, decided, reserved);
      if (fault != nullptr) return fault;
      if (instruction.step == Step::kReturn) return nullptr;
    }
    height += traits.change[destination];
    at += traits.width;
  }
  return ProgramFaultText(ProgramFault::kNoFinalReturn);
}

const char* ProgramVerifier::CheckStep(const Instruction* code, size_t size, size_t at,
                                       int64_t height, int64_t decided, int64_t reserved) {
  const Instruction& instruction = code[at];
  const size_t after = size - at - 1;  // the slots after this one
  switch (instruction.step) {
    case Step::kList:
      if (instruction.half != 0 && AddressAfter<const uint16_t>(&instruction) == nullptr) {
        return ProgramFaultText(ProgramFault::kListWithoutValues);
      }
      return nullptr;
    case Step::kLazyAndThen:
    case Step::kLazyOrThen:
      // Decided: past the right child's code and its finish.
      if (instruction.word > after) return ProgramFaultText(ProgramFault::kJumpOutside);
      if (code[at + instruction.word].step != Step::kLazyFinish)
        return ProgramFaultText(ProgramFault::kSkipWithoutFinish);
      return PushJoin({at + 1 + instruction.word, decided, 0, reserved}) ? nullptr : kNoMemory;
    case Step::kLazyFirst: {
      // The unit ends in its return, and its decision follows and goes back to it.
      if (instruction.word == 0 || instruction.word >= after)
        return ProgramFaultText(ProgramFault::kUnitOutside);
      const Instruction& decision = code[at + instruction.word + 1];
      if ((decision.step != Step::kLazyAnd && decision.step != Step::kLazyOr) ||
          decision.word != instruction.word) {
        return ProgramFaultText(ProgramFault::kDecisionAstray);
      }
      return PushJoin({at + instruction.word, height + 1, instruction.word, reserved}) ? nullptr
                                                                                       : kNoMemory;
    }
    case Step::kUnitReturn: {
      if (m_count == 0 || m_joins[m_count - 1].unitLength == 0 || m_joins[m_count - 1].at != at) {
        return ProgramFaultText(ProgramFault::kUnitEndAstray);
      }
      const Join unit = m_joins[--m_count];
      return unit.height == height ? nullptr : ProgramFaultText(ProgramFault::kUnitHeight);
    }
    case Step::kLazyAnd:
    case Step::kLazyOr:
      // Decided: past the finish that follows; otherwise the unit again, into
      // the same record, and on to that finish.
      if (at == 0 || code[at - 1].step != Step::kUnitReturn) {
        return ProgramFaultText(ProgramFault::kDecisionAstray);
      }
      if (after < 2 || code[at + 1].step != Step::kLazyFinish)
        return ProgramFaultText(ProgramFault::kDecisionWithoutFinish);
      return PushJoin({at + 2, decided, 0, reserved}) ? nullptr : kNoMemory;
    case Step::kReturn:
      if (after != 0 || height != 0 || m_count != 0) {
        return ProgramFaultText(ProgramFault::kNoFinalReturn);
      }
      return nullptr;
    default:
      return nullptr;
  }
}
