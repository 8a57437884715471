// Why a rule answered as it did: the part of its evaluation that decided the
// answer, written as source with values and positions and cut to the nodes
// that decided it. A lazy operator is explained by the side that gave its
// answer, a reference by its rule, any other operator by the host's values
// and the rules that it used.
#ifndef RULEKIT_WHY_H
#define RULEKIT_WHY_H

#include <map>
#include <string>

#include "ORVRuleReader.h"
#include "eval/PlainEvaluator.h"
#include "language/RuleLanguage.h"
#include "semantics/RuleAnalysis.h"

namespace rulekit {

// Watches a plain evaluation for the values of its nodes, then explains.
class WhyObserver final : public PlainObserver {
 public:
  // `path`: the source's name in positions; `compiled`: its names.
  WhyObserver(const RuleSet& rules, const CompiledRules& compiled, std::string path);

  void EnterNode(const Node&, unsigned) override {}
  void LeaveNode(const Node& node, const RuleResult& result, bool completed) override;
  void EnterTree(uint16_t) override {}
  void HostAnswered(uint16_t, uint8_t, const RuleResult&) override {}
  void StoredValueApplied(uint16_t ruleId, uint32_t value) override { m_stored[ruleId] = value; }

  // The explanation of rule `id`'s answer, after the evaluation:
  // "JumboFrameSize = SupportsJumboFrames && 9014 -> 0, because ...".
  std::string Explain(uint16_t id) const;

 private:
  struct Seen {
    RuleResult result;
    bool completed;
  };
  std::string ExplainRule(uint16_t id, unsigned depth) const;
  std::string ExplainNode(const Node& node, unsigned depth) const;
  std::string Reason(const Node& node, unsigned depth) const;
  std::string Because(const Node& node, unsigned depth) const;
  std::string Expression(const Node& node) const;
  std::string Value(const Node& node) const;
  std::string BothForms(const Node& node, const std::string& value) const;
  std::string Position(const Node& node) const;
  std::string RuleName(uint16_t id) const;
  std::string ReservedName(const Node& node) const;

  const RuleSet& m_rules;
  const CompiledRules& m_compiled;
  std::string m_path;
  std::map<const Node*, Seen> m_values;
  std::map<uint16_t, uint32_t> m_stored;
  std::map<uint16_t, std::string> m_ruleNames;
  mutable ConditionFinder m_conditions;
};

}  // namespace rulekit

#endif  // RULEKIT_WHY_H
