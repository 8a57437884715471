/*
 * Collects findings about rule data, and optionally about the map that names its rules, and prints
 * them as JSON. CheckRuleData decodes bytes first, CheckRules takes records already decoded, and
 * both end in Checker::RunOnRules. That pass settles which record of each id counts, then walks
 * the trees, which fills the graph of references between rules. The cycle search and the map's
 * reachability check read that graph, so they must come after the walk. Findings stay in the order
 * in which the checks add them.
 */
#include "check/Check.h"

#include <cstdio>
#include <map>
#include <set>

#include "Operators.h"
#include "model/OperatorNames.h"
#include "model/RuleBinary.h"
#include "model/TextHelpers.h"
#include "semantics/RuleAnalysis.h"

namespace rulekit {

namespace {

std::string OperatorName(const Node& node) {
  // The null test must come first, because a std::string cannot be built from a null pointer; an
  // opcode without a name is shown by its number, as in "op 300".
  const char* name = OpcodeName(node.opcode);
  return name != nullptr ? name : "op " + std::to_string(node.opcode);
}

// Serves a single run: nothing clears the members, so a second run on the same object would mix
// its rules, references and findings with the first.
class Checker {
 public:
  // The findings of the file's bytes: what its records are, and whether they
  // are whole.
  std::vector<Finding> RunOnBytes(const std::string& bytes, const RuleMap* map) {
    const Decoded decoded = Decode(bytes);
    if (bytes.empty()) AddNoRecord();
    if (decoded.damaged) {
      // A tree deeper than the tools follow is no damage to the module.
      const bool toolLimit = decoded.damage.toolLimit;
      // The finding's own offset is where decoding stopped, while the message gives the offset at
      // which the record starts. Records are counted from 0 inside and from 1 in the text.
      Add(toolLimit ? "too-deep-for-ruletool" : "damaged-record",
          static_cast<long>(decoded.damage.offset),
          "record " + std::to_string(decoded.damage.record + 1) + " at offset " +
              Offset(decoded.partial.offset) + " " + decoded.damage.what +
              (toolLimit ? "; the module loads it, but ruletool checks nothing from here on"
                         : "; the module keeps the records before it and reads no further"));
    }
    // The decoded rules are checked even after damage, so a reference to a rule that is not among
    // them is reported as missing as well.
    return RunOnRules(decoded.rules, map);
  }

  // Called by the two entry points and not by RunOnRules, so that bytes whose very first record is
  // damaged are reported as damaged and not also as empty.
  void AddNoRecord() {
    Add("no-record", 0,
        "the file holds no record: the module loads no rule and reports "
        "\"rule data file holds no record\"");
  }

  // The findings of whole records, in file order, and of their map.
  std::vector<Finding> RunOnRules(const std::vector<Rule>& rules, const RuleMap* map) {
    for (const Rule& rule : rules) {
      // When the id is already present, emplace changes nothing and slot still points at the
      // earlier record. The message needs that record's offset, so the slot is overwritten only
      // after the finding is added.
      auto [slot, fresh] = m_effective.emplace(rule.id, &rule);
      if (!fresh) {
        Add("duplicate-id", rule,
            "rule " + std::to_string(rule.id) + " again: this record replaces the one at offset " +
                Offset(slot->second->offset));
        slot->second = &rule;
      }
    }
    // Starts only when m_effective is complete, since a rule may refer to one that comes later in
    // the file. Replaced records are not in it, so their trees get no findings.
    for (const auto& [id, rule] : m_effective) {
      const Rule& record = *rule;  // a lambda cannot take a structured binding in C++17
      ForEachNode(*rule->root, [&](const Node& node) { CheckNode(node, record); });
      CheckStoredValue(*rule);
    }
    FindCycles();
    CheckWork(map);
    if (map != nullptr) CheckMap(*map);
    return m_findings;
  }

