// The module's compiled evaluation against the plain evaluator over the
// record model, on random rule sets: every answer, host call, report and
// failure must agree.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "EvaluationComparison.h"
#include "format/RuleBinary.h"
#include "format/OperatorNames.h"

namespace {

using rulekit::Node;
using rulekit::Rule;
using rulekit::TokenKind;

// Random rules of every shape the format allows: all modes, the known
// opcodes and some unknown ones, missing children, leaves with children,
// references to rules present and absent, cycles included.
class RandomRules {
 public:
  explicit RandomRules(uint32_t seed) : m_random(seed) {}

  std::vector<Rule> Make() {
    std::vector<Rule> rules(1 + Pick(6));
    for (Rule& rule : rules) {
      rule.id = static_cast<uint16_t>(Pick(8));
      if (Pick(4) == 0) {
        rule.valueFlag = static_cast<uint8_t>(1 + Pick(255));
        rule.value = Pick(3) == 0 ? 0 : Pick(100);
      }
      // Now and then a tree far deeper than the rest: a spine of operators
      // down the right (operands pending on the stack) or down the left.
      const uint32_t shape = Pick(16);
      rule.root = shape == 0 ? MakeSpine(40 + Pick(300), true)
                  : shape == 1 ? MakeSpine(40 + Pick(300), false)
                               : MakeNode(0);
    }
    return rules;
  }

 private:
  uint32_t Pick(uint32_t n) { return static_cast<uint32_t>(m_random() % n); }

  std::unique_ptr<Node> MakeNode(unsigned depth) {
    auto node = std::make_unique<Node>();
    const uint32_t kind = depth > 6 ? 1 + Pick(4) : Pick(9);
    if (kind >= 5) {
      static const uint8_t kModes[] = {0, 1, 2, 3, 0, 1, 4, 9, 255};
      static const uint16_t kOddOpcodes[] = {100, 276, 277, 278, 300, 260, 281};
      node->kind = TokenKind::kOperator;
      node->mode = kModes[Pick(9)];
      node->opcode = Pick(8) == 0 ? kOddOpcodes[Pick(7)] : static_cast<uint16_t>(261 + Pick(20));
      if (Pick(12) != 0) node->left = MakeNode(depth + 1);
      if (Pick(12) != 0) node->right = MakeNode(depth + 1);
    } else {
      node->kind = static_cast<TokenKind>(kind);
      switch (node->kind) {
        case TokenKind::kNumber: {
          static const uint32_t kNumbers[] = {0, 1, 2, 3, 7, 100, 0xFFFFFFFF, 0x80000000};
          node->number = kNumbers[Pick(8)];
          break;
        }
        case TokenKind::kList:
          for (uint32_t n = Pick(10); n > 0; --n) {
            static const uint16_t kValues[] = {0x1B4, 0x42, 0xFFFF, 1, 2, 3};
            node->values.push_back(kValues[Pick(6)]);
          }
          break;
        case TokenKind::kReserved:
          node->id = static_cast<uint16_t>(Pick(5));
          node->index = static_cast<uint8_t>(Pick(3));
          break;
        default:
          node->id = static_cast<uint16_t>(Pick(10));  // some ids have no tree
          break;
      }
      if (Pick(20) == 0) node->left = MakeNode(depth + 1);  // never evaluated
    }
    node->leftFlag = node->left ? static_cast<uint8_t>(1 + Pick(255)) : 0;
    node->rightFlag = node->right ? static_cast<uint8_t>(1 + Pick(255)) : 0;
    return node;
  }

  // `length` operators, each with a small subtree on one side and the rest of
  // the spine on the other; on the left side often a reserved value
  // against a number, the commonest operator of all.
  std::unique_ptr<Node> MakeSpine(unsigned length, bool downTheRight) {
    std::unique_ptr<Node> spine = MakeNode(6);
    for (unsigned i = 0; i < length; ++i) {
      auto node = std::make_unique<Node>();
      node->kind = TokenKind::kOperator;
      node->opcode = static_cast<uint16_t>(261 + Pick(20));
      node->mode = Pick(8) == 0 ? static_cast<uint8_t>(Pick(4)) : rulekit::UsualMode(node->opcode);
      std::unique_ptr<Node> side = Pick(2) == 0 ? ReservedAgainstNumber() : MakeNode(5);
      node->left = downTheRight ? std::move(side) : std::move(spine);
      node->right = downTheRight ? std::move(spine) : std::move(side);
      node->leftFlag = 1;
      node->rightFlag = 1;
      spine = std::move(node);
    }
    return spine;
  }

  std::unique_ptr<Node> ReservedAgainstNumber() {
    auto node = std::make_unique<Node>();
    node->kind = TokenKind::kOperator;
    node->opcode = static_cast<uint16_t>(261 + Pick(15));
    node->left = std::make_unique<Node>();
    node->left->kind = TokenKind::kReserved;
    node->left->id = static_cast<uint16_t>(Pick(5));
    node->right = std::make_unique<Node>();
    node->right->number = Pick(8);
    node->leftFlag = 1;
    node->rightFlag = 1;
    return node;
  }

  std::mt19937 m_random;
};

TEST(DifferentialTest, CompiledEvaluationAgreesWithThePlainOneOnRandomRules) {
  size_t evaluations = 0;
  size_t skipped = 0;
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    RandomRules random(seed);
    const std::string bytes = rulekit::Encode(random.Make());
    // Small budgets, so that cycles and exponential trees end within them;
    // enough for the deep spines to complete now and then.
    const comparison::Outcome outcome = comparison::CompareEvaluations(bytes, seed, 50 + seed % 1200);
    ASSERT_EQ(outcome.difference, "") << "seed " << seed;
    evaluations += outcome.evaluations;
    skipped += outcome.skipped;
  }
  std::printf("%zu evaluations compared, %zu without a comparable answer\n", evaluations, skipped);
  // Answers that depend on a list's address are rare; a plain evaluator that
  // could answer for nothing would compare nothing.
  EXPECT_GT(evaluations, 20000u);
  EXPECT_LE(skipped * 100, evaluations) << "at most 1 in 100 evaluations without a comparison";
}

}  // namespace
