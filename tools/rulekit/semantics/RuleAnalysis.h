// What rules do, worked out from the model without evaluating them: the
// worst case of their steps, whether they answer conditions, what they
// reach.
#ifndef RULEKIT_RULE_ANALYSIS_H
#define RULEKIT_RULE_ANALYSIS_H

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "Operators.h"
#include "model/RuleModel.h"

namespace rulekit {

// The most steps that evaluating each rule can take, whatever the host
// answers (every lazy operator taking its longer way), by rule id;
// kUnbounded for a rule that can reach a cycle of references, or whose count
// passes what 64 bits hold. Rules are
// visited in dependency order, each once.
constexpr uint64_t kUnbounded = UINT64_MAX;
std::map<uint16_t, uint64_t> WorstCaseSteps(const RuleSet& rules);

// Whether the rule's tree makes each completed evaluation answer 0 or 1, as
// a condition does: a comparison, a PCI match or a logical not at its root,
// or a lazy operator or reference whose answer comes from one. Rules with a
// stored value answer that value, and are not conditions.
bool AnswersCondition(const RuleSet& rules, uint16_t id);

// AnswersCondition for many rules of one set: each chain of references is
// followed once, whatever the number of rules asked about.
class ConditionFinder {
 public:
  explicit ConditionFinder(const RuleSet& rules) : m_rules(rules) {}
  bool AnswersCondition(uint16_t id);
  // Whether the expression `node` of one of the rules answers 0 or 1.
  bool AnswersCondition(const Node& node);

 private:
  // '&', '|' and '*' of conditions are looked into this many levels deep,
  // references included; deeper ones count as numbers.
  static constexpr unsigned kMaxBitwiseDepth = 32;

  bool AnswersCondition(uint16_t id, unsigned depth);
  bool IsCondition(const Node* node, unsigned depth);

  const RuleSet& m_rules;
  std::map<uint16_t, bool> m_known;
  std::set<uint16_t> m_inProgress;  // rules whose answer is being worked out
  bool m_cutShort = false;          // a look was cut at kMaxBitwiseDepth
};

// Whether the operands of the operator `op` are read as bits, as flags and
// versions are: a bitwise operator, or one that a source gives a number in
// hex. Tools write the values of such operands in hex too.
bool ReadsAsBits(const Node& op);

// The reserved values (id, index) that some operator of `records` reads as
// bits.
std::set<std::pair<uint16_t, uint8_t>> ValuesReadAsBits(const std::vector<Rule>& records);

// Calls visit(node) for each node of the tree that an evaluation may reach:
// an operator's children as its opcode and operand mode evaluate them, and
// no children of a leaf. A loop, not recursion.
template <typename Visit>
void ForEachEvaluatedNode(const Node& root, Visit visit) {
  std::vector<const Node*> pending = {&root};
  while (!pending.empty()) {
    const Node* node = pending.back();
    pending.pop_back();
    visit(*node);
    if (node->kind != TokenKind::kOperator) continue;
    const ChildrenEvaluated children = ChildrenOf(node->opcode, node->mode);
    if ((children.rightFirst || children.rightAfter) && node->right)
      pending.push_back(node->right.get());
    if (children.left && node->left) pending.push_back(node->left.get());
  }
}

// The rule `id` and every rule that it reaches through references, each once,
// nearest first.
std::vector<const Rule*> RulesReached(const RuleSet& rules, uint16_t id);

}  // namespace rulekit

#endif  // RULEKIT_RULE_ANALYSIS_H
