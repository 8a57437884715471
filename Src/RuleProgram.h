// The compiled form of a rule tree: a flat program of 8-byte instructions in
// postorder, built while the tree's record is read and evaluated by a loop
// without recursion.
//
// The evaluation keeps a stack of operand records (RuleResult) and a
// destination: the record that the current unit writes into. A unit is a
// tree's whole program, or the right child of a lazy operator, which may be
// evaluated twice into the same record. The last instruction of a unit's
// root node writes into the destination, keeping what the node does not
// write (the host's record at a named rule's root, or the lazy operator's
// right operand); every other instruction pushes a fresh record, or replaces
// its operands with one.
#ifndef ORV_RULE_PROGRAM_H
#define ORV_RULE_PROGRAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "Operators.h"

class RuleTree;
class TreeNode;

// The instructions, listed once: the Step enum, the evaluator's dispatch
// table and the names in listings all come from this list. STEP(Name, text)
// is an instruction; OPERATOR(Name, opcode, ...) takes a row of the operator
// table and stands for the operator's instruction in its three forms.
//
// The work budget is taken ahead, in charges: a charge takes at once the
// steps of the code that follows it up to the next charge, where an
// evaluation that reaches it would take every one of them. A tree's first
// charge is taken as it is entered (RuleTree::GetEntryCharge); a unit's, at
// its start each time it is evaluated (held by the unit's end); a
// reference's, for the
// rest of the code up to the next charge and the referenced tree's entry,
// once the tree is found. A step that the budget counts is an operator's, a
// reserved value's, a list's and a reference's; numbers are free, but a
// number folded from operators stands for theirs. A PCI match takes a step
// more for each group that it compares beyond the first, as it compares
// them.
//   Number        word: the number; half: the steps that it stands for
//                 (operators over numbers folded into it)
//   List          a step; half: the count; the next slot: the values' address
//   Reserved      a step; half: the reserved id; word: the index
//   Reference     a step; half: the rule id; word: its charge; the next slot:
//                 the tree, or null
//   MissingChild  an operator lacks a child that it evaluates: the evaluation fails
//   ReportMode    an operand mode above 3: reports "false"
// Operators, a step each. The left operand is the record below the top, and
// the right one the top record; in the K form the right operand is the
// number in `word` (a number child, or 0 where the mode fills no right
// operand), and `half` the steps that the number stands for; the R form is
// a reserved value of index 0 (half: its id) and then the K form with a
// number of no steps, in one instruction of two steps.
// Keep stands for 276 to 278 and unknown opcodes.
// Lazy operators under modes 0 and 3 evaluate the right child before the
// opcode decides and again when it does not: the right child is a unit that
// follows LazyFirst and ends in UnitReturn.
//   LazyFirst     evaluates the unit into a fresh right operand; word: its length
//   UnitReturn    the end of the unit; word: the unit's charge
//   LazyAnd/Or    a step; decides, or evaluates the unit again; word: the distance back to it
// Lazy operators under the other modes evaluate the right child at most once:
// it is a unit whose code follows inline, then LazyFinish.
//   LazyAndThen/OrThen  a step; decides, skipping `word` instructions, or goes on
//   LazyFinish    the right operand's number is the answer; word: the charge
//                 of the unit that it ends, after LazyAndThen/OrThen
// A small referenced program may be copied in place of its reference when
// the rules are loaded: the copy evaluates as the reference would, step for
// step and charge for charge.
//   Inline        a step, as the reference; half: the rule id; word: the
//                 reference's charge; the program follows
//   InlineEnd     the end of a copy whose rule stores a value; word: the value,
//                 applied to the top record, or in its D form to the destination
//   Return        the end of a tree; word: its stored value
#define ORV_STEPS(STEP, OPERATOR)                           \
  STEP(Number, "number")                                    \
  STEP(List, "list")                                        \
  STEP(Reserved, "reserved")                                \
  STEP(Reference, "ref")                                    \
  STEP(MissingChild, "missing")                             \
  STEP(ReportMode, "report-mode")                           \
  STEP(Reserve, "reserve")                                  \
  ORV_EAGER_OPERATORS(OPERATOR)                             \
  OPERATOR(Keep, kOpNone276, "keep", nullptr, kKept, false) \
  STEP(LazyFirst, "lazy-first")                             \
  STEP(UnitReturn, "unit-return")                           \
  STEP(LazyAnd, "and-lazy")                                 \
  STEP(LazyOr, "or-lazy")                                   \
  STEP(LazyAndThen, "and-lazy-then")                        \
  STEP(LazyOrThen, "or-lazy-then")                          \
  STEP(LazyFinish, "lazy-finish")                           \
  STEP(Inline, "inline")                                    \
  STEP(InlineEnd, "inline-end")                             \
  STEP(InlineEndD, "inline-end")                            \
  STEP(Return, "return")

