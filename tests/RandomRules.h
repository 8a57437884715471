// Random well-formed records of every kind and shape, raw bytes included,
// for the tests that hold the text form and the language to every file.
#ifndef TESTS_RANDOM_RULES_H
#define TESTS_RANDOM_RULES_H

#include <memory>
#include <random>
#include <vector>

#include "format/OperatorNames.h"
#include "format/RuleModel.h"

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
    case TokenKind::kNumber: node->number = static_cast<uint32_t>(random()); break;
    case TokenKind::kList:
      for (uint32_t i = pick(9); i > 0; --i) node->values.push_back(static_cast<uint16_t>(pick(3) == 0 ? 0xFFFF : pick(0xFFFF)));
      break;
    case TokenKind::kRef: node->id = static_cast<uint16_t>(pick(0xFFFF)); break;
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

}  // namespace fixture

#endif  // TESTS_RANDOM_RULES_H
