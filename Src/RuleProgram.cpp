#include "RuleProgram.h"

#include "RuleDataArena.h"

namespace {

constexpr size_t kFirstCapacity = 64;

Step KForm(Step step) { return static_cast<Step>(static_cast<uint8_t>(step) + 1); }
Step RForm(Step step) { return static_cast<Step>(static_cast<uint8_t>(step) + 2); }

}  // namespace

Step OperatorStep(unsigned short opcode) {
  switch (opcode) {
#define ORV_OPERATOR_CASE(Name, code, ...) \
  case code: return Step::k##Name;
    ORV_EAGER_OPERATORS(ORV_OPERATOR_CASE)
#undef ORV_OPERATOR_CASE
  }
  return Step::kKeep;
}

const char* StepName(Step step) {
  static const char* const kNames[] = {
#define ORV_STEP_NAME(Name, text) text,
#define ORV_OPERATOR_STEP_NAME(Name, code, text, ...) text, text, "reserved-" text,
      ORV_STEPS(ORV_STEP_NAME, ORV_OPERATOR_STEP_NAME)
#undef ORV_STEP_NAME
#undef ORV_OPERATOR_STEP_NAME
  };
  static_assert(sizeof kNames / sizeof kNames[0] == static_cast<size_t>(Step::kReturn) + 1,
                "one name for each step");
  return kNames[static_cast<size_t>(step)];
}

ProgramBuilder::~ProgramBuilder() { delete[] m_code; }

bool ProgramBuilder::Begin() {
  m_size = 0;
  m_failed = false;
  m_height = 0;
  m_maxHeight = 0;
  m_listBytes = 0;
  return Reserve(kFirstCapacity);
}

bool ProgramBuilder::Grow(size_t slots) {
  if (m_failed) return false;
  size_t capacity = m_capacity == 0 ? kFirstCapacity : m_capacity * 2;
  while (capacity - m_size < slots) capacity *= 2;
  Instruction* grown = GrowArray(m_code, m_size, capacity);
  if (grown == nullptr) {
    m_failed = true;
    return false;
  }
  m_code = grown;
  m_capacity = capacity;
  return true;
}

Instruction* ProgramBuilder::Emit(Step step, bool toDestination, uint16_t half, uint32_t word) {
  const size_t width = InstructionWidth(step);
  if (!Reserve(width)) return nullptr;
  Instruction* instruction = m_code + m_size;
  *instruction = Instruction{step, static_cast<uint8_t>(toDestination ? 1 : 0), half, word};
  if (width == 2) SetAddressAfter<const void>(instruction, nullptr);
  m_size += width;
  return instruction;
}

void ProgramBuilder::Push(int change) {
  m_height += change;
  if (m_height > static_cast<int64_t>(m_maxHeight)) m_maxHeight = static_cast<uint32_t>(m_height);
}

bool ProgramBuilder::Leaf(const Token& token, bool toDestination) {
  Instruction* instruction = nullptr;
  switch (token.GetType()) {
    case kNumberToken:
      instruction = Emit(Step::kNumber, toDestination, 0,
                         static_cast<const tkNumber&>(token).GetNumber());
      break;
    case kPciListToken: {
      const auto& list = static_cast<const tkPciList&>(token);
      instruction = Emit(Step::kList, toDestination, list.Count());
      if (instruction != nullptr) SetAddressAfter(instruction, list.GetValues());
      if (list.Count() != 0) m_listBytes += RuleDataArena::ObjectBytes(list.Count() * sizeof(uint16_t));
      break;
    }
    case kReservedToken: {
      const auto& reserved = static_cast<const tkReserved&>(token);
      instruction = Emit(Step::kReserved, toDestination, reserved.GetReservedId(),
                         reserved.GetIndex());
      break;
    }
    case kReferrerToken:
      instruction = Emit(Step::kReference, toDestination,
                         static_cast<const tkReferrer&>(token).GetRuleId());
      break;
    default:
      return false;  // the factory makes no other kind
  }
  if (!toDestination) Push(1);
  return instruction != nullptr;
}

