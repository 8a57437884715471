// Coverage of a rule set by its tests, counted by nodes and branches, not by
// lines: each node evaluated; both outcomes of every comparison and
// condition; each lazy operator's right child run and skipped; every group
// of a PCI list that matched. Gathered by watching the plain evaluations of
// the cases.
#ifndef RULEKIT_COVERAGE_H
#define RULEKIT_COVERAGE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "eval/PlainEvaluator.h"
#include "language/RuleLanguage.h"
#include "ruletest/TestFile.h"

namespace rulekit {

class Coverage final : public PlainObserver {
 public:
  // The rules whose nodes are counted: those that the source's names reach.
  Coverage(const RuleSet& rules, const CompiledRules& compiled);

  void EnterNode(const Node& node, unsigned depth) override;
  void LeaveNode(const Node& node, const RuleResult& result, bool completed) override;
  void EnterTree(uint16_t) override {}
  void HostAnswered(uint16_t, uint8_t, const RuleResult&) override {}
  void StoredValueApplied(uint16_t, uint32_t) override {}

  // One branch of a node: its name ("yes", "no", "right run", "right
  // skipped", "group 2") and whether a case took it.
  struct Branch {
    std::string name;
    bool taken = false;
  };
  struct NodeCount {
    const Node* node;
    uint64_t hits = 0;
    std::vector<Branch> branches;
  };
  struct RuleCount {
    uint16_t id;
    std::string name;
    int line = 0;                  // of its statement
    std::vector<NodeCount> nodes;  // in file order, the root first
  };
  const std::vector<RuleCount>& Rules() const { return m_rules; }

  // Nodes evaluated and branches taken, of all.
  struct Totals {
    size_t nodes = 0;
    size_t nodesHit = 0;
    size_t branches = 0;
    size_t branchesTaken = 0;
    double Percent() const;
  };
  static Totals Count(const RuleCount& rule);
  Totals Total() const;

  // The report of --coverage: each rule's counts, then the positions never
  // reached and the branches never taken, and the rules no case evaluates.
  std::string Text(const std::string& sourcePath) const;
  // An lcov tracefile over the source: a function record for each rule
  // (called as often as its root was evaluated), a line record for each
  // line that holds nodes, a branch record for each branch.
  std::string Lcov(const std::string& sourcePath) const;

 private:
  NodeCount* Find(const Node& node);

  SourceNames m_names;  // for the report
  std::vector<RuleCount> m_rules;
  std::map<const Node*, std::pair<size_t, size_t>> m_where;  // node -> (rule, node) indexes
  std::map<const Node*, RuleResult> m_last;                  // the last value of each node
};

// The values of the declared domains that no case of `file` gives, one
// line for each reserved value that has some: a set's members, a range's
// ends, a list domain's groups that no identity given falls in, and
// "unanswered" where the host may leave it so. The cases' values are the
// file's base adapter with each case's own over it; a value that no case
// gives at all is listed whole.
std::vector<std::string> DomainValuesNotGiven(const TestFile& file, const CompiledRules& compiled);

}  // namespace rulekit

#endif  // RULEKIT_COVERAGE_H
