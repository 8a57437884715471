// Random well-formed records of every kind and shape, raw bytes included,
// for the tests that hold the text form and the language to every file.
#ifndef TESTS_RANDOM_RULES_H
#define TESTS_RANDOM_RULES_H

#include <memory>
#include <random>
#include <vector>

#include "model/OperatorNames.h"
#include "model/RuleModel.h"

namespace fixture {

// A random well-formed node of every kind and shape, `depth` levels at most.
inline std::unique_ptr<rulekit::Node> RandomNode(std::mt19937& random, unsigned depth) {
  using namespace rulekit;
  auto node = std::make_unique<Node>();
  auto pick = [&](uint32_t max) { return static_cast<uint32_t>(random() % (max + 1)); };
  node->kind = static_cast<TokenKind>(pick(4));
  switch (node->kind) {
    case TokenKind::kOperator:
      node->opcode = static_cast<uint16_t>(pick(3) == 0 ? pick(0xFFFF) : 261 + pick(19));
      node->mode = static_cast<uint8_t>(pick(4) == 0 ? pick(255) : UsualMode(node->opcode));
      break;
    case TokenKind::kReserved:
      node->id = static_cast<uint16_t>(pick(0xFFFF));
      node->tag = static_cast<uint8_t>(pick(255));
      node->index = static_cast<uint8_t>(pick(255));
      break;
    case TokenKind::kNumber:
      node->number = static_cast<uint32_t>(random());
      break;
    case TokenKind::kList:
      for (uint32_t i = pick(9); i > 0; --i)
        node->values.push_back(static_cast<uint16_t>(pick(3) == 0 ? 0xFFFF : pick(0xFFFF)));
      break;
    case TokenKind::kRef:
      node->id = static_cast<uint16_t>(pick(0xFFFF));
      break;
  }
  if (depth > 1) {
    if (pick(2) != 0) node->left = RandomNode(random, depth - 1);
    if (pick(2) != 0) node->right = RandomNode(random, depth - 1);
  }
  node->leftFlag = static_cast<uint8_t>(pick(3) == 0 ? 1 + pick(254) : 1);
  node->rightFlag = static_cast<uint8_t>(pick(3) == 0 ? 1 + pick(254) : 1);
  return node;
}

// One to four records of random ids, values and trees up to six levels.
inline std::vector<rulekit::Rule> RandomRecords(std::mt19937& random) {
  std::vector<rulekit::Rule> rules(1 + random() % 4);
  for (rulekit::Rule& rule : rules) {
    rule.id = static_cast<uint16_t>(random());
    rule.valueFlag = static_cast<uint8_t>(random() % 3 == 0 ? random() % 256 : 0);
    rule.value = rule.valueFlag != 0 ? static_cast<uint32_t>(random()) : 0;
    rule.root = RandomNode(random, 1 + random() % 6);
  }
  return rules;
}

// Random rules of every shape the format allows: all modes, the known
// opcodes and some unknown ones, missing children, leaves with children,
// references to rules present and absent, cycles included.
class RandomRuleSet {
 public:
  explicit RandomRuleSet(uint32_t seed) : m_random(seed) {}

  std::vector<rulekit::Rule> Make() {
    std::vector<rulekit::Rule> rules(1 + Pick(6));
    for (rulekit::Rule& rule : rules) {
      rule.id = static_cast<uint16_t>(Pick(8));
      if (Pick(4) == 0) {
        rule.valueFlag = static_cast<uint8_t>(1 + Pick(255));
        rule.value = Pick(3) == 0 ? 0 : Pick(100);
      }
      // Now and then a tree far deeper than the rest: a spine of operators
      // down the right (operands pending on the stack) or down the left.
      const uint32_t shape = Pick(16);
      rule.root = shape == 0   ? MakeSpine(40 + Pick(300), true)
                  : shape == 1 ? MakeSpine(40 + Pick(300), false)
                               : MakeNode(0);
    }
    return rules;
  }

 private:
  uint32_t Pick(uint32_t n) { return static_cast<uint32_t>(m_random() % n); }

  std::unique_ptr<rulekit::Node> MakeNode(unsigned depth) {
    auto node = std::make_unique<rulekit::Node>();
    const uint32_t kind = depth > 6 ? 1 + Pick(4) : Pick(9);
    if (kind >= 5) {
      static const uint8_t kModes[] = {0, 1, 2, 3, 0, 1, 4, 9, 255};
      static const uint16_t kOddOpcodes[] = {100, 276, 277, 278, 300, 260, 281};
      node->kind = rulekit::TokenKind::kOperator;
      node->mode = kModes[Pick(9)];
      node->opcode = Pick(8) == 0 ? kOddOpcodes[Pick(7)] : static_cast<uint16_t>(261 + Pick(20));
      if (Pick(12) != 0) node->left = MakeNode(depth + 1);
      if (Pick(12) != 0) node->right = MakeNode(depth + 1);
    } else {
      node->kind = static_cast<rulekit::TokenKind>(kind);
      switch (node->kind) {
        case rulekit::TokenKind::kNumber: {
          static const uint32_t kNumbers[] = {0, 1, 2, 3, 7, 100, 0xFFFFFFFF, 0x80000000};
          node->number = kNumbers[Pick(8)];
          break;
        }
        case rulekit::TokenKind::kList:
          for (uint32_t n = Pick(10); n > 0; --n) {
            static const uint16_t kValues[] = {0x1B4, 0x42, 0xFFFF, 1, 2, 3};
            node->values.push_back(kValues[Pick(6)]);
          }
          break;
        case rulekit::TokenKind::kReserved:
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
  std::unique_ptr<rulekit::Node> MakeSpine(unsigned length, bool downTheRight) {
    std::unique_ptr<rulekit::Node> spine = MakeNode(6);
    for (unsigned i = 0; i < length; ++i) {
      auto node = std::make_unique<rulekit::Node>();
      node->kind = rulekit::TokenKind::kOperator;
      node->opcode = static_cast<uint16_t>(261 + Pick(20));
      node->mode = Pick(8) == 0 ? static_cast<uint8_t>(Pick(4)) : rulekit::UsualMode(node->opcode);
      std::unique_ptr<rulekit::Node> side = Pick(2) == 0 ? ReservedAgainstNumber() : MakeNode(5);
      node->left = downTheRight ? std::move(side) : std::move(spine);
      node->right = downTheRight ? std::move(spine) : std::move(side);
      node->leftFlag = 1;
      node->rightFlag = 1;
      spine = std::move(node);
    }
    return spine;
  }

  std::unique_ptr<rulekit::Node> ReservedAgainstNumber() {
    auto node = std::make_unique<rulekit::Node>();
    node->kind = rulekit::TokenKind::kOperator;
    node->opcode = static_cast<uint16_t>(261 + Pick(15));
    node->left = std::make_unique<rulekit::Node>();
    node->left->kind = rulekit::TokenKind::kReserved;
    node->left->id = static_cast<uint16_t>(Pick(5));
    node->right = std::make_unique<rulekit::Node>();
    node->right->number = Pick(8);
    node->leftFlag = 1;
    node->rightFlag = 1;
    return node;
  }

  std::mt19937 m_random;
};

}  // namespace fixture

#endif  // TESTS_RANDOM_RULES_H
