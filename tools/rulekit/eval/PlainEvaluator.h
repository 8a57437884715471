// A plain evaluator over the record model: recursive and written for
// clarity, kept as the oracle that the module's compiled evaluation must
// agree with. It gives the same answers, calls the host in the same order
// with the same arguments, makes the same reports, fails in the same places
// and counts the same work budget.
#ifndef RULEKIT_PLAIN_EVALUATOR_H
#define RULEKIT_PLAIN_EVALUATOR_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "ORVRuleReader.h"
#include "model/RuleModel.h"

namespace rulekit {

enum class PlainFailure {
  kNone,
  kNoTree,        // a rule without a tree, asked for or referred to
  kMissingChild,  // an operator without a child that it evaluates
  kNoCallback,    // a reserved value without a callback
  kWorkBudget,    // more steps than the budget
  kTooDeep,       // deeper than this evaluator recurses: no answer to compare
  kUnknown,       // a decision on a number made from a list's address: no answer to compare
};
const char* Describe(PlainFailure failure);

// The first whole group of four values of `list` (of `count`) that agrees
// with the first four of `probe` position by position, 0xFFFF on either side
// agreeing with anything, as the PCI match compares them: its index from 0,
// or -1 for none. *groups: how many groups were compared.
int MatchingGroup(const uint16_t* probe, const uint16_t* list, size_t count, uint32_t* groups);

// Watches a plain evaluation, for the trace.
class PlainObserver {
 public:
  // A node is entered at nesting level `depth` (the named rule's root is 1).
  virtual void EnterNode(const Node& node, unsigned depth) = 0;
  // The node is left: `completed` false when the evaluation failed there or below.
  virtual void LeaveNode(const Node& node, const RuleResult& result, bool completed) = 0;
  // The tree of `ruleId` is evaluated (the named rule, or a reference).
  virtual void EnterTree(uint16_t ruleId) = 0;
  virtual void HostAnswered(uint16_t reservedId, uint8_t index, const RuleResult& answer) = 0;
  virtual void StoredValueApplied(uint16_t ruleId, uint32_t value) = 0;

 protected:
  ~PlainObserver() = default;
};

class PlainEvaluator {
 public:
  // The deepest nesting of nodes and references that this evaluator follows.
  static constexpr unsigned kMaxDepth = kMaxNesting;

  PlainEvaluator(const RuleSet& rules, GetReservedValueProc callback, uint32_t budget,
                 PlainObserver* observer = nullptr);

  // Counts the host's lists as addresses too: a number made from one is no
  // answer that an adapter file could reproduce (the diff's model).
  void TreatHostListsAsAddresses() { m_hostListsAreAddresses = true; }

  // Evaluates rule `ruleId` into `result` as the module does; false when the
  // evaluation cannot complete (Failure says why).
  bool Evaluate(uint16_t ruleId, void* context, RuleResult& result);

  PlainFailure Failure() const { return m_failure; }
  // The conditions that the evaluation reported, in order.
  const std::vector<std::string>& Reports() const { return m_reports; }
  // True when the answer's number was made from a list's address, which
  // differs between this evaluator's lists and the module's.
  bool NumberIsAnAddress() const { return m_numberIsAnAddress; }
  uint32_t StepsTaken() const { return m_budget - m_budgetLeft; }

 private:
  // Each evaluation step says, in `address`, whether the record's number was
  // made from the address of a list of the rule data.
  // `reference`: the reference that the tree is evaluated for, which takes
  // its entry's charge with its own; null for the named rule.
  bool EvaluateTree(uint16_t ruleId, const Node* reference, void* context, RuleResult& result,
                    bool& address, unsigned depth);
  bool EvaluateNode(const Node* node, void* context, RuleResult& result, bool& address,
                    unsigned depth);
  bool EvaluateToken(const Node& node, void* context, RuleResult& result, bool& address,
                     unsigned depth);
  bool EvaluateReserved(const Node& node, void* context, RuleResult& result, bool& address);
  bool EvaluateOperator(const Node& node, void* context, RuleResult& result, bool& address,
                        unsigned depth);
  bool Charge(uint64_t steps);
  // Works out the charges of a rule's tree, once: the steps taken ahead as
  // it is entered, after each of its references and at each start of a
  // lazy operator's right child.
  uint64_t EntryCharge(const Rule& rule);
  bool Fail(PlainFailure failure);
  void Report(const char* condition) { m_reports.emplace_back(condition); }

  const RuleSet& m_rules;
  GetReservedValueProc m_callback;
  uint32_t m_budget;
  uint32_t m_budgetLeft = 0;
  PlainObserver* m_observer;
  PlainFailure m_failure = PlainFailure::kNone;
  std::unordered_map<const Rule*, uint64_t> m_entryCharges;
  std::unordered_map<const Node*, uint64_t> m_charges;  // a reference's, a lazy operator's unit's
  std::vector<std::string> m_reports;
  bool m_numberIsAnAddress = false;
  bool m_hostListsAreAddresses = false;
};

}  // namespace rulekit

#endif  // RULEKIT_PLAIN_EVALUATOR_H
