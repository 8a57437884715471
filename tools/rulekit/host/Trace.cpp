/*
 * Records an evaluation as it happens and renders it afterwards as indented text or as values per
 * node. The evaluator's calls come nested: entering a node adds a line and pushes it on a stack,
 * and leaving it pops the stack and completes that same line with the result, so a parent's result
 * stands above its children's lines. A second stack holds the trees under evaluation and reveals
 * cycles. Once the account is cut, lines stop, but the stacks and the per-node values are still
 * kept up to date.
 */
#include "host/Trace.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "language/ExpressionText.h"
#include "model/OperatorNames.h"
#include "model/RuleModel.h"
#include "model/TextHelpers.h"

namespace rulekit {

std::string Tracer::Describe(const RuleResult& result) {
  switch (result.eResultType) {
    case eNumber:
      return "number " + std::to_string(result.ulNumber) + " (" + Hex(result.ulNumber) + ")";
    case eList: {
      std::string text = "list of " + std::to_string(result.usCount) + ":";
      // The null check lets a result that claims entries without a list be shown by its count
      // alone.
      for (unsigned i = 0; i < result.usCount && result.pList != nullptr; ++i) {
        text += " " + Hex(result.pList[i]);
      }
      return text;
    }
    case eNoResult:
      return "no result (the host filled nothing)";
  }
  // Reached by a result type outside the enumeration, which is shown as its number.
  return "kind " + std::to_string(result.eResultType);
}

NodeValues Tracer::Values() const {
  NodeValues values;
  // Nodes are keyed by address, so the evaluated trees must still exist when the values are
  // matched to them.
  for (const auto& [node, evaluated] : m_values) {
    values[node] = evaluated.completed ? Describe(evaluated.result) : "failed";
    if (evaluated.times > 1)
      values[node] += "\n(evaluated " + std::to_string(evaluated.times) + " times)";
  }
  return values;
}

std::string Tracer::RuleText(uint16_t ruleId) const {
  return std::to_string(ruleId) + RuleNameSuffix(ruleId, m_names);
}

std::string Tracer::NodeText(const Node& node) const {
  switch (node.kind) {
    case TokenKind::kOperator: {
      const char* name = OpcodeName(node.opcode);
      std::string text = name != nullptr ? name : "op " + std::to_string(node.opcode);
      // The mode is shown just where it differs from the operator's usual one.
      if (node.mode != UsualMode(node.opcode)) text += " mode=" + std::to_string(node.mode);
      return text;
    }
    case TokenKind::kReserved: {
      return "reserved id=" + std::to_string(node.id) + " index=" + std::to_string(node.index) +
             NameSuffix(node, m_names);
    }
    case TokenKind::kNumber:
      // As a source writes it; rule data alone, in decimal.
      return "number " + (node.hexWritten > 1 ? WrittenNumber(node) : std::to_string(node.number));
    case TokenKind::kList:
      return "list of " + std::to_string(node.values.size());
    case TokenKind::kRef:
      return "ref " + RuleText(node.id);
  }
  return "token";
}

void Tracer::Add(unsigned depth, const std::string& text) {
  if (m_cut) return;
  // The notice takes one line beyond kMaxLines, and m_cut then keeps later lines out.
  if (m_lines.size() == kMaxLines) {
    m_lines.push_back({0, "... the trace stops here, after " + std::to_string(kMaxLines) +
                              " lines; the evaluation went on"});
    m_cut = true;
    return;
  }
  m_lines.push_back({depth, text});
}

void Tracer::EnterNode(const Node& node, unsigned depth) {
  m_depth = depth;
  if (depth > m_deepest) m_deepest = depth;
  Add(depth, NodeText(node));
  // A node that a source writes has its column; the text form gives none.
  if (!m_cut && !m_sourcePath.empty() && node.column > 0) {
    // back() is this node's line because Add has just appended it and the trace was not cut.
    m_lines.back().place =
        m_sourcePath + ":" + std::to_string(node.line) + ":" + std::to_string(node.column);
  }
  // A node without a line still pushes a marker, so that each LeaveNode pops the entry of its own
  // node.
  m_open.push_back(m_cut ? SIZE_MAX : m_lines.size() - 1);
  m_openDepths.push_back(depth);
}

void Tracer::LeaveNode(const Node& node, const RuleResult& result, bool completed) {
  Evaluated& evaluated = m_values[&node];
  evaluated.result = result;
  evaluated.completed = completed;
  ++evaluated.times;
  const size_t open = m_open.back();
  const unsigned depth = m_openDepths.back();
  m_open.pop_back();
  m_openDepths.pop_back();
  // A tree's root left: that tree's evaluation is over.
  if (!m_entered.empty() && m_entered.back().rootDepth == depth) m_entered.pop_back();
  if (open == SIZE_MAX) {
    // Events that follow belong to the parent, one level up.
    m_depth = depth - 1;
    return;
  }
  Line& line = m_lines[open];
  if (completed) {
    // Nodes are left innermost first, so the first incomplete node that has a line is the deepest
    // one shown; its ancestors merely say "failed".
    line.text += "  -> " + Describe(result);
  } else if (!m_failureShown) {
    line.failedHere = true;
    m_failureShown = true;
  } else {
    line.text += "  -> failed";
  }
  m_depth = line.depth - 1;
}

void Tracer::EnterTree(uint16_t ruleId) {
  if (std::find(m_rulesEntered.begin(), m_rulesEntered.end(), ruleId) == m_rulesEntered.end()) {
    m_rulesEntered.push_back(ruleId);
  }
  size_t entries = 0;
  // Counts the entries of this rule that are still open, so a rule referred to many times in
  // sequence is no cycle.
  for (const Entered& entered : m_entered) entries += entered.ruleId == ruleId;
  m_entered.push_back({ruleId, m_depth + 1});
  // The present entry is already pushed but not in `entries`: with kCycleEntries at 3, the cut
  // comes when two earlier ones are open. It precedes Add, which then stays silent.
  if (!m_cut && entries + 1 >= kCycleEntries) ShowCycle(ruleId);
  // A referenced tree's line stands level with its root node.
  Add(m_depth == 0 ? 0 : m_depth + 1, (m_depth == 0 ? "rule " : "enters rule ") + RuleText(ruleId));
}

// Needs `ruleId` to be on the stack already. With 7, 8, 7, 8, 7 open, the chain reads "7 -> 8 -> 7
// -> 8 -> 7 -> ...". The line goes in directly, past Add's limit.
void Tracer::ShowCycle(uint16_t ruleId) {
  size_t first = 0;
  while (m_entered[first].ruleId != ruleId) ++first;
  std::string chain;
  for (size_t i = first; i < m_entered.size(); ++i)
    chain += std::to_string(m_entered[i].ruleId) + " -> ";
  m_lines.push_back({0, "... rule " + std::to_string(ruleId) +
                            " is entered again within its own "
                            "evaluation, a cycle: " +
                            chain + "..."});
  m_cut = true;
  m_cycle = true;
}

void Tracer::HostAnswered(uint16_t reservedId, uint8_t index, const RuleResult& answer) {
  // One level below the current node, as if the answer were its child.
  Add(m_depth + 1, "host answered reserved id=" + std::to_string(reservedId) +
                       " index=" + std::to_string(index) + ": " + Describe(answer));
}

void Tracer::StoredValueApplied(uint16_t ruleId, uint32_t value) {
  Add(m_depth + 1, "stored value " + std::to_string(value) + " of rule " + std::to_string(ruleId) +
                       " replaces the number");
}

std::string Tracer::Text(const char* why) const {
  std::string text;
  for (const Line& line : m_lines) {
    // A line at depth 35 is indented 60 spaces, as at depth 30, and starts with "[depth 35]".
    const unsigned indent = line.depth < kMaxIndent ? line.depth : kMaxIndent;
    text += std::string(2 * indent, ' ');
    if (line.depth > kMaxIndent) text += "[depth " + std::to_string(line.depth) + "] ";
    text += line.text;
    if (line.failedHere)
      text += "  -> FAILED here: " + std::string(why != nullptr ? why : "unknown");
    if (!line.place.empty()) text += "  " + line.place;
    text += "\n";
  }
  if (m_cycle) {
    text += "... this account gave up at nesting depth " + std::to_string(m_deepest) + ": " +
            std::string(why != nullptr ? why : "unknown") +
            "; the module's own evaluation goes round until its work budget runs out\n";
  }
  return text;
}

}  // namespace rulekit
