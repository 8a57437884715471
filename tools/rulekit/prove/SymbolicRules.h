// The module's evaluation as a formula: what EvaluateRule answers for a rule,
// over every answer the host may give, in fixed-width bit-vectors for an SMT
// solver (Z3). It follows the plain evaluator step by step: the operand
// records cleared to the number 0, the modes, the lazy operators and the
// right child that modes 0 and 3 evaluate twice, unsigned 32-bit wrap-around
// arithmetic, division by zero answering 0, eq and ne keeping the record's
// number beside a non-number, the PCI match with wildcards on both sides,
// stored values, references, and failures.
//
// The host is a function of (reserved id, index): the module's callback is
// given no tag, and within one evaluation each value is answered the same
// way each time it is asked for. Each answer is a number, or a list of at
// most `maxList` values; every value that is asked for is filled.
#ifndef RULEKIT_PROVE_SYMBOLIC_RULES_H
#define RULEKIT_PROVE_SYMBOLIC_RULES_H

#include <z3++.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model/RuleModel.h"

namespace rulekit {

// What the host answers for one (id, index): the kind, the number (for a
// list, the low bits of the host's address, which nothing may depend on),
// and the list's length and values.
struct HostAnswer {
  z3::expr isList;
  z3::expr number;               // 32 bits
  z3::expr length;               // 16 bits, at most the largest list
  std::vector<z3::expr> values;  // 16 bits each
};

// The host's answers as the solver's unknowns, one set for each (id, index)
// that a rule reads, shared by every evaluation that uses the same host.
class SymbolicHost {
 public:
  SymbolicHost(z3::context& z3, unsigned maxList) : m_z3(z3), m_maxList(maxList) {}

  const HostAnswer& Answer(uint16_t id, uint8_t index);

  // Takes `other`'s answers but for `key`, which gets unknowns of its own,
  // named with `suffix`: the same host but for one value.
  void CopyExcept(const SymbolicHost& other, std::pair<uint16_t, uint8_t> key,
                  const std::string& suffix);
  unsigned MaxList() const { return m_maxList; }

  // What the host gives for `keys` once the solver's model is known: each
  // value as an adapter file writes it ("ID:INDEX=NUMBER",
  // "ID:INDEX=list:V,V,...").
  std::vector<std::string> AdapterLines(const z3::model& model,
                                        const std::set<std::pair<uint16_t, uint8_t>>& keys) const;

 private:
  z3::context& m_z3;
  unsigned m_maxList;
  std::string m_suffix;  // of the unknowns' names
  std::map<std::pair<uint16_t, uint8_t>, HostAnswer> m_answers;
};

// An operand record, or the rule's answer: the kind, the number, the list
// (its length and values; meaningful for a list only), and whether the
// number was made from the address of a list of the rule data, which the
// module's and another installation's addresses would make different.
struct SymbolicRecord {
  z3::expr isList;
  z3::expr number;
  z3::expr length;
  std::vector<z3::expr> values;
  z3::expr address;
};

// What EvaluateRule does: whether it completes (`ok`), what the record then
// holds, and whether the answer may depend on where a list lives (`unknown`:
// no installation-independent answer exists).
struct SymbolicOutcome {
  z3::expr ok;
  SymbolicRecord record;
  z3::expr unknown;
};

class SymbolicRules {
 public:
  SymbolicRules(z3::context& z3, const RuleSet& rules, SymbolicHost& host);

  // The outcome of evaluating rule `id` with ruletool's record (the number
  // 0) as the host's record.
  SymbolicOutcome Evaluate(uint16_t id);

 private:
  struct Evaluated {
    SymbolicRecord record;
    z3::expr fails;
    z3::expr unknown;
  };

  SymbolicRecord Cleared() const;
  SymbolicRecord Number(const z3::expr& number, const z3::expr& address) const;
  Evaluated Tree(uint16_t id, const SymbolicRecord& in, unsigned depth);
  Evaluated Node(const rulekit::Node* node, const SymbolicRecord& in, unsigned depth);
  Evaluated Operator(const rulekit::Node& node, const SymbolicRecord& in, unsigned depth);
  z3::expr Match(const SymbolicRecord& probe, const SymbolicRecord& list) const;
  // `when` ? a : b, field by field; lists padded to the longer.
  SymbolicRecord Choose(const z3::expr& when, const SymbolicRecord& a,
                        const SymbolicRecord& b) const;

  z3::context& m_z3;
  const RuleSet& m_rules;
  SymbolicHost& m_host;
  // A reference's evaluation by (rule, the record's number and address as
  // the solver's terms): a rule referred to many times is built once.
  std::map<std::tuple<uint16_t, unsigned, unsigned>, Evaluated> m_trees;
};

// Whether two outcomes differ as a host sees them: one completes and the
// other does not, or both complete with another kind, number or list.
z3::expr OutcomesDiffer(const SymbolicOutcome& a, const SymbolicOutcome& b);

}  // namespace rulekit

#endif  // RULEKIT_PROVE_SYMBOLIC_RULES_H
