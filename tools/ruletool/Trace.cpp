#include "Trace.h"

#include <cstdio>

#include "RuleModel.h"

namespace ruletool {

namespace {

std::string DescribeToken(const Token& token) {
  switch (token.GetType()) {
    case kOperatorToken: {
      const auto& op = static_cast<const tkOperator&>(token);
      const char* name = OpcodeName(op.GetOpcode());
      std::string text = name != nullptr ? name : "op " + std::to_string(op.GetOpcode());
      if (op.GetOperandMode() != UsualMode(op.GetOpcode())) {
        text += " mode=" + std::to_string(op.GetOperandMode());
      }
      return text;
    }
    case kReservedToken: {
      const auto& reserved = static_cast<const tkReserved&>(token);
      return "reserved id=" + std::to_string(reserved.GetReservedId()) +
             " index=" + std::to_string(reserved.GetIndex());
    }
    case kNumberToken:
      return "number " + std::to_string(static_cast<const tkNumber&>(token).GetNumber());
    case kPciListToken:
      return "list of " +
             std::to_string(const_cast<tkPciList&>(static_cast<const tkPciList&>(token)).GetCount());
    case kReferrerToken:
      return "ref " + std::to_string(static_cast<const tkReferrer&>(token).GetRuleId());
  }
  return "token type " + std::to_string(token.GetType());
}

}  // namespace

std::string Tracer::Describe(const RuleResult& result) {
  switch (result.eResultType) {
    case eNumber: return "number " + std::to_string(result.ulNumber) + " (" + Hex(result.ulNumber) + ")";
    case eList: {
      std::string text = "list of " + std::to_string(result.usCount) + ":";
      for (unsigned i = 0; i < result.usCount && result.pList != nullptr; ++i) {
        text += " " + Hex(result.pList[i]);
      }
      return text;
    }
    case eNoResult: return "no result (the host filled nothing)";
  }
  return "kind " + std::to_string(result.eResultType);
}

void Tracer::EnterNode(const TreeNode& node, unsigned depth) {
  m_depth = depth;
  m_open.push_back(m_lines.size());
  Add(depth, node.m_token != nullptr ? DescribeToken(*node.m_token) : "node without a token");
}

void Tracer::LeaveNode(const TreeNode&, const RuleResult& result, bool completed,
                       const char* why) {
  Line& line = m_lines[m_open.back()];
  m_open.pop_back();
  if (completed) {
    line.text += "  -> " + Describe(result);
  } else if (!m_failureShown) {
    line.text += "  -> FAILED here: " + std::string(why != nullptr ? why : "unknown");
    m_failureShown = true;
  } else {
    line.text += "  -> failed";
  }
  m_depth = line.depth - 1;
}

void Tracer::EnterTree(unsigned short ruleId) {
  // A referenced tree's line stands level with its root node.
  Add(m_depth == 0 ? 0 : m_depth + 1,
      (m_depth == 0 ? "rule " : "enters rule ") + std::to_string(ruleId));
}

void Tracer::HostAnswered(unsigned short reservedId, unsigned char index,
                          const RuleResult& answer) {
  Add(m_depth + 1, "host answered reserved id=" + std::to_string(reservedId) +
                       " index=" + std::to_string(index) + ": " + Describe(answer));
}

void Tracer::StoredValueApplied(unsigned short ruleId, unsigned int value) {
  Add(m_depth + 1, "stored value " + std::to_string(value) + " of rule " + std::to_string(ruleId) +
                       " replaces the number");
}

std::string Tracer::Text() const {
  std::string text;
  for (const Line& line : m_lines) {
    text += std::string(2 * line.depth, ' ') + line.text + "\n";
  }
  return text;
}

}  // namespace ruletool
