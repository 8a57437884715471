#include "ruletest/Why.h"

#include <set>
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

// "(FILE:LINE:COL)" where a source writes the node; "" for rule data alone.
std::string WhyObserver::Position(const Node& node) const {
  if (m_path.empty() || node.column == 0) return "";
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
  if (m_conditions.AnswersCondition(node) && seen.result.ulNumber <= 1)
    return seen.result.ulNumber == 1 ? "yes" : "no";
  return NumberText(seen.result.ulNumber);
}

// A number value also in hex ("48 (0x30)"), where the source reads it as
// bits; any other value as it is.
std::string WhyObserver::BothForms(const Node& node, const std::string& value) const {
  const auto found = m_values.find(&node);
  if (found == m_values.end() || !found->second.completed ||
      found->second.result.eResultType == eList || found->second.result.ulNumber < 10 ||
      value.rfind("0x", 0) == 0) {
    return value;
  }
  return value + " (" + Hex(found->second.result.ulNumber) + ")";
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
  if (reason.rfind("with ", 0) == 0) {
    const std::string position = Position(node);
    return " " + reason + (position.empty() ? "" : " " + position);
  }
  return ", because " + reason;
}

std::string WhyObserver::ExplainNode(const Node& node, unsigned depth) const {
  if (node.kind == TokenKind::kRef) {
    const auto rule = m_rules.find(node.id);
    if (rule == m_rules.end() || depth > kMaxDepth) return RuleName(node.id) + " -> " + Value(node);
    return RuleName(node.id) + " -> " + Value(node) + Because(*rule->second->root, depth + 1);
  }
  if (node.kind == TokenKind::kReserved) return ReservedName(node) + " = " + Value(node);
  if (node.kind == TokenKind::kNumber) return Expression(node);  // it is its own value
  const std::string because = Because(node, depth + 1);
  const std::string position = Position(node);
  return Expression(node) + " -> " + Value(node) +
         (!because.empty()   ? because
          : position.empty() ? ""
                             : " " + position);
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
    if (decided || !node.right) return ExplainNode(*node.left, depth);
    // The right side answered: the left side that let it is half the reason.
    return ExplainNode(*node.left, depth) + "; then " + ExplainNode(*node.right, depth);
  }
  // The operands that the host or other rules gave, each named once with
  // its value.
  std::string with;
  std::set<std::string> named;
  std::vector<std::pair<const Node*, const Node*>> pending = {{node.right.get(), &node},
                                                              {node.left.get(), &node}};
  while (!pending.empty()) {
    const auto [operand, parent] = pending.back();
    pending.pop_back();
    if (operand == nullptr) continue;
    if (operand->kind == TokenKind::kReserved || operand->kind == TokenKind::kRef) {
      const std::string name =
          operand->kind == TokenKind::kRef ? RuleName(operand->id) : ReservedName(*operand);
      if (!named.insert(name).second) continue;
      std::string value = Value(*operand);
      if (ReadsAsBits(*parent)) value = BothForms(*operand, value);
      with += (with.empty() ? "with " : ", ") + name + " = " + value;
    } else if (operand->kind == TokenKind::kOperator) {
      pending.push_back({operand->right.get(), operand});
      pending.push_back({operand->left.get(), operand});
    }
  }
  return with;
}

}  // namespace rulekit
