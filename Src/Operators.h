// The operators of rule trees, what each opcode means under each operand
// mode, stated once: the module's program builder and evaluator read this
// table, and so do the tools (checks, worst-case steps, condition
// detection, the compiler and the decompiler).
//
// An operator fills two operand records, the left and the right, both
// cleared to the number 0 first, with the children that its mode names; it
// then takes its own step, sets its record's kind to a number and writes
// the number that its opcode answers. Arithmetic is unsigned 32-bit and
// wraps; comparisons are unsigned.
#ifndef ORV_OPERATORS_H
#define ORV_OPERATORS_H

#include <cstdint>

// What an operator answers.
enum class Answer : uint8_t {
  kNumber,     // a number worked out from the operands' numbers
  kCondition,  // 0 or 1
  kKept,       // nothing: the record keeps the number that it had
  kLazy,       // the deciding value (0 or 1), or the right child's number
};

// The operators that take one step over their two operand records, in
// opcode order from 261: X(Name, opcode, name in the text form, symbol in
// the rule language, answer, reads the left operand alone). Each has an
// instruction of its own in three forms (RuleProgram.h).
#define ORV_EAGER_OPERATORS(X)                                \
  X(Add, 261, "add", "+", kNumber, false)                     \
  X(Subtract, 262, "sub", "-", kNumber, false)                \
  X(Multiply, 263, "mul", "*", kNumber, false)                \
  X(Divide, 264, "div", "/", kNumber, false)                  \
  X(Greater, 265, "gt", ">", kCondition, false)               \
  X(Less, 266, "lt", "<", kCondition, false)                  \
  X(GreaterOrEqual, 267, "ge", ">=", kCondition, false)       \
  X(LessOrEqual, 268, "le", "<=", kCondition, false)          \
  X(Equal, 269, "eq", "==", kCondition, false)                \
  X(NotEqual, 270, "ne", "!=", kCondition, false)             \
  X(PciMatch, 271, "pci-match", "matches", kCondition, false) \
  X(BitAnd, 272, "and", "&", kNumber, false)                  \
  X(BitOr, 273, "or", "|", kNumber, false)                    \
  X(Not, 274, "not", "!", kCondition, true)                   \
  X(Complement, 275, "compl", "~", kNumber, true)

// The others: 276 to 278 write nothing, and the lazy operators decide by
// the left value before they evaluate the right child.
#define ORV_OTHER_OPERATORS(X)                      \
  X(None276, 276, "nop-276", nullptr, kKept, false) \
  X(None277, 277, "nop-277", nullptr, kKept, false) \
  X(None278, 278, "nop-278", nullptr, kKept, false) \
  X(LazyAnd, 279, "and-lazy", "&&", kLazy, false)   \
  X(LazyOr, 280, "or-lazy", "||", kLazy, false)

#define ORV_ALL_OPERATORS(X) ORV_EAGER_OPERATORS(X) ORV_OTHER_OPERATORS(X)

enum Opcode : unsigned short {
#define ORV_OPCODE_ENUM(Name, opcode, ...) kOp##Name = opcode,
  ORV_ALL_OPERATORS(ORV_OPCODE_ENUM)
#undef ORV_OPCODE_ENUM
};

constexpr unsigned short kFirstOpcode = kOpAdd;
constexpr unsigned short kLastOpcode = kOpLazyOr;

// The rows are listed in opcode order, one for each opcode between the first
// and the last.
constexpr bool OpcodesFollowOneAnother() {
  const unsigned short opcodes[] = {
#define ORV_OPCODE_ITEM(Name, opcode, ...) opcode,
      ORV_ALL_OPERATORS(ORV_OPCODE_ITEM)
#undef ORV_OPCODE_ITEM
  };
  for (unsigned short i = 0; i < sizeof opcodes / sizeof opcodes[0]; ++i) {
    if (opcodes[i] != kFirstOpcode + i) return false;
  }
  return true;
}
static_assert(OpcodesFollowOneAnother(), "the operator table lists opcodes in order");

struct OperatorInfo {
  const char* name;    // in the text form; null for an opcode that names no operator
  const char* symbol;  // in the rule language; null where it has none
  Answer answer;
  bool unary;  // reads the left operand alone
};

// The rows, in opcode order from kFirstOpcode.
inline constexpr OperatorInfo kOperators[] = {
#define ORV_OPERATOR_ROW(Name, opcode, name, symbol, answer, unary) \
  {name, symbol, Answer::answer, unary},
    ORV_ALL_OPERATORS(ORV_OPERATOR_ROW)
#undef ORV_OPERATOR_ROW
};
static_assert(sizeof kOperators / sizeof kOperators[0] == kLastOpcode - kFirstOpcode + 1,
              "one row for each opcode from the first to the last");

// The row of `opcode`. An opcode outside 261 to 280 is no operator's, and
// answers as 276 to 278 do: the record keeps its number.
constexpr OperatorInfo OperatorOf(unsigned short opcode) {
  if (opcode < kFirstOpcode || opcode > kLastOpcode)
    return {nullptr, nullptr, Answer::kKept, false};
  return kOperators[opcode - kFirstOpcode];
}