// An operator's six steps: its three forms pushing a fresh record, then the
// same three writing into the destination (the D forms), so that the
// evaluator decides where an operator writes by the step alone.
enum class Step : uint8_t {
#define ORV_STEP_ENUM(Name, text) k##Name,
#define ORV_OPERATOR_STEP_ENUM(Name, ...) \
  k##Name, k##Name##K, k##Name##R, k##Name##D, k##Name##KD, k##Name##RD,
  ORV_STEPS(ORV_STEP_ENUM, ORV_OPERATOR_STEP_ENUM)
#undef ORV_STEP_ENUM
#undef ORV_OPERATOR_STEP_ENUM
};

// The name of a step in listings: an operator's form R is "reserved-" and
// its name.
const char* StepName(Step step);

struct Instruction {
  Step step;
  uint8_t toDestination;  // 1: writes into the unit's destination
  uint16_t half;
  uint32_t word;
};
static_assert(sizeof(Instruction) == 8, "instructions are 8 bytes");

// The number of slots that an instruction takes: an address rides in the slot
// after a list or a reference.
constexpr bool IsOperatorStep(Step step) {
  return step >= Step::kAdd && step <= Step::kKeepRD;
}
// 0: the right operand on the stack, 1: the K form, 2: the R form.
constexpr int OperatorForm(Step step) {
  return (static_cast<int>(step) - static_cast<int>(Step::kAdd)) % 6 % 3;
}
// Whether a step says by its form where it writes, the instruction's flag
// agreeing: an operator's and a copy's end; the other steps have one form,
// and their flag alone says.
constexpr bool HasDestinationForm(Step step) {
  return IsOperatorStep(step) || step == Step::kInlineEnd || step == Step::kInlineEndD;
}
// Whether a step is one of the D forms: it writes into the destination.
constexpr bool WritesDestination(Step step) {
  if (step == Step::kInlineEndD) return true;
  return IsOperatorStep(step) && (static_cast<int>(step) - static_cast<int>(Step::kAdd)) % 6 >= 3;
}
// The form of a step that writes into a fresh record instead, for a D form.
constexpr Step FreshForm(Step step) {
  if (step == Step::kInlineEndD) return Step::kInlineEnd;
  return WritesDestination(step) ? static_cast<Step>(static_cast<uint8_t>(step) - 3) : step;
}
constexpr size_t InstructionWidth(Step step) {
  return step == Step::kList || step == Step::kReference ? 2 : 1;
}

// Adds steps to a charge; a charge that would pass 2^32 - 1 stays at it,
// beyond the work budget.
constexpr uint32_t AddSteps(uint32_t charge, uint64_t steps) {
  return steps >= UINT32_MAX - charge ? UINT32_MAX : static_cast<uint32_t>(charge + steps);
}

// The address held in the slot after `instruction`.
template <typename T>
T* AddressAfter(const Instruction* instruction) {
  T* address;
  std::memcpy(&address, instruction + 1, sizeof address);
  return address;
}
template <typename T>
void SetAddressAfter(Instruction* instruction, T* address) {
  std::memset(instruction + 1, 0, sizeof(Instruction));
  std::memcpy(instruction + 1, &address, sizeof address);
}

// Moves the `size` elements of `array` (allocated by new[], or null) to a new
// array of `capacity` elements, releasing the old one; null, with the old one
// kept, when the memory cannot be had. For the growing buffers of reading and
// evaluation, whose elements are plain data.
template <typename T>
T* GrowArray(T* array, size_t size, size_t capacity) {
  T* grown = new (std::nothrow) T[capacity];
  if (grown == nullptr) return nullptr;
  if (size > 0) std::memcpy(static_cast<void*>(grown), array, size * sizeof(T));
  delete[] array;
  return grown;
}

// The opcode table: the step of each operator, in its form with the right
// operand on the stack; the K form is the next step, the R form the one after.
Step OperatorStep(unsigned short opcode);

