#include "semantics/RuleAnalysis.h"

#include <set>
#include <unordered_map>

namespace rulekit {

namespace {

uint64_t Add(uint64_t a, uint64_t b) {
  return a > kUnbounded - b ? kUnbounded : a + b;
}

// The groups of four beyond the first that a PCI match may compare in the
// list that `right` answers: a list's own, or the most that a host or
// another rule can give (65,535 values).
uint64_t ExtraMatchSteps(const Node* right) {
  if (right == nullptr) return 0;
  switch (right->kind) {
    case TokenKind::kList:
      return right->values.size() >= 8 ? right->values.size() / 4 - 1 : 0;
    case TokenKind::kReserved:
    case TokenKind::kRef:
      return 0xFFFF / 4 - 1;
    case TokenKind::kOperator:
      // A lazy operator answers one of its operands, a host's list among them.
      return IsLazy(right->opcode) ? 0xFFFF / 4 - 1 : 0;
    case TokenKind::kNumber:
      break;
  }
  return 0;
}

// Works out the worst case of each rule after those it refers to, each tree
// once and each node once: linear in the rules' nodes.
class WorstCase {
 public:
  explicit WorstCase(const RuleSet& rules) : m_rules(rules) {
    for (const auto& [id, rule] : rules) {
      std::vector<uint16_t>& targets = m_references[id];
      ForEachNode(*rule->root, [&targets](const Node& node) {
        if (node.kind == TokenKind::kRef) targets.push_back(node.id);
      });
    }
  }

  std::map<uint16_t, uint64_t> Run() {
    for (const auto& entry : m_rules) Visit(entry.first);
    return m_steps;
  }

 private:
  // Depth-first over the references with a stack of its own: a chain of
  // references may be as long as there are rule ids. Each entry holds the
  // next of its references to follow.
  void Visit(uint16_t start) {
    if (m_steps.count(start) != 0) return;
    std::vector<std::pair<uint16_t, size_t>> path = {{start, 0}};
    m_onPath.insert(start);
    while (!path.empty()) {
      auto& [id, next] = path.back();
      const std::vector<uint16_t>& targets = m_references.at(id);
      if (next < targets.size()) {
        const uint16_t target = targets[next++];
        if (m_rules.count(target) == 0 || m_steps.count(target) != 0) continue;
        if (m_onPath.count(target) != 0) {
          m_steps[target] = kUnbounded;  // a cycle: every rule on it is unbounded
          continue;
        }
        m_onPath.insert(target);
        path.emplace_back(target, 0);
        continue;
      }
      if (m_steps.count(id) == 0) m_steps[id] = Steps(*m_rules.at(id)->root);
      m_onPath.erase(id);
      path.pop_back();
    }
  }

  // The tree's nodes after their children (the pre-order reversed), each
  // counted once from its children's counts.
  uint64_t Steps(const Node& root) const {
    std::vector<const Node*> order;
    ForEachNode(root, [&order](const Node& node) { order.push_back(&node); });
    std::unordered_map<const Node*, uint64_t> steps;
    steps.reserve(order.size());
    auto of = [&steps](const Node* node) { return node == nullptr ? 0 : steps.at(node); };
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      steps[*it] = NodeSteps(**it, of(it[0]->left.get()), of(it[0]->right.get()));
    }
    return steps.at(&root);
  }

  // A node's worst case from its children's.
  uint64_t NodeSteps(const Node& node, uint64_t left, uint64_t right) const {
    switch (node.kind) {
      case TokenKind::kNumber:
        return 0;
      case TokenKind::kList:
      case TokenKind::kReserved:
        return 1;
      case TokenKind::kRef: {
        auto found = m_steps.find(node.id);
        return Add(1, found == m_steps.end() ? 0 : found->second);
      }
      case TokenKind::kOperator:
        break;
    }
    const ChildrenEvaluated children = ChildrenOf(node.opcode, node.mode);
    uint64_t steps = 1;
    if (children.left) steps = Add(steps, left);
    if (children.rightFirst) steps = Add(steps, right);
    // The right child after the operator's step, when the left value does not decide.
    if (children.rightAfter) steps = Add(steps, right);
    if (node.opcode == kOpPciMatch && children.rightFirst) {
      steps = Add(steps, ExtraMatchSteps(node.right.get()));
    }
    return steps;
  }

  const RuleSet& m_rules;
  std::map<uint16_t, std::vector<uint16_t>> m_references;
  std::map<uint16_t, uint64_t> m_steps;
  std::set<uint16_t> m_onPath;
};

}  // namespace

std::map<uint16_t, uint64_t> WorstCaseSteps(const RuleSet& rules) {
  return WorstCase(rules).Run();
}

