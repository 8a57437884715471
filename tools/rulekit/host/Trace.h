// Shows how a rule was evaluated: each node with the value it yielded, each
// host call with its answer, each reference entered and each stored value
// applied, and where and why a failed evaluation stopped. The account comes
// from the plain evaluator over the record model, which evaluates as the
// module does.
#ifndef RULEKIT_HOST_TRACE_H
#define RULEKIT_HOST_TRACE_H

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "eval/PlainEvaluator.h"
#include "language/RuleLanguage.h"
#include "model/RuleDot.h"

namespace rulekit {

class Tracer : public PlainObserver {
 public:
  Tracer() = default;
  // A trace that names the rules and reserved values as `names` does, and
  // gives each node written in the source at `sourcePath` its place there.
  explicit Tracer(const SourceNames& names, std::string sourcePath = "")
      : m_names(names), m_sourcePath(std::move(sourcePath)) {}

  // The most lines that a trace holds; an evaluation that goes on beyond
  // them (a tree of exponential work) is cut there.
  static constexpr size_t kMaxLines = 1000;
  // A rule entered this many times within its own evaluation is a cycle: the
  // trace shows the chain once and stops.
  static constexpr size_t kCycleEntries = 3;
  // Lines deeper than this are not indented further; they say their depth.
  static constexpr unsigned kMaxIndent = 30;

  void EnterNode(const Node& node, unsigned depth) override;
  void LeaveNode(const Node& node, const RuleResult& result, bool completed) override;
  void EnterTree(uint16_t ruleId) override;
  void HostAnswered(uint16_t reservedId, uint8_t index, const RuleResult& answer) override;
  void StoredValueApplied(uint16_t ruleId, uint32_t value) override;

  // The trace, one line per event, indented by nesting; `why` names the
  // failure at the first node that failed, and, after a cycle, why the
  // evaluation gave up.
  std::string Text(const char* why) const;

  // What the evaluation made of each node it reached, for a picture: the
  // value of its last evaluation, "failed" where the evaluation stopped, and
  // how often it was evaluated when more than once.
  NodeValues Values() const;
  // The rules whose trees the evaluation entered, in the order first entered.
  const std::vector<uint16_t>& RulesEntered() const { return m_rulesEntered; }

  // "number 150 (0x96)", "list of 4: 0x1B4 ...", or "no result".
  static std::string Describe(const RuleResult& result);

 private:
  struct Line {
    Line(unsigned lineDepth, std::string lineText) : depth(lineDepth), text(std::move(lineText)) {}
    unsigned depth;
    std::string text;
    bool failedHere = false;
    std::string place;  // "FILE:LINE:COL" of a node that a source writes, or ""
  };
  void Add(unsigned depth, const std::string& text);
  std::string NodeText(const Node& node) const;
  std::string RuleText(uint16_t ruleId) const;  // "20" or "20 (SupportsJumboFrames)"

  // Stops the account at a cycle through `ruleId`.
  void ShowCycle(uint16_t ruleId);

  struct Entered {
    uint16_t ruleId;
    unsigned rootDepth;  // the nesting level of the tree's root node
  };

  SourceNames m_names;
  std::string m_sourcePath;
  std::vector<Line> m_lines;
  std::vector<size_t> m_open;  // lines of the nodes entered and not yet left (SIZE_MAX: cut)
  std::vector<unsigned> m_openDepths;  // their nesting levels
  std::vector<Entered> m_entered;      // the trees under evaluation, outermost first
  // A node's last evaluation, described only when a picture asks for it.
  struct Evaluated {
    RuleResult result = {};
    bool completed = false;
    size_t times = 0;
  };
  std::map<const Node*, Evaluated> m_values;
  std::vector<uint16_t> m_rulesEntered;
  unsigned m_depth = 0;
  unsigned m_deepest = 0;
  bool m_cycle = false;
  bool m_failureShown = false;
  bool m_cut = false;
};

}  // namespace rulekit

#endif  // RULEKIT_HOST_TRACE_H