bool ProgramBuilder::MissingChild(bool toDestination) {
  // The evaluation stops here; the stack is counted as if the child had
  // answered, so that what follows is laid out as usual.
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
  op->leftStart = m_size;
  if (ModeEvaluatesLeft(op->mode)) return true;  // the left child's code comes next
  // A mode that evaluates no child: reported, and the left operand stays cleared.
  Push(1);
  return Emit(Step::kReportMode, false) != nullptr && Emit(Step::kNumber, false) != nullptr;
}

bool ProgramBuilder::BetweenChildren(Operator* op) {
  op->rightStart = m_size;
  if (!IsLazy(op->opcode)) return true;
  Step step = op->opcode == kOpLazyAnd ? Step::kLazyAndThen : Step::kLazyOrThen;
  if (ModeEvaluatesRightFirst(op->mode)) {
    // The right operand's record, filled by the unit that follows.
    Push(1);
    step = Step::kLazyFirst;
  }
  if (Emit(step, op->toDestination && step != Step::kLazyFirst) == nullptr) return false;
  op->unitStart = m_size;
  return true;
}

namespace {

// The records that an operator takes off the stack, net: both operands when
// it writes its answer into the destination, one when it pushes the answer
// in place of its two operands.
int Consumed(const ProgramBuilder::Operator& op) { return op.toDestination ? 2 : 1; }

}  // namespace

bool ProgramBuilder::AfterChildren(const Operator& op) {
  const int consumed = Consumed(op);
  if (RightIsUnit(op.mode, op.opcode)) {
    if (Emit(Step::kUnitReturn, false) == nullptr) return false;
    m_code[op.unitStart - 1].word = static_cast<uint32_t>(m_size - op.unitStart);
    const Step decide = op.opcode == kOpLazyAnd ? Step::kLazyAnd : Step::kLazyOr;
    if (Emit(decide, op.toDestination, 0, static_cast<uint32_t>(m_size - op.unitStart)) == nullptr) {
      return false;
    }
    Push(-consumed);
    return Emit(Step::kLazyFinish, op.toDestination) != nullptr;
  }
  if (IsLazy(op.opcode)) {
    // A decided operator goes past the right child's code and kLazyFinish.
    m_code[op.unitStart - 1].word = static_cast<uint32_t>(m_size - op.unitStart + 1);
    Push(-consumed);
    return Emit(Step::kLazyFinish, op.toDestination) != nullptr;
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
  const bool rightIsNumber = !evaluatesRight || IsNumber(op.rightStart, m_size, &right, &rightSteps);
  if (rightIsNumber && IsNumber(op.leftStart, leftEnd, &left, &leftSteps) &&
      FoldsOverNumbers(op.opcode, right) && 1u + leftSteps + rightSteps <= UINT16_MAX) {
    Push(-static_cast<int>(m_size - op.leftStart));  // the operands, a pushed number each
    m_size = op.leftStart;
    if (!op.toDestination) Push(1);
    const auto steps = static_cast<uint16_t>(1u + leftSteps + rightSteps);
    return Emit(Step::kNumber, op.toDestination, steps, ApplyToNumbers(op.opcode, left, right)) !=
           nullptr;
  }
  if (!evaluatesRight) {
    // No right operand: the K form with a cleared one.
    return EmitKForm(op, step, 0);
  }
  // A number as the right child is folded into its operator.
  if (rightIsNumber && rightSteps == 0) {
    --m_size;
    Push(-1);
    return EmitKForm(op, step, right);
  }
  Push(-consumed);
  return Emit(step, op.toDestination) != nullptr;
}

bool ProgramBuilder::EmitKForm(const Operator& op, Step step, uint32_t right) {
  const int consumed = Consumed(op);
  // A reserved value as the left child goes into the same step: a host value
  // against a number is the commonest operator of all.
  if (m_size - op.leftStart == 1 && m_code[op.leftStart].step == Step::kReserved) {
    const Instruction reserved = m_code[op.leftStart];
    m_size = op.leftStart;
    Push(-1);
    Instruction* fused = Emit(RForm(step), op.toDestination, reserved.half, right);
    if (fused == nullptr) return false;
    fused[1].word = reserved.word;  // the index, in the slot after
    Push(op.toDestination ? 0 : 1);
    return true;
  }
  Push(1 - consumed);
  return Emit(KForm(step), op.toDestination, 0, right) != nullptr;
}

bool ProgramBuilder::End(uint32_t storedValue) {
  return Emit(Step::kReturn, false, 0, storedValue) != nullptr;
}
