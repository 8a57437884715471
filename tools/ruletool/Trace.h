// Shows how a rule was evaluated: each node with the value it yielded, each
// host call with its answer, each reference entered and each stored value
// applied, and where and why a failed evaluation stopped.
#ifndef RULETOOL_TRACE_H
#define RULETOOL_TRACE_H

#include <string>
#include <vector>

#include "RuleTreeEvaluator.h"

namespace ruletool {

class Tracer : public EvaluationObserver {
 public:
  void EnterNode(const TreeNode& node, unsigned depth) override;
  void LeaveNode(const TreeNode& node, const RuleResult& result, bool completed,
                 const char* why) override;
  void EnterTree(unsigned short ruleId) override;
  void HostAnswered(unsigned short reservedId, unsigned char index,
                    const RuleResult& answer) override;
  void StoredValueApplied(unsigned short ruleId, unsigned int value) override;

  // The trace, one line per event, indented by nesting.
  std::string Text() const;

  // "number 150 (0x96)", "list of 4: 0x8086 ...", or "no result".
  static std::string Describe(const RuleResult& result);

 private:
  struct Line {
    unsigned depth;
    std::string text;
  };
  void Add(unsigned depth, const std::string& text) { m_lines.push_back({depth, text}); }

  std::vector<Line> m_lines;
  std::vector<size_t> m_open;  // lines of the nodes entered and not yet left
  unsigned m_depth = 0;
  bool m_failureShown = false;
};

}  // namespace ruletool

#endif  // RULETOOL_TRACE_H