// Builds one tree's program as its record is read, node by node in the
// file's pre-order. The caller tells it each node as it is read and each
// operator's children as they begin and end; the builder emits postorder
// code, folds number operands and works out the operand stack that the
// program needs. Its buffer is a growing object of the rule data arena,
// with `prefixBytes` before the code for what is to precede it there: a
// large program is handed over where it was built, instead of copied; the
// buffer is otherwise reused from tree to tree.
class ProgramBuilder {
 public:
  // The operand records that an evaluation reserves when it enters a
  // program, at most. A program that holds more says where: a reserve step
  // asks for this many more above the stack each time the records held may
  // pass what was reserved, so that an evaluation takes room as it goes and
  // one that ends early never asks for the whole height.
  static constexpr uint32_t kReserveChunk = 4096;

  explicit ProgramBuilder(size_t prefixBytes = 0) : m_prefix(prefixBytes) {}
  ~ProgramBuilder();
  ProgramBuilder(const ProgramBuilder&) = delete;
  ProgramBuilder& operator=(const ProgramBuilder&) = delete;

  // Starts a new program. Answers false when its memory cannot be had.
  bool Begin();

  // A leaf: a node of any kind but an operator. `toDestination`: the leaf is
  // its unit's root.
  bool Leaf(const TreeNode& node, bool toDestination);

  // An operator's code, in three parts around its children: before the left
  // child (or where it is missing), between the children, and after the right
  // one. `Operand` says where a child's code starts, for folding.
  struct Operator {
    unsigned short opcode;
    unsigned char mode;
    bool toDestination;
    uint32_t leftStart;            // set by BeforeChildren
    uint32_t rightStart;           // set by BetweenChildren
    uint32_t unitStart;            // lazy operators: the right child's first instruction
    uint32_t reservedBeforeRight;  // lazy operators: the records reserved at their decision
    size_t chargeBeforeRight;      // lazy operators: the charge open at their decision
    uint64_t stepsBeforeRight;     // and the steps that it had
  };
  bool BeforeChildren(Operator* op);
  bool BetweenChildren(Operator* op);
  bool AfterChildren(const Operator& op);

  // In place of a child that the operator evaluates but the file lacks.
  bool MissingChild(bool toDestination);

  // Ends the program with the tree's stored value.
  bool End(uint32_t storedValue);

  const Instruction* Code() const { return m_code; }
  // The buffer, the prefix and then the code, given up to the caller, which
  // must Adopt or free it as a growing object of the arena; the next Begin
  // makes a new one.
  void* ReleaseBuffer();
  size_t Size() const { return m_size; }
  // The most operand records that the program holds at once.
  uint32_t StackHeight() const { return m_maxHeight; }
  // The arena bytes that the program's lists hold.
  size_t ListBytes() const { return m_listBytes; }
  // Whether the program refers to another rule.
  bool HasReferences() const { return m_hasReferences; }
  // The steps taken as the program is entered, up to its first reference.
  uint32_t EntryCharge() const { return m_entryCharge; }

  // Whether an operator's right child is code at all (a lazy operator's,
  // or an operand evaluated first); otherwise it is read and dropped.
  static bool UsesRight(unsigned char mode, unsigned short opcode) {
    return IsLazy(opcode) || ModeEvaluatesRightFirst(mode);
  }
  // Whether the right child is a unit of its own, which may be evaluated
  // twice into the same record.
  static bool RightIsUnit(unsigned char mode, unsigned short opcode) {
    const ChildrenEvaluated children = ChildrenOf(opcode, mode);
    return children.rightFirst && children.rightAfter;
  }

 private:
  // Inlined: every node emits, and the call would cost as much as the emit.
  __attribute__((always_inline)) inline Instruction* Emit(Step step, bool toDestination,
                                                          uint16_t half = 0, uint32_t word = 0);
  // Room for `slots` more instructions; false once memory ran out.
  bool Reserve(size_t slots) { return m_capacity - m_size >= slots || Grow(slots); }
  __attribute__((noinline)) bool Grow(size_t slots);
  void Push(int change);
  // Before a step that pushes `more` records: a reserve step where the
  // height would pass the records reserved on every path to here.
  bool ReserveFor(int more);
  // The operator's K form, its right operand `right` standing for
  // `rightSteps`, or, for a right operand of no steps, its R form where the
  // left child is one reserved value of index 0.
  bool EmitKForm(const Operator& op, Step step, uint32_t right, uint16_t rightSteps);
  // Whether the code from `start` to `end` is one number, and which.
  bool IsNumber(size_t start, size_t end, uint32_t* number, uint16_t* steps) const;
  // Each step emitted goes to the charge open before it in its unit: the
  // entry's, the unit's own, or that of the last reference on the way.
  // Code taken back for folding takes its steps back.
  void Count(const Instruction& instruction);
  void Uncount(const Instruction& instruction);
  // Closes the charge that is open, writing its steps where it takes them.
  void CloseCharge();
  // The open charge is the entry's; else it is held by an instruction's
  // word: a reference's, or a lazy operator's until its unit's end takes it.
  static constexpr size_t kEntryCharge = SIZE_MAX;

