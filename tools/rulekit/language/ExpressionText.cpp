/*
 * Turns a tree into text by recursion, each call being told how tightly its place requires the
 * node to bind. An operator that binds more loosely than that is parenthesized, while leaves are
 * written without regard to it. References and reserved values get their text from the caller's
 * callbacks, and numbers keep the notation stored in their node.
 */
#include "language/ExpressionText.h"

#include "Operators.h"
#include "language/RuleLanguage.h"
#include "model/TextHelpers.h"

namespace rulekit {

namespace {

// Unary operators bind tighter than any binary one.
constexpr int kUnaryLevel = kBinaryLevels + 1;

// `node` parenthesized where it sits below `level`.
std::string Written(const Node& node, const ExpressionNames& names, int level) {
  switch (node.kind) {
    case TokenKind::kNumber:
      return WrittenNumber(node);
    case TokenKind::kList:
      return PciListText(node.values.data(), node.values.size());
    case TokenKind::kRef:
      return names.rule(node.id);
    case TokenKind::kReserved:
      return names.reserved(node);
    case TokenKind::kOperator:
      break;
  }
  const OperatorInfo op = OperatorOf(node.opcode);
  if (op.unary && node.left) {
    const std::string text = op.symbol + Written(*node.left, names, kUnaryLevel);
    return level > kUnaryLevel ? "(" + text + ")" : text;
  }
  const BinaryOperator* binary = BinaryOperatorOf(node.opcode);
  if (binary == nullptr || !node.left || !node.right) return "op " + std::to_string(node.opcode);
  // All group to the left: a right operand of the same level needs its parentheses.
  const std::string text = Written(*node.left, names, binary->level) + " " + binary->text + " " +
                           Written(*node.right, names, binary->level + 1);
  // For an operator of level 2, the left operand is written at level 2 and the right at 3, so a
  // nested level 2 operator is parenthesized only on the right.
  return binary->level < level ? "(" + text + ")" : text;
}

}  // namespace

std::string ExpressionText(const Node& node, const ExpressionNames& names) {
  // Level 0 requires nothing, so the outermost operator never gets parentheses.
  return Written(node, names, 0);
}

std::string NumberText(uint32_t number) {
  return number < 100000 ? std::to_string(number) : Hex(number);
}

std::string WrittenNumber(const Node& node) {
  // 0 means no source notation and 1 means decimal; above that, the value without its case flag is
  // the count of hex digits plus one.
  if (node.hexWritten == 0) return NumberText(node.number);
  if (node.hexWritten == 1) return std::to_string(node.number);
  const char* kDigits =
      (node.hexWritten & kHexLowerCase) != 0 ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string digits;
  for (uint32_t rest = node.number; rest != 0; rest >>= 4) digits.insert(0, 1, kDigits[rest & 15]);
  const size_t width = static_cast<size_t>((node.hexWritten & ~kHexLowerCase) - 1);
  // Restores leading zeros: 0x09 is stored as 3, giving width 2, so "9" becomes "09".
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return "0x" + (digits.empty() ? "0" : digits);
}

}  // namespace rulekit
