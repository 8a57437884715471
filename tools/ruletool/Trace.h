// Shows how a rule was evaluated: each node with the value it yielded, each
// host call with its answer, each reference entered and each stored value
// applied, and where and why a failed evaluation stopped. The account comes
// from the plain evaluator over the record model, which evaluates as the
// module does.
#ifndef RULETOOL_TRACE_H
#define RULETOOL_TRACE_H

#include <cstddef>
#include <string>
#include <vector>

#include "PlainEvaluator.h"

namespace ruletool {

class Tracer : public PlainObserver {
 public:
  // The most lines that a trace holds; an evaluation that goes on beyond
  // them (a cycle of references, a tree of exponential work) is cut there.
  static constexpr size_t kMaxLines = 1000;

  void EnterNode(const Node& node, unsigned depth) override;
  void LeaveNode(const Node& node, const RuleResult& result, bool completed) override;
  void EnterTree(uint16_t ruleId) override;
  void HostAnswered(uint16_t reservedId, uint8_t index, const RuleResult& answer) override;
  void StoredValueApplied(uint16_t ruleId, uint32_t value) override;

  // The trace, one line per event, indented by nesting; `why` names the
  // failure at the first node that failed.
  std::string Text(const char* why) const;

  // "number 150 (0x96)", "list of 4: 0x8086 ...", or "no result".
  static std::string Describe(const RuleResult& result);

 private:
  struct Line {
    unsigned depth;
    std::string text;
    bool failedHere = false;
  };
  void Add(unsigned depth, const std::string& text);

  std::vector<Line> m_lines;
  std::vector<size_t> m_open;  // lines of the nodes entered and not yet left (SIZE_MAX: cut)
  unsigned m_depth = 0;
  bool m_failureShown = false;
  bool m_cut = false;
};

}  // namespace ruletool

#endif  // RULETOOL_TRACE_H
