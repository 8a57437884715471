/*
 * Turns the plain evaluator's callbacks into an indented account of one evaluation. EnterNode adds
 * a line and puts its index on a stack; LeaveNode takes it off and completes that same line with
 * the value or the failure, so a node's result stands above its children. The other events add
 * lines of their own at the current depth, and Text joins them all. Each EnterNode needs its
 * LeaveNode, and nothing resets the state, so a Tracer serves a single evaluation.
 */
#include "Trace.h"

#include <cstdint>
#include <cstdio>

#include "RuleModel.h"

namespace ruletool {

namespace {

std::string DescribeNode(const Node& node) {
  switch (node.kind) {
    case TokenKind::kOperator: {
      const char* name = OpcodeName(node.opcode);
      std::string text = name != nullptr ? name : "op " + std::to_string(node.opcode);
      // Shown only when it differs from the opcode's usual mode, to keep ordinary lines short.
      if (node.mode != UsualMode(node.opcode)) text += " mode=" + std::to_string(node.mode);
      return text;
    }
    case TokenKind::kReserved:
      return "reserved id=" + std::to_string(node.id) + " index=" + std::to_string(node.index);
    case TokenKind::kNumber: return "number " + std::to_string(node.number);
    case TokenKind::kList: return "list of " + std::to_string(node.values.size());
    case TokenKind::kRef: return "ref " + std::to_string(node.id);
  }
  return "token";
}

}  // namespace

std::string Tracer::Describe(const RuleResult& result) {
  switch (result.eResultType) {
    case eNumber: return "number " + std::to_string(result.ulNumber) + " (" + Hex(result.ulNumber) + ")";
    case eList: {
      std::string text = "list of " + std::to_string(result.usCount) + ":";
      // A result can state a count without a list; then the count alone is shown.
      for (unsigned i = 0; i < result.usCount && result.pList != nullptr; ++i) {
        text += " " + Hex(result.pList[i]);
      }
      return text;
    }
    case eNoResult: return "no result (the host filled nothing)";
  }
  return "kind " + std::to_string(result.eResultType);
}

void Tracer::Add(unsigned depth, const std::string& text) {
  if (m_cut) return;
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
  Add(depth, DescribeNode(node));
  // Pushed even after the cut, so that every LeaveNode finds its own entry to take off.
  m_open.push_back(m_cut ? SIZE_MAX : m_lines.size() - 1);
}

void Tracer::LeaveNode(const Node&, const RuleResult& result, bool completed) {
  const size_t open = m_open.back();
  m_open.pop_back();
  if (open == SIZE_MAX) {
    if (m_depth > 0) --m_depth;
    return;
  }
  Line& line = m_lines[open];
  // Children are left before their parents, so the first failure seen is where it began; the nodes
  // around it only say "failed". The reason is added by Text, which is given it afterwards.
  if (completed) {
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
  // A referenced tree's line stands level with its root node.
  Add(m_depth == 0 ? 0 : m_depth + 1,
      (m_depth == 0 ? "rule " : "enters rule ") + std::to_string(ruleId));
}

void Tracer::HostAnswered(uint16_t reservedId, uint8_t index, const RuleResult& answer) {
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
    text += std::string(2 * line.depth, ' ') + line.text;
    if (line.failedHere) text += "  -> FAILED here: " + std::string(why != nullptr ? why : "unknown");
    text += "\n";
  }
  return text;
}

}  // namespace ruletool