 private:
  // For findings tied to no record. An offset of -1 means no place in the rule data and a line of
  // 0 means no map line; FindingsJson writes both as null.
  void Add(const char* kind, long offset, const std::string& message, int line = 0) {
    m_findings.push_back({kind, offset, line, message, nullptr});
  }
  // A finding about a record, at the record's offset, or at the offset of
  // its node `at`.
  void Add(const char* kind, const Rule& rule, const std::string& message, int line = 0,
           const Node* at = nullptr) {
    const size_t offset = at != nullptr ? at->offset : rule.offset;
    m_findings.push_back({kind, static_cast<long>(offset), line, message, &rule});
  }

  void CheckNode(const Node& node, const Rule& rule) {
    if (node.kind == TokenKind::kOperator) CheckOperator(node, rule);
    if (node.kind == TokenKind::kRef) {
      // Recorded even when the target has no tree; FindCycles skips such targets itself.
      m_references[rule.id].insert(node.id);
      if (m_effective.count(node.id) == 0) {
        Add("missing-reference", rule,
            "ref " + std::to_string(node.id) + " in rule " + std::to_string(rule.id) + ": rule " +
                std::to_string(node.id) + " has no tree",
            0, &node);
      }
    }
    // A list of 6 values leaves 6 % 4 = 2, so its last two are reported. An empty list passes.
    if (node.kind == TokenKind::kList && node.values.size() % 4 != 0) {
      Add("partial-pci-group", rule,
          "list of " + std::to_string(node.values.size()) +
              " values is not a multiple of four: the last " +
              std::to_string(node.values.size() % 4) + " never match",
          0, &node);
    }
  }

  void CheckOperator(const Node& node, const Rule& rule) {
    const std::string name = OperatorName(node);
    const ChildrenEvaluated children = ChildrenOf(node.opcode, node.mode);
    // An operator that evaluates no left child is reported for its mode alone; the next test asks
    // for children.left again so that an absent left child is not reported on top.
    if (!children.left) {
      Add("unknown-mode", rule,
          name + " has operand mode " + std::to_string(node.mode) + ": it evaluates no operand", 0,
          &node);
    }
    if (children.left && !node.left) {
      Add("missing-child", rule, name + " lacks the left child that it evaluates", 0, &node);
    }
    if ((children.rightFirst || children.rightAfter) && !node.right) {
      Add("missing-child", rule,
          name + " lacks the right child that it evaluates" +
              (IsLazy(node.opcode) ? " when the left value does not decide" : ""),
          0, &node);
    }
    if (OperatorOf(node.opcode).answer == Answer::kKept) {
      Add("opcode-writes-nothing", rule,
          "opcode " + std::to_string(node.opcode) + " writes nothing: the record keeps its number",
          0, &node);
    }
  }

  // A rule's result is its root's list when the root is a list, or a
  // reference, without stored values on the way, to a rule whose result is.
  bool YieldsList(const Rule& start) const {
    std::set<uint16_t> seen;
    // The insert into seen ends the loop on circular references: with 5 -> 7 -> 5 the second visit
    // to 5 fails to insert and the answer is false. The start rule's own stored value is left to
    // the caller.
    for (const Rule* rule = &start; seen.insert(rule->id).second;) {
      if (rule->root->kind == TokenKind::kList) return true;
      if (rule->root->kind != TokenKind::kRef) return false;
      auto target = m_effective.find(rule->root->id);
      if (target == m_effective.end() || target->second->value != 0) return false;
      rule = target->second;
    }
    return false;
  }

  void CheckStoredValue(const Rule& rule) {
    // A stored value of 0 gives no finding, whatever the flag says.
    if (rule.valueFlag != 0 && rule.value != 0 && YieldsList(rule)) {
      Add("stored-value-hides-list", rule,
          "rule " + std::to_string(rule.id) + " stores " + std::to_string(rule.value) +
              ", which replaces the list that its tree yields");
    }
  }

