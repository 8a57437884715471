/*
 * Counts which nodes and branches of a rule set its tests reach, and writes the counts as a text
 * report or an lcov tracefile. The constructor walks each rule's tree and lays out the counters;
 * EnterNode and LeaveNode fill them in during evaluation, and the reports only read them. Branches
 * are marked by position, so the constructor's order must agree with the indexes in LeaveNode.
 * Counters are found by node address, so the rule set must stay in place while the object is used.
 * DomainValuesNotGiven stands apart: it compares declared domains with the values that a test
 * file's cases give.
 */
#include "ruletest/Coverage.h"

#include <cstdio>
#include <set>

#include "Operators.h"
#include "language/ExpressionText.h"
#include "model/OperatorNames.h"
#include "model/TextHelpers.h"

namespace rulekit {

namespace {

bool IsCondition(const Node& node) {
  return node.kind == TokenKind::kOperator && OperatorOf(node.opcode).answer == Answer::kCondition;
}

// A PCI match against a list written in the source: one branch per group.
bool MatchesWrittenList(const Node& node) {
  // A right operand of another kind, such as a reference, gets no group branches, because its
  // groups do not stand in this node's source.
  return node.kind == TokenKind::kOperator && node.opcode == kOpPciMatch && node.right &&
         node.right->kind == TokenKind::kList;
}

// "26:63 '>='": where a node stands and what it is, named and written as
// the source gives it.
std::string Describe(const Node& node, const SourceNames& names) {
  std::string what;
  switch (node.kind) {
    case TokenKind::kOperator: {
      const OperatorInfo op = OperatorOf(node.opcode);
      // Falls back from the symbol to the name, and then to a fixed word, since either pointer may
      // be null.
      what = op.symbol != nullptr ? op.symbol : (op.name != nullptr ? op.name : "operator");
      break;
    }
    case TokenKind::kNumber:
      what = "number " + WrittenNumber(node);
      break;
    case TokenKind::kList:
      what = "list";
      break;
    case TokenKind::kReserved:
      what = ReservedText(node.id, node.index, names);
      break;
    case TokenKind::kRef:
      what = names.rules.count(node.id) != 0 ? names.rules.at(node.id)
                                             : "reference to rule " + std::to_string(node.id);
      break;
  }
  return std::to_string(node.line) + ":" + std::to_string(node.column) + " '" + what + "'";
}

// Gives "3/4 (75.0%)" for 3 of 4. An empty whole reads as 100%, so a rule without branches does
// not look uncovered, and nothing is divided by zero.
std::string Fraction(size_t part, size_t whole) {
  char text[64];
  std::snprintf(
      text, sizeof text, "%zu/%zu (%.1f%%)", part, whole,
      whole == 0 ? 100.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

}  // namespace

Coverage::Coverage(const RuleSet& rules, const CompiledRules& compiled)
    : m_names(SourceNamesOf(compiled)) {
  const std::map<uint16_t, std::string>& names = m_names.rules;
  for (const auto& [id, rule] : rules) {
    RuleCount count;
    count.id = id;
    const auto name = names.find(id);
    count.name = name != names.end() ? name->second : "rule " + std::to_string(id);
    count.line = rule->line;
    ForEachNode(*rule->root, [&](const Node& node) {
      NodeCount counted{&node, 0, {}};
      if (IsCondition(node)) counted.branches = {{"yes", false}, {"no", false}};
      if (node.kind == TokenKind::kOperator && IsLazy(node.opcode)) {
        // For a lazy operator this replaces the whole list, so index 0 is the right child run and
        // index 1 is the right child skipped.
        counted.branches = {{"right run", false}, {"right skipped", false}};
      }
      if (MatchesWrittenList(node)) {
        // Four values make a group: a list of 8 adds "group 1 matched" and "group 2 matched". The
        // names count from 1, though the indexes count from 0.
        for (size_t group = 1; group <= node.right->values.size() / 4; ++group) {
          counted.branches.push_back({"group " + std::to_string(group) + " matched", false});
        }
      }
      // Both indexes are taken before the push that makes them true: the sizes now are the places
      // that this node and its rule are about to get. Indexes are kept rather than pointers
      // because both vectors still grow and the rule's count is moved.
      m_where[&node] = {m_rules.size(), count.nodes.size()};
      count.nodes.push_back(counted);
    });
    m_rules.push_back(std::move(count));
  }
}

// Null for a node that the constructor did not see. The pointer stays good because neither vector
// grows after construction.
Coverage::NodeCount* Coverage::Find(const Node& node) {
  const auto found = m_where.find(&node);
  if (found == m_where.end()) return nullptr;
  return &m_rules[found->second.first].nodes[found->second.second];
}

void Coverage::EnterNode(const Node& node, unsigned) {
  NodeCount* counted = Find(node);
  // Counted on entry, so a node whose evaluation then fails is still reached.
  if (counted != nullptr) ++counted->hits;
}

void Coverage::LeaveNode(const Node& node, const RuleResult& result, bool completed) {
  // Kept even for a node that is not counted or did not complete, because an operator reads its
  // left operand's value from here. This relies on the operand being left before its operator.
  m_last[&node] = result;
  NodeCount* counted = Find(node);
  if (counted == nullptr || !completed) return;
  if (IsCondition(node)) counted->branches[result.ulNumber != 0 ? 0 : 1].taken = true;
  if (node.kind == TokenKind::kOperator && IsLazy(node.opcode) && node.left) {
    const auto left = m_last.find(node.left.get());
    // Whether the right child ran is inferred from the left value, not observed: a left number
    // equal to the operator's deciding value marks "right skipped", another number marks "right
    // run".
    const bool decided =
        left != m_last.end() && left->second.ulNumber == DecidingValue(node.opcode);
    counted->branches[decided ? 1 : 0].taken = true;
  }
  if (MatchesWrittenList(node) && result.ulNumber == 1 && node.left) {
    // The first group that agrees with the probe is the one that matched.
    const auto probe = m_last.find(node.left.get());
    // A probe that is no list, or has fewer than four values, holds no full identity to compare,
    // so no group is credited.
    if (probe == m_last.end() || probe->second.eResultType != eList || probe->second.usCount < 4)
      return;
    uint32_t compared = 0;
    const std::vector<uint16_t>& list = node.right->values;
    // The result only says that something matched, so the search is repeated to learn which group
    // did. Index 1, the second group, marks branches[3].
    const int group = MatchingGroup(probe->second.pList, list.data(), list.size(), &compared);
    // A match's branches: yes, no, then one for each group.
    if (group >= 0) counted->branches[2 + static_cast<size_t>(group)].taken = true;
  }
}

// Nodes and branches weigh the same in one sum: 9 of 10 nodes and 3 of 6 branches give 12 of 16,
// 75%, not the mean of 90% and 50%.
double Coverage::Totals::Percent() const {
  const size_t all = nodes + branches;
  return all == 0
             ? 100.0
             : 100.0 * static_cast<double>(nodesHit + branchesTaken) / static_cast<double>(all);
}

Coverage::Totals Coverage::Count(const RuleCount& rule) {
  Totals totals;
  for (const NodeCount& node : rule.nodes) {
    ++totals.nodes;
    // Adds 0 or 1, so a node counts once however often it was hit.
    totals.nodesHit += node.hits != 0;
    for (const Branch& branch : node.branches) {
      ++totals.branches;
      totals.branchesTaken += branch.taken;
    }
  }
  return totals;
}

Coverage::Totals Coverage::Total() const {
  Totals total;
  for (const RuleCount& rule : m_rules) {
    const Totals counted = Count(rule);
    total.nodes += counted.nodes;
    total.nodesHit += counted.nodesHit;
    total.branches += counted.branches;
    total.branchesTaken += counted.branchesTaken;
  }
  return total;
}

std::string Coverage::Text(const std::string& sourcePath) const {
  std::string text = "coverage of " + sourcePath + ", by nodes and branches:\n";
  std::string unreached;
  std::string untaken;
  std::string unevaluated;
  for (const RuleCount& rule : m_rules) {
    const Totals counted = Count(rule);
    text += "  " + rule.name + ": nodes " + Fraction(counted.nodesHit, counted.nodes) +
            ", branches " + Fraction(counted.branchesTaken, counted.branches) + "\n";
    // Such a rule is named here in addition to having its nodes listed as never reached.
    if (counted.nodesHit == 0) unevaluated += (unevaluated.empty() ? "" : ", ") + rule.name;
    for (const NodeCount& node : rule.nodes) {
      if (node.hits == 0)
        unreached +=
            "  " + sourcePath + ":" + Describe(*node.node, m_names) + " in " + rule.name + "\n";
      for (const Branch& branch : node.branches) {
        // Branches of a node that was never hit are left out, since the node itself is already
        // listed as unreached.
        if (node.hits != 0 && !branch.taken) {
          untaken +=
              "  " + sourcePath + ":" + Describe(*node.node, m_names) + " " + branch.name + "\n";
        }
      }
    }
  }
  const Totals total = Total();
  char percent[32];
  std::snprintf(percent, sizeof percent, "%.1f%%", total.Percent());
  text += "  total: nodes " + Fraction(total.nodesHit, total.nodes) + ", branches " +
          Fraction(total.branchesTaken, total.branches) + ", together " + percent + "\n";
  if (!unreached.empty()) text += "never reached:\n" + unreached;
  if (!untaken.empty()) text += "branches never taken:\n" + untaken;
  if (!unevaluated.empty()) text += "rules that no case evaluates: " + unevaluated + "\n";
  return text;
}

std::string Coverage::Lcov(const std::string& sourcePath) const {
  std::string functions;
  std::string calls;
  size_t called = 0;
  for (const RuleCount& rule : m_rules) {
    // lcov takes a function's name up to white space.
    std::string name = rule.name;
    // A rule without a name of its own is called "rule 12", which becomes "rule_12".
    for (char& c : name) c = c == ' ' || c == '\t' ? '_' : c;
    // The root is the first node, so its hits are the number of times the rule was evaluated.
    const uint64_t evaluations = rule.nodes.empty() ? 0 : rule.nodes[0].hits;
    functions += "FN:" + std::to_string(rule.line) + "," + name + "\n";
    calls += "FNDA:" + std::to_string(evaluations) + "," + name + "\n";
    called += evaluations != 0;
  }
  std::map<int, uint64_t> lines;  // the most hits of a node on each line
  std::string branches;
  size_t found = 0;
  size_t hit = 0;
  size_t block = 0;
  for (const RuleCount& rule : m_rules) {
    for (const NodeCount& node : rule.nodes) {
      // A node without a source line has no place in the tracefile. Its branches are skipped too,
      // so BRF can be lower than the branch total in Text.
      if (node.node->line <= 0) continue;
      // The lookup creates the line's entry with 0, so a line whose nodes were never hit still
      // gets a DA record.
      uint64_t& line = lines[node.node->line];
      // The maximum, not the sum: nodes hit 3 and 5 times on one line give 5.
      if (node.hits > line) line = node.hits;
      for (size_t i = 0; i < node.branches.size(); ++i) {
        ++found;
        hit += node.branches[i].taken;
        branches += "BRDA:" + std::to_string(node.node->line) + "," + std::to_string(block) + "," +
                    std::to_string(i) + "," +
                    (node.hits == 0           ? std::string("-")
                     : node.branches[i].taken ? "1"
                                              : "0") +
                    "\n";
      }
      // Each node gets a block number of its own, which keeps the branches of two operators on one
      // line apart.
      ++block;
    }
  }
  std::string out = "TN:\nSF:" + sourcePath + "\n" + functions + calls;
  out +=
      "FNF:" + std::to_string(m_rules.size()) + "\nFNH:" + std::to_string(called) + "\n" + branches;
  out += "BRF:" + std::to_string(found) + "\nBRH:" + std::to_string(hit) + "\n";
  size_t linesHit = 0;
  for (const auto& [line, hits] : lines) {
    out += "DA:" + std::to_string(line) + "," + std::to_string(hits) + "\n";
    linesHit += hits != 0;
  }
  out += "LF:" + std::to_string(lines.size()) + "\nLH:" + std::to_string(linesHit) + "\n";
  return out + "end_of_record\n";
}

namespace {

// The value that each case gives the reserved value `name`: its own, or
// the base adapter's; none where neither gives one.
std::vector<const TestValue*> GivenValues(const TestFile& file, const std::string& name) {
  // Both searches run to the end, so the last matching statement wins. The pointers returned point
  // into `file`, which must outlive them.
  const TestValue* base = nullptr;
  for (const TestStatement& given : file.givens)
    if (given.subject.name == name) base = &given.value;
  std::vector<const TestValue*> values;
  for (const TestCase& test : file.cases) {
    const TestValue* value = base;
    for (const TestStatement& given : test.givens)
      if (given.subject.name == name) value = &given.value;
    if (value != nullptr) values.push_back(value);
  }
  return values;
}

}  // namespace

std::vector<std::string> DomainValuesNotGiven(const TestFile& file, const CompiledRules& compiled) {
  std::vector<std::string> lines;
  for (const auto& declared : compiled.domains) {
    // By name, not as a structured binding: the lambdas below capture it.
    const ReservedDomain& domain = declared.second;
    const auto named = compiled.reservedNames.find(declared.first);
    // Without a name there is nothing to look up among the givens or to print.
    if (named == compiled.reservedNames.end()) continue;
    const std::vector<const TestValue*> given = GivenValues(file, named->second);
    std::vector<std::string> missing;
    // True when at least one case's value satisfies the test. With no values given it is false for
    // every test, so the whole domain is listed.
    auto gives = [&](auto matches) {
      for (const TestValue* value : given)
        if (matches(*value)) return true;
      return false;
    };
    if (domain.isList) {
      for (size_t group = 0; group < domain.GroupCount(); ++group) {
        if (!gives([&](const TestValue& v) {
              return v.kind == TestValue::Kind::kList && domain.GroupHolds(group, v.list);
            }))
          missing.push_back(PciListText(&domain.groups[group * 4], 4));
      }
    } else {
      // Values in the form that the domain is written in.
      const bool hex = domain.written.find("0x") != std::string::npos ||
                       domain.written.find("0X") != std::string::npos;
      std::vector<uint32_t> wanted;
      // Only the ends of a range are wanted: 1 to 5 asks for 1 and 5, and a case giving 3 meets
      // neither. A single member has equal ends and is asked for once.
      for (const auto& [low, high] : domain.ranges) {
        wanted.push_back(low);
        if (high != low) wanted.push_back(high);
      }
      for (uint32_t value : wanted) {
        if (!gives([&](const TestValue& v) {
              return v.kind == TestValue::Kind::kNumber && v.number == value;
            }))
          missing.push_back(hex ? Hex(value) : std::to_string(value));
      }
    }
    if (domain.unanswered &&
        !gives([](const TestValue& v) { return v.kind == TestValue::Kind::kUnanswered; }))
      missing.push_back("unanswered");
    // A reserved value whose wanted values are all given gets no line.
    if (missing.empty()) continue;
    std::string line = named->second + " (" + domain.Text() + "): no case gives ";
    for (size_t i = 0; i < missing.size(); ++i) line += (i > 0 ? ", " : "") + missing[i];
    lines.push_back(line);
  }
  return lines;
}

}  // namespace rulekit
