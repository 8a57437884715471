#include "ruletest/Why.h"

#include <tuple>

#include "Operators.h"
#include "language/ExpressionText.h"
#include "model/TextHelpers.h"

namespace rulekit {

namespace {

// Explanations stop this many references and operators deep.
constexpr unsigned kMaxDepth = 8;

}  // namespace

WhyObserver::WhyObserver(const RuleSet& rules, const CompiledRules& compiled, std::string path)
    : m_rules(rules), m_compiled(compiled), m_path(std::move(path)), m_conditions(rules) {
  for (const MapEntry& entry : compiled.names) m_ruleNames.emplace(entry.id, entry.name);
}

void WhyObserver::LeaveNode(const Node& node, const RuleResult& result, bool completed) {
  m_values[&node] = {result, completed};
}

std::string WhyObserver::Explain(uint16_t id) const {
  return ExplainRule(id, 0);
}

std::string WhyObserver::RuleName(uint16_t id) const {
  const auto found = m_ruleNames.find(id);
  return found != m_ruleNames.end() ? found->second : "ref(" + std::to_string(id) + ")";
}

std::string WhyObserver::ReservedName(const Node& node) const {
  const auto found = m_compiled.reservedNames.find(std::make_tuple(node.id, node.index, node.tag));
  if (found != m_compiled.reservedNames.end()) return found->second;
  return "reserved(" + std::to_string(node.id) + ", " + std::to_string(node.index) + ")";
}

std::string WhyObserver::Position(const Node& node) const {
  return "(" + m_path + ":" + std::to_string(node.line) + ":" + std::to_string(node.column) + ")";
}

// The node's value as the evaluation left it: a condition's 0 or 1 as no or
// yes where the node is one, a number, a list, or "false" where it failed.
std::string WhyObserver::Value(const Node& node) const {
  const auto found = m_values.find(&node);
  if (found == m_values.end()) return "not evaluated";
  const Seen& seen = found->second;
  if (!seen.completed) return "false";
  if (seen.result.eResultType == eList) return PciListText(seen.result.pList, seen.result.usCount);
  const bool condition = node.kind == TokenKind::kRef
                             ? m_conditions.AnswersCondition(node.id)
                             : node.kind == TokenKind::kOperator &&
                                   OperatorOf(node.opcode).answer == Answer::kCondition;
  if (condition && seen.result.ulNumber <= 1) return seen.result.ulNumber == 1 ? "yes" : "no";
  return NumberText(seen.result.ulNumber);
}

// The node as source, its names as the source gives them.
std::string WhyObserver::Expression(const Node& node) const {
  ExpressionNames names;
  names.rule = [this](uint16_t id) { return RuleName(id); };
  names.reserved = [this](const Node& reserved) { return ReservedName(reserved); };
  return ExpressionText(node, names);
}

std::string WhyObserver::ExplainRule(uint16_t id, unsigned depth) const {
  const auto rule = m_rules.find(id);
  if (rule == m_rules.end()) return RuleName(id) + " has no tree";
  const Node& root = *rule->second->root;
  std::string text = RuleName(id) + " = " + Expression(root) + " -> " + Value(root);
  const auto stored = m_stored.find(id);
  if (stored != m_stored.end()) text += ", then its stored value " + NumberText(stored->second);
  return text + Because(root, depth + 1);
}

// ", because REASON", " with VALUES (POSITION)", or nothing.
std::string WhyObserver::Because(const Node& node, unsigned depth) const {
  const std::string reason = Reason(node, depth);
  if (reason.empty()) return "";
  if (reason.rfind("with ", 0) == 0) return " " + reason + " " + Position(node);
  return ", because " + reason;
}

std::string WhyObserver::ExplainNode(const Node& node, unsigned depth) const {
  if (node.kind == TokenKind::kRef) {
    const auto rule = m_rules.find(node.id);
    if (rule == m_rules.end() || depth > kMaxDepth) return RuleName(node.id) + " -> " + Value(node);
    return RuleName(node.id) + " -> " + Value(node) + Because(*rule->second->root, depth + 1);
  }
  if (node.kind == TokenKind::kReserved) return ReservedName(node) + " = " + Value(node);
  const std::string because = Because(node, depth + 1);
  return Expression(node) + " -> " + Value(node) +
         (because.empty() ? " " + Position(node) : because);
}

// What decided the node: for a lazy operator the side that gave its answer;
// for any other operator the host's values and rules that it read.
std::string WhyObserver::Reason(const Node& node, unsigned depth) const {
  if (depth > kMaxDepth) return "";
  if (node.kind == TokenKind::kRef) {
    const auto rule = m_rules.find(node.id);
    return rule == m_rules.end() ? "" : ExplainRule(node.id, depth);
  }
  if (node.kind != TokenKind::kOperator) return "";
  if (IsLazy(node.opcode) && node.left) {
    const auto left = m_values.find(node.left.get());
    const bool decided = left != m_values.end() && left->second.completed &&
                         left->second.result.ulNumber == DecidingValue(node.opcode);
    const Node* side = decided || !node.right ? node.left.get() : node.right.get();
    return ExplainNode(*side, depth);
  }
  // The operands that the host or other rules gave, each with its value.
  std::string with;
  std::vector<const Node*> pending = {node.right.get(), node.left.get()};
  while (!pending.empty()) {
    const Node* operand = pending.back();
    pending.pop_back();
    if (operand == nullptr) continue;
    if (operand->kind == TokenKind::kReserved || operand->kind == TokenKind::kRef) {
      with += (with.empty() ? "with " : ", ") +
              (operand->kind == TokenKind::kRef ? RuleName(operand->id) : ReservedName(*operand)) +
              " = " + Value(*operand);
    } else if (operand->kind == TokenKind::kOperator) {
      pending.push_back(operand->right.get());
      pending.push_back(operand->left.get());
    }
  }
  return with;
}

}  // namespace rulekit