  // Programs stay below 2^32 slots, so that places in them fit 32 bits.
  const size_t m_prefix;
  char* m_buffer = nullptr;
  Instruction* m_code = nullptr;  // after the prefix
  size_t m_size = 0;
  size_t m_capacity = 0;
  bool m_failed = false;
  int64_t m_height = 0;
  uint32_t m_maxHeight = 0;
  int64_t m_reserved = 0;  // the height up to which every path to here has reserved
  size_t m_listBytes = 0;
  bool m_hasReferences = false;
  uint32_t m_entryCharge = 0;
  size_t m_charge = kEntryCharge;  // where the open charge is held
  uint64_t m_chargeSteps = 0;      // the steps that it has so far
};

// What the check of a program can find wrong with it, each with the message
// that the report gives, in ProgramFaultText's one table.
enum class ProgramFault : uint8_t {
  kUnknownStep,
  kPastTheEnd,
  kJumpIntoInstruction,
  kHeightsDiffer,
  kFlagAndStepDiffer,
  kTooFewOperands,
  kAboveDeclaredHeight,
  kAboveReserved,
  kUnitOutside,
  kDecisionAstray,
  kUnitEndAstray,
  kUnitHeight,
  kDecisionWithoutFinish,
  kListWithoutValues,
  kJumpOutside,
  kSkipWithoutFinish,
  kNoFinalReturn,
  kCount
};
const char* ProgramFaultText(ProgramFault fault);

// Checks a built program before anything runs it, in one pass: every
// instruction is one that the evaluator knows and lies wholly inside the
// program; no instruction takes more operand records than the stack holds
// there, and none holds more than the program's declared height, or more
// than the records reserved on every path to it (at entry, then by its
// reserve steps); every skip
// and every unit's end lands on an instruction where the stack is as high
// as on the path that runs through; each unit ends in its return and is
// followed by its decision; the program ends in its one return with the
// stack empty. The evaluator relies on all of it and checks none of it. Its
// buffer is reused from program to program.
class ProgramVerifier {
 public:
  ProgramVerifier() = default;
  ~ProgramVerifier();
  ProgramVerifier(const ProgramVerifier&) = delete;
  ProgramVerifier& operator=(const ProgramVerifier&) = delete;

  // Null for a sound program; otherwise what is wrong with it, as a report
  // names it. kNoMemory when the check itself could not get its memory.
  const char* Verify(const Instruction* code, size_t size, uint32_t stackHeight);
  static const char* const kNoMemory;

 private:
  // A place ahead where two paths of the program meet, with the stack height
  // that the path which jumps there brings; or, for a unit, where it ends.
  struct Join {
    size_t at;
    int64_t height;
    uint32_t unitLength;  // a unit's length, 0 for a skip
    int64_t reserved;     // the records that the jumping path has reserved
  };
  bool PushJoin(const Join& join);
  // What the instruction at `at` needs beyond the stack: its jump, its
  // unit, its values. `decided`: the height where a lazy decision jumps to;
  // `reserved`: what the path through has reserved, for the paths that jump.
  const char* CheckStep(const Instruction* code, size_t size, size_t at, int64_t height,
                        int64_t decided, int64_t reserved);

  Join* m_joins = nullptr;
  size_t m_count = 0;
  size_t m_capacity = 0;
};

// The most operand records that a sound program of `size` slots holds at
// once: the highest the stack stands on the path that runs through each
// instruction, where every path that jumps meets it at the same height.
uint32_t StackHeightOf(const Instruction* code, size_t size);

// Tests corrupt a built program through this hook, called as each program
// is ended, to see the verifier refuse it; null (the default) calls nothing.
using ProgramHook = void (*)(Instruction* code, size_t size, uint32_t* stackHeight);
void SetProgramHookForTesting(ProgramHook hook);

#endif  // ORV_RULE_PROGRAM_H