bool AnswersCondition(const RuleSet& rules, uint16_t id) {
  return ConditionFinder(rules).AnswersCondition(id);
}

bool ConditionFinder::AnswersCondition(uint16_t id) {
  m_cutShort = false;
  return AnswersCondition(id, 0);
}

bool ConditionFinder::AnswersCondition(const Node& node) {
  m_cutShort = false;
  return IsCondition(&node, 0);
}

bool ConditionFinder::AnswersCondition(uint16_t id, unsigned depth) {
  // Follows the one path that decides the answer: a lazy operator's answer
  // is 0 or 1 from its left child, or its right child's; a reference's is its
  // rule's. A loop, not recursion: chains of references may be long. Every
  // rule on the path answers as its end does; a cycle answers nothing.
  std::vector<uint16_t> path;
  bool answer = false;
  for (;;) {
    const auto known = m_known.find(id);
    if (known != m_known.end()) {
      answer = known->second;
      break;
    }
    const auto rule = m_rules.find(id);
    if (rule == m_rules.end() || rule->second->valueFlag != 0) break;
    if (!m_inProgress.insert(id).second) {
      m_cutShort = true;  // a cycle: its rules' answers are worked out elsewhere, or are none
      break;
    }
    path.push_back(id);
    const Node* node = rule->second->root.get();
    while (node != nullptr && node->kind == TokenKind::kOperator && IsLazy(node->opcode)) {
      node = node->right.get();
    }
    if (node != nullptr && node->kind == TokenKind::kRef) {
      id = node->id;
      continue;
    }
    answer = IsCondition(node, depth);
    break;
  }
  for (uint16_t onTheWay : path) {
    m_inProgress.erase(onTheWay);
    // What a cut look found is kept only where it is the whole answer.
    if (!m_cutShort || answer) m_known[onTheWay] = answer;
  }
  return answer;
}

// A node that answers 0 or 1: a condition; '&' with a condition on either
// side, which keeps at most its lowest bit; '|' and '*' of two conditions.
bool ConditionFinder::IsCondition(const Node* node, unsigned depth) {
  while (node != nullptr && node->kind == TokenKind::kOperator && IsLazy(node->opcode))
    node = node->right.get();
  if (node == nullptr) return false;
  if (node->kind == TokenKind::kRef) return AnswersCondition(node->id, depth + 1);
  if (node->kind != TokenKind::kOperator) return false;
  if (OperatorOf(node->opcode).answer == Answer::kCondition) return true;
  const bool bitAnd = node->opcode == kOpBitAnd;
  if (!bitAnd && node->opcode != kOpBitOr && node->opcode != kOpMultiply) return false;
  if (!node->left || !node->right) return false;
  if (depth >= kMaxBitwiseDepth) {
    m_cutShort = true;
    return false;
  }
  const bool left = IsCondition(node->left.get(), depth + 1);
  if (bitAnd && left) return true;
  if (!bitAnd && !left) return false;
  return IsCondition(node->right.get(), depth + 1);
}

bool ReadsAsBits(const Node& op) {
  if (op.kind != TokenKind::kOperator) return false;
  if (op.opcode == kOpBitAnd || op.opcode == kOpBitOr || op.opcode == kOpComplement) return true;
  for (const Node* child : {op.left.get(), op.right.get()}) {
    if (child != nullptr && child->kind == TokenKind::kNumber && child->hexWritten > 1) return true;
  }
  return false;
}

std::set<std::pair<uint16_t, uint8_t>> ValuesReadAsBits(const std::vector<Rule>& records) {
  std::set<std::pair<uint16_t, uint8_t>> keys;
  for (const Rule& record : records) {
    if (!record.root) continue;
    ForEachNode(*record.root, [&keys](const Node& node) {
      if (!ReadsAsBits(node)) return;
      for (const Node* child : {node.left.get(), node.right.get()}) {
        if (child != nullptr && child->kind == TokenKind::kReserved)
          keys.insert({child->id, child->index});
      }
    });
  }
  return keys;
}

std::vector<const Rule*> RulesReached(const RuleSet& rules, uint16_t id) {
  std::vector<const Rule*> reached;
  std::set<uint16_t> seen = {id};
  std::vector<uint16_t> queue = {id};
  for (size_t next = 0; next < queue.size(); ++next) {
    const auto rule = rules.find(queue[next]);
    if (rule == rules.end()) continue;
    reached.push_back(rule->second);
    ForEachNode(*rule->second->root, [&](const Node& node) {
      if (node.kind == TokenKind::kRef && seen.insert(node.id).second) queue.push_back(node.id);
    });
  }
  return reached;
}

}  // namespace rulekit