// The operators whose answer is kLazy, compared directly: the reading asks
// for every operator that it compiles.
constexpr bool IsLazy(unsigned short opcode) {
  return opcode == kOpLazyAnd || opcode == kOpLazyOr;
}

constexpr bool LazyOperatorsAreTheTables() {
  for (unsigned opcode = 0; opcode <= 0xFFFF; ++opcode) {
    const bool lazy = OperatorOf(static_cast<unsigned short>(opcode)).answer == Answer::kLazy;
    if (IsLazy(static_cast<unsigned short>(opcode)) != lazy) return false;
  }
  return true;
}
static_assert(LazyOperatorsAreTheTables(), "IsLazy names the table's lazy operators");

// The left value that decides a lazy operator without its right child: 0
// for the and, exactly 1 for the or. Its answer is then that value.
constexpr uint32_t DecidingValue(unsigned short opcode) {
  return opcode == kOpLazyAnd ? 0 : 1;
}

// Which children an operator evaluates under operand mode `mode`, in this
// order: the left one (modes 0 to 3), the right one before the operator's
// own step (modes 0 and 3), and for a lazy operator the right one after
// its step, unless the left value decides. A mode above 3 evaluates no
// left child, is reported ("false") and leaves the left operand 0, which
// decides a lazy and. A lazy operator whose mode evaluates the right child
// first evaluates it again, into the same record, when it does not decide.
struct ChildrenEvaluated {
  bool left;
  bool rightFirst;
  bool rightAfter;
};

constexpr bool ModeEvaluatesLeft(unsigned char mode) {
  return mode <= 3;
}
constexpr bool ModeEvaluatesRightFirst(unsigned char mode) {
  return mode == 0 || mode == 3;
}

constexpr ChildrenEvaluated ChildrenOf(unsigned short opcode, unsigned char mode) {
  const bool left = ModeEvaluatesLeft(mode);
  const bool leftDecides = !left && DecidingValue(opcode) == 0;
  return {left, ModeEvaluatesRightFirst(mode), IsLazy(opcode) && !leftDecides};
}

// What an operator that answers from numbers answers over the numbers of its
// operands: the evaluator's arithmetic, and the builder's when it folds
// operators over numbers. Division by zero answers 0 (and is reported where
// it is evaluated). The PCI match and the operators that answer no number
// answer 0 here; their meaning needs more than two numbers.
constexpr uint32_t ApplyToNumbers(unsigned short opcode, uint32_t r1, uint32_t r2) {
  switch (opcode) {
    case kOpAdd:
      return r1 + r2;
    case kOpSubtract:
      return r1 - r2;
    case kOpMultiply:
      return r1 * r2;
    case kOpDivide:
      return r2 == 0 ? 0 : r1 / r2;
    case kOpGreater:
      return r1 > r2;
    case kOpLess:
      return r1 < r2;
    case kOpGreaterOrEqual:
      return r1 >= r2;
    case kOpLessOrEqual:
      return r1 <= r2;
    case kOpEqual:
      return r1 == r2;
    case kOpNotEqual:
      return r1 != r2;
    case kOpBitAnd:
      return r1 & r2;
    case kOpBitOr:
      return r1 | r2;
    case kOpNot:
      return r1 == 0;
    case kOpComplement:
      return ~r1;
    default:
      return 0;
  }
}

// Beyond numbers, three operators look at their operands' kinds, and the
// evaluator (RuleTreeEvaluator.cpp, Operate) does what they say:
//   div        a right operand of 0 is reported ("0 != result2.ulNumber") and
//              answers 0;
//   eq, ne     unless both operands are numbers, reported ("false"), and the
//              record keeps the number that it had;
//   pci-match  unless both operands are lists, reported ("false"), answering
//              0; otherwise 1 when a whole group of four values of the right
//              list agrees with the first four of the left one, position by
//              position, 0xFFFF on either side agreeing with anything; each
//              group compared beyond the first is a step of its own.
// A reserved value that the host leaves unfilled is reported
// ("result.eResultType != 125") and evaluates as the host left it.

// Whether an operator over two numbers does nothing but ApplyToNumbers: no
// report and no kept number, so that it may be replaced by its answer. Over
// two numbers the equality operators see the kinds that they need.
constexpr bool FoldsOverNumbers(unsigned short opcode, uint32_t right) {
  if (opcode == kOpDivide) return right != 0;
  const Answer answer = OperatorOf(opcode).answer;
  return opcode != kOpPciMatch && (answer == Answer::kNumber || answer == Answer::kCondition);
}

// The steps that one evaluation may take: every operator, reserved value,
// list and reference evaluated counts one (numbers count nothing), and a PCI
// match one more for each group of four that it compares beyond the first.
// The evaluations that a callback starts on the same thread draw on the
// budget of the evaluation that called it. A cycle of references ends here.
// The tools count the worst case of a rule against it.
constexpr uint32_t kWorkBudget = 1000000;

#endif  // ORV_OPERATORS_H