  // Depth-first over the references, with a stack of its own: a chain of
  // references may be as long as there are rule ids.
  void FindCycles() {
    std::map<uint16_t, int> state;  // 1: on the path, 2: done
    for (const auto& [start, rule] : m_effective) {
      if (state[start] != 0) continue;
      struct Step {
        uint16_t id;
        std::set<uint16_t>::const_iterator next;
      };
      // The indexing adds an empty set for a rule without references. Inserting into a std::map
      // leaves the other sets in place, so iterators held by earlier steps stay valid.
      std::vector<Step> path = {{start, m_references[start].cbegin()}};
      state[start] = 1;
      while (!path.empty()) {
        Step& step = path.back();
        if (step.next == m_references[step.id].cend()) {
          state[step.id] = 2;
          path.pop_back();
          continue;
        }
        // Copies the target and advances the iterator before anything is pushed: push_back may
        // move the steps and leave the step reference dangling, and the search must resume at the
        // following reference.
        const uint16_t target = *step.next++;
        if (m_effective.count(target) == 0 || state[target] == 2) continue;
        if (state[target] == 1) {
          ReportCycle(path, target);
          continue;
        }
        state[target] = 1;
        path.push_back({target, m_references[target].cbegin()});
      }
    }
  }

  template <typename Path>
  void ReportCycle(const Path& path, uint16_t target) {
    std::string cycle;
    bool inCycle = false;
    for (const auto& step : path) {
      inCycle = inCycle || step.id == target;
      if (inCycle) cycle += std::to_string(step.id) + " -> ";
    }
    Add("reference-cycle", *m_effective[target],
        "reference cycle: " + cycle + std::to_string(target) + " never finishes");
  }

  // Each rule that a name evaluates (each rule, without a map) whose worst
  // case exceeds the module's work budget.
  void CheckWork(const RuleMap* map) {
    const std::map<uint16_t, uint64_t> steps = WorstCaseSteps(m_effective);
    // Expects an id that is in m_effective, because the finding dereferences its record.
    auto check = [&](uint16_t id, const std::string& who, int line) {
      const uint64_t worst = steps.at(id);
      // A worst case equal to the budget is still within it.
      if (worst <= kWorkBudget) return;
      const std::string how = worst == kUnbounded
                                  ? " may take steps without end (a cycle of references, or more "
                                    "than a 64-bit count holds)"
                                  : " may take up to " + std::to_string(worst) + " steps";
      Add("over-budget", *m_effective[id],
          who + how + ", beyond the module's work budget of " + std::to_string(kWorkBudget) +
              " steps: the module stops it there and answers false",
          line);
    };
    if (map == nullptr) {
      for (const auto& [id, rule] : m_effective) check(id, "rule " + std::to_string(id), 0);
      return;
    }
    for (const MapEntry& entry : DistinctNames(*map)) {
      // A name whose rule has no tree has no work to measure; CheckMap reports it.
      if (m_effective.count(entry.id) != 0) {
        check(entry.id, entry.name + " (rule " + std::to_string(entry.id) + ")", entry.line);
      }
    }
  }

  void CheckMap(const RuleMap& map) {
    for (const MapProblem& problem : map.problems) {
      Add(problem.kind, -1, "map line " + std::to_string(problem.line) + " " + problem.what,
          problem.line);
    }
    std::map<std::string, int> firstLine;
    std::set<uint16_t> reached;
    for (const MapEntry& entry : map.entries) {
      // Keeps the line of the first entry, which every later repeat of the name then cites.
      auto [first, fresh] = firstLine.emplace(entry.name, entry.line);
      if (!fresh) {
        Add("repeated-name", -1,
            entry.name + " is named again; the entry of line " + std::to_string(first->second) +
                " wins",
            entry.line);
        continue;
      }
      if (m_effective.count(entry.id) == 0) {
        Add("name-without-tree", -1,
            entry.name + " names rule " + std::to_string(entry.id) + ", which has no tree",
            entry.line);
      }
      Reach(entry.id, &reached);
    }
    for (const auto& [id, rule] : m_effective) {
      if (reached.count(id) == 0) {
        Add("unreached-tree", *rule,
            "rule " + std::to_string(id) + " is reached by no name, directly or by reference");
      }
    }
  }

  // Adds the rule and everything it refers to, directly or through others. The set is shared by
  // all names, so a rule already in it is not expanded again, which also ends the walk on cycles.
  // A list of pending ids replaces recursion, so long chains use no call stack.
  void Reach(uint16_t id, std::set<uint16_t>* reached) {
    std::vector<uint16_t> pending = {id};
    while (!pending.empty()) {
      const uint16_t next = pending.back();
      pending.pop_back();
      if (!reached->insert(next).second) continue;
      for (uint16_t target : m_references[next]) pending.push_back(target);
    }
  }

  // Points into the vector given to RunOnRules, which must stay unchanged during the run.
  RuleSet m_effective;  // the rules left in place: a later record of an id wins
  std::map<uint16_t, std::set<uint16_t>> m_references;  // rule -> the rules it refers to
  std::vector<Finding> m_findings;
};

}  // namespace

std::vector<Finding> CheckRuleData(const std::string& bytes, const RuleMap* map) {
  return Checker().RunOnBytes(bytes, map);
}

// The findings point to records in the caller's vector, so it must outlive any use of those
// pointers.
std::vector<Finding> CheckRules(const std::vector<Rule>& rules, const RuleMap* map) {
  Checker checker;
  if (rules.empty()) checker.AddNoRecord();
  return checker.RunOnRules(rules, map);
}

std::string FindingsJson(const std::vector<Finding>& findings) {
  std::string out =
      std::string("{\"clean\": ") + (findings.empty() ? "true" : "false") + ", \"findings\": [";
  for (size_t i = 0; i < findings.size(); ++i) {
    const Finding& f = findings[i];
    // The separator goes before each item, so no comma trails the last one; with no findings the
    // array is written as [].
    out += i == 0 ? "\n  " : ",\n  ";
    // An offset of 0 is a real place and is printed; only negative ones become null.
    out += "{\"kind\": " + JsonString(f.kind) +
           ", \"offset\": " + (f.offset < 0 ? "null" : std::to_string(f.offset)) +
           ", \"line\": " + (f.line == 0 ? "null" : std::to_string(f.line)) +
           ", \"message\": " + JsonString(f.message) + "}";
  }
  return out + (findings.empty() ? "]}\n" : "\n]}\n");
}

// The kinds are matched by text alone, so one newly passed to Add needs an entry here too. The
// last three are not named in Checker: CheckMap passes on a map problem's kind as it comes.
const std::vector<WarningInfo>& FindingKinds() {
  static const std::vector<WarningInfo> kinds = {
      {"no-record", "the rule data file holds no record"},
      {"damaged-record", "a record that the module reads no further than"},
      {"too-deep-for-ruletool", "a tree deeper than ruletool follows"},
      {"duplicate-id", "a record whose id an earlier one has: it replaces that one"},
      {"missing-reference", "a reference to a rule without a tree"},
      {"partial-pci-group", "a PCI list that is no whole number of groups of four"},
      {"unknown-mode", "an operand mode above 3, which evaluates no operand"},
      {"missing-child", "an operator without a child that it evaluates"},
      {"opcode-writes-nothing", "an opcode that writes nothing"},
      {"stored-value-hides-list", "a stored value that replaces the list of its rule's tree"},
      {"reference-cycle", "references that come back to where they began"},
      {"over-budget", "a rule that may pass the module's work budget"},
      {"repeated-name", "a name given again in the map: its first entry wins"},
      {"name-without-tree", "a name of a rule that has no tree"},
      {"unreached-tree", "a tree that no name reaches, directly or by reference"},
      {"no-entry", "map text that holds no entry"},
      {"overlong-name", "a name over 255 bytes, which the module drops"},
      {"end-of-file-byte", "a 0x1A byte in the map, where Windows stops reading it"},
  };
  return kinds;
}

}  // namespace rulekit
