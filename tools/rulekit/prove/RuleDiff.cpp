#include "prove/RuleDiff.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "Operators.h"
#include "model/RuleText.h"
#include "prove/LargeStack.h"
#include "prove/SymbolicRules.h"
#include "semantics/RuleAnalysis.h"

namespace rulekit {

const char kListReadAsNumber[] = "if no list is answered where a number is read";

namespace {

using HostKey = std::pair<uint16_t, uint8_t>;

// A rule's own record as text, its references by id: equal texts are
// byte-identical records.
std::string OwnText(const RuleSet& rules, uint16_t id) {
  const auto found = rules.find(id);
  if (found == rules.end()) return "no rule";
  const Rule& rule = *found->second;
  return std::to_string(rule.valueFlag) + " " + std::to_string(rule.value) + "\n" +
         (rule.root ? WriteTree(*rule.root) : "no tree\n");
}

// What differs between two sets: the ids whose own record differs, and
// every id whose rule, or a rule that it reaches, is not the same record on
// both sides.
struct Changes {
  std::set<uint16_t> own;
  std::set<uint16_t> reached;
};

// The changes of two sets: the ids whose own record differs, then every id
// that refers to one of those. Each record is written and each reference
// followed once, so the whole is linear in the sets.
Changes ChangedClosures(const RuleSet& oldRules, const RuleSet& newRules) {
  std::set<uint16_t> ids;
  for (const RuleSet* rules : {&oldRules, &newRules}) {
    for (const auto& entry : *rules) ids.insert(entry.first);
  }
  std::map<uint16_t, std::vector<uint16_t>> referrers;
  for (const RuleSet* rules : {&oldRules, &newRules}) {
    for (const auto& entry : *rules) {
      if (!entry.second->root) continue;
      ForEachNode(*entry.second->root, [&](const Node& node) {
        if (node.kind == TokenKind::kRef) referrers[node.id].push_back(entry.first);
      });
    }
  }
  Changes changes;
  std::vector<uint16_t> queue;
  for (uint16_t id : ids) {
    if (OwnText(oldRules, id) != OwnText(newRules, id)) {
      changes.own.insert(id);
      changes.reached.insert(id);
      queue.push_back(id);
    }
  }
  for (size_t next = 0; next < queue.size(); ++next) {
    const auto found = referrers.find(queue[next]);
    if (found == referrers.end()) continue;
    for (uint16_t referrer : found->second) {
      if (changes.reached.insert(referrer).second) queue.push_back(referrer);
    }
  }
  return changes;
}

// The rules that rule `id` refers to on the new side (or the old, where the
// new has none) that are not the same on both sides, by name: what a rule
// whose own record is the same differs through. Each once, in tree order.
std::vector<std::string> ChangedReferences(const RuleSet& oldRules, const RuleSet& newRules,
                                           uint16_t id, const std::set<uint16_t>& changed,
                                           const std::map<uint16_t, std::string>& names) {
  std::vector<std::string> through;
  std::set<uint16_t> seen;
  for (const RuleSet* rules : {&newRules, &oldRules}) {
    const auto rule = rules->find(id);
    if (rule == rules->end() || !rule->second->root) continue;
    ForEachNode(*rule->second->root, [&](const Node& node) {
      if (node.kind != TokenKind::kRef || changed.count(node.id) == 0 ||
          !seen.insert(node.id).second)
        return;
      const auto name = names.find(node.id);
      through.push_back(name != names.end() ? name->second : "rule " + std::to_string(node.id));
    });
    break;
  }
  return through;
}

// What a proof over rule `id` asks of the host, from the rules that it
// reaches, walked once: the values that they may read, and the longest
// host list that the proof must allow so that it holds for every list the
// host may answer. A host's list matters to the rules only through the
// groups that it is matched against, and each group written in a list, or
// each match against another list, needs at most one group of the host's
// list to meet it. The length is at least `given`, the caller's.
struct ProofNeeds {
  std::set<HostKey> keys;
  unsigned listLength = 0;

  // Both rules' needs, for a proof over the two.
  void Add(const ProofNeeds& other) {
    keys.insert(other.keys.begin(), other.keys.end());
    listLength = std::max(listLength, other.listLength);
  }
};
// Only the nodes that an evaluation may reach count: a raw operator's child
// that its mode never evaluates, or a leaf's children, ask nothing of the
// host, and a counterexample names only the values that the module reads.
ProofNeeds NeedsOf(const RuleSet& rules, uint16_t id, unsigned given) {
  ProofNeeds needs;
  uint64_t groups = 0;
  std::set<uint16_t> seen = {id};
  std::vector<uint16_t> queue = {id};
  for (size_t next = 0; next < queue.size(); ++next) {
    const auto rule = rules.find(queue[next]);
    if (rule == rules.end() || !rule->second->root) continue;
    ForEachEvaluatedNode(*rule->second->root, [&](const Node& node) {
      if (node.kind == TokenKind::kReserved) needs.keys.insert({node.id, node.index});
      if (node.kind == TokenKind::kList) groups += (node.values.size() + 3) / 4;
      if (node.kind == TokenKind::kOperator && node.opcode == kOpPciMatch) ++groups;
      if (node.kind == TokenKind::kRef && seen.insert(node.id).second) queue.push_back(node.id);
    });
  }
  needs.listLength = static_cast<unsigned>(std::min<uint64_t>(
      std::max<uint64_t>(groups * 4, given), std::numeric_limits<unsigned>::max()));
  return needs;
}

// Why a rule needs a longer host list than the proofs follow; "" when it
// does not.
std::string ListTooLong(unsigned needed) {
  if (needed <= kMaxProofList) return "";
  return "a host list of up to " + std::to_string(needed) +
         " values may be needed to tell its answers apart, more than the " +
         std::to_string(kMaxProofList) + " that the proofs follow";
}

// Whether rule `id` stays within the work budget, by the worst cases of
// its set (WorstCaseSteps, worked out once for the set).
bool WithinBudget(const std::map<uint16_t, uint64_t>& steps, uint16_t id) {
  const auto found = steps.find(id);
  return found == steps.end() || found->second <= kWorkBudget;
}

// When the checks of one rule must end: its own time from now, within the
// run's.
using Clock = std::chrono::steady_clock;
struct Deadline {
  Clock::time_point at;
  bool Passed() const { return Clock::now() >= at; }
};
Deadline RuleDeadline(const ProveOptions& options) {
  return {
      std::min(options.runDeadline, Clock::now() + std::chrono::milliseconds(options.timeoutMs))};
}

// Checks within what is left of `deadline`; unknown, asking nothing, when
// nothing is.
z3::check_result Check(z3::solver& solver, const Deadline& deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline.at - Clock::now()).count();
  if (left <= 0) return z3::unknown;
  z3::params params(solver.ctx());
  params.set("timeout", static_cast<unsigned>(std::min<long long>(left, 0xFFFFFFFFll)));
  solver.set(params);
  return solver.check();
}

// Whether the rule holds: completes with a number other than 0.
z3::expr Holds(z3::context& z3, const SymbolicOutcome& outcome) {
  return outcome.ok && !outcome.record.isList && outcome.record.number != z3.bv_val(0, 32);
}

// That the host's answer is one that its declared domain holds: a number in
// one of its ranges, or a list of one identity that matches one of its
// groups. The proofs follow hosts that answer: one that leaves a value
// unanswered, which a domain may allow, is not among them.
z3::expr InsideDomain(z3::context& z3, const HostAnswer& answer, const ReservedDomain& domain) {
  z3::expr inside = z3.bool_val(false);
  if (domain.isList && answer.values.size() >= 4) {
    z3::expr anyGroup = z3.bool_val(false);
    for (size_t group = 0; group + 4 <= domain.groups.size(); group += 4) {
      z3::expr matches = z3.bool_val(true);
      for (size_t i = 0; i < 4; ++i) {
        if (domain.groups[group + i] != kAnyListValue)
          matches = matches && answer.values[i] == z3.bv_val(domain.groups[group + i], 16);
      }
      anyGroup = anyGroup || matches;
    }
    z3::expr exact = z3.bool_val(true);
    for (size_t i = 0; i < 4 && domain.withoutWildcards; ++i)
      exact = exact && answer.values[i] != z3.bv_val(kAnyListValue, 16);
    inside = answer.isList && answer.length == z3.bv_val(4, 16) && anyGroup && exact;
  }
  if (!domain.isList) {
    for (const auto& [low, high] : domain.ranges) {
      inside = inside || (!answer.isList && z3::uge(answer.number, z3.bv_val(low, 32)) &&
                          z3::ule(answer.number, z3.bv_val(high, 32)));
    }
  }
  return inside;
}

// A solver with the host's lists at most `maxList` values long, and each
// answer inside its declared domain.
z3::solver Solver(z3::context& z3, SymbolicHost& host, const std::set<HostKey>& keys,
                  unsigned maxList, const std::map<HostKey, ReservedDomain>& domains) {
  z3::solver solver(z3);
  for (const HostKey& key : keys) {
    const HostAnswer& answer = host.Answer(key.first, key.second);
    solver.add(z3::ule(answer.length, z3.bv_val(maxList, 16)));
    const auto domain = domains.find(key);
    if (domain != domains.end()) solver.add(InsideDomain(z3, answer, domain->second));
  }
  return solver;
}

// Whether a proof that left out the hosts under which `leftOut` holds (its
// answer made from where a list is kept) holds for those too: no such host
// gives `counter`, what would undo it.
bool HoldsForLeftOut(z3::context& z3, SymbolicHost& host, const std::set<HostKey>& keys,
                     unsigned maxList, const std::map<HostKey, ReservedDomain>& domains,
                     const z3::expr& leftOut, const z3::expr& counter, const Deadline& deadline) {
  z3::solver solver = Solver(z3, host, keys, maxList, domains);
  solver.add(leftOut && counter);
  return Check(solver, deadline) == z3::unsat;
}

// The model of a satisfied `solver`, with small answers where the time
// allows: each value of the kind that the source declares, numbers before
// lists where none is declared, 0 and 1 before other numbers and then the
// least number that still answers, identities of four values without the
// host's wildcard 0xFFFF. Each preference is kept when the question still
// has an answer with it; at the deadline, the answers found so far.
z3::model SmallModel(z3::solver& solver, SymbolicHost& host, const std::set<HostKey>& keys,
                     const ProveOptions& options, const Deadline& deadline) {
  z3::context& z3 = solver.ctx();
  z3::model found = solver.get_model();
  bool lastHeld = true;
  auto prefer = [&](const z3::expr& preference) {
    solver.push();
    solver.add(preference);
    lastHeld = Check(solver, deadline) == z3::sat;
    if (lastHeld) {
      found = solver.get_model();
    } else {
      solver.pop();
    }
    return lastHeld;
  };
  // The least value of `term` that still answers, by halving its bound.
  auto least = [&](const z3::expr& term, unsigned bits) {
    uint64_t high = found.eval(term, true).get_numeral_uint64();
    uint64_t low = 0;
    while (low < high) {
      const uint64_t middle = low + (high - low) / 2;
      if (prefer(z3::ule(term, z3.bv_val(middle, bits)))) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    prefer(term == z3.bv_val(high, bits));
  };
  for (const HostKey& key : keys) {
    const HostAnswer& answer = host.Answer(key.first, key.second);
    // The declared kind first; a number where none is declared.
    const auto declared = options.declaredLists.find(key);
    if (declared != options.declaredLists.end() && declared->second) prefer(answer.isList);
    if (prefer(!answer.isList)) {
      if (!prefer(answer.number == z3.bv_val(0, 32)) &&
          !prefer(answer.number == z3.bv_val(1, 32))) {
        least(answer.number, 32);
      }
      continue;
    }
    prefer(answer.length == z3.bv_val(4, 16)) || prefer(z3::ule(answer.length, z3.bv_val(4, 16)));
    for (const z3::expr& value : answer.values) {
      prefer(value != z3.bv_val(0xFFFF, 16));
      if (!prefer(value == z3.bv_val(0, 16))) least(value, 16);
    }
  }
  return found;
}

ModelAnswer AnswerOf(const z3::model& model, const SymbolicOutcome& outcome) {
  ModelAnswer answer;
  answer.ok = model.eval(outcome.ok, true).is_true();
  answer.isList = model.eval(outcome.record.isList, true).is_true();
  answer.number =
      static_cast<uint32_t>(model.eval(outcome.record.number, true).get_numeral_uint64());
  if (answer.isList) {
    const uint64_t length = model.eval(outcome.record.length, true).get_numeral_uint64();
    for (uint64_t i = 0; i < length && i < outcome.record.values.size(); ++i) {
      answer.list.push_back(
          static_cast<uint16_t>(model.eval(outcome.record.values[i], true).get_numeral_uint64()));
    }
  }
  return answer;
}

std::map<std::string, uint16_t> NamesOf(const RuleSetSide& side) {
  std::map<std::string, uint16_t> ids;
  for (const MapEntry& entry : side.names) ids.emplace(entry.name, entry.id);
  return ids;
}

std::string GaveUp(const z3::solver& solver, const Deadline& deadline) {
  if (deadline.Passed()) return "the solver gave up (the time limit was reached)";
  return "the solver gave up (" + solver.reason_unknown() + ")";
}

}  // namespace

bool SameAnswer(const ModelAnswer& a, const ModelAnswer& b) {
  if (a.ok != b.ok) return false;
  return !a.ok || (a.isList == b.isList && (a.isList ? a.list == b.list : a.number == b.number));
}

ModelAnswer AnswerThrough(RuleHost& module, const std::string& name, void* context,
                          GetReservedValueProc callback) {
  RuleResult result = {};
  std::vector<std::string> reports;
  ModelAnswer answer;
  answer.ok = module.Evaluate(name, context, callback, &result, &reports);
  answer.isList = answer.ok && result.eResultType == eList;
  if (answer.ok && answer.isList) answer.list.assign(result.pList, result.pList + result.usCount);
  if (answer.ok && !answer.isList) answer.number = result.ulNumber;
  return answer;
}

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kSame:
      return "same";
    case Verdict::kDiffers:
      return "differs";
    case Verdict::kAdded:
      return "added";
    case Verdict::kRemoved:
      return "removed";
    case Verdict::kUnknown:
      return "unknown";
  }
  return "unknown";
}

static std::vector<RuleVerdict> DiffOnThisStack(const RuleSetSide& before, const RuleSetSide& after,
                                                const ProveOptions& options) {
  const RuleSet oldRules = EffectiveRules(before.records);
  const RuleSet newRules = EffectiveRules(after.records);
  const std::map<std::string, uint16_t> oldIds = NamesOf(before);
  const std::map<std::string, uint16_t> newIds = NamesOf(after);
  const std::map<uint16_t, uint64_t> oldSteps = WorstCaseSteps(oldRules);
  const std::map<uint16_t, uint64_t> newSteps = WorstCaseSteps(newRules);
  const Changes changes = ChangedClosures(oldRules, newRules);
  const std::set<uint16_t>& changed = changes.reached;

  std::vector<std::string> order;
  std::set<std::string> listed;
  for (const MapEntry& entry : after.names) {
    if (listed.insert(entry.name).second) order.push_back(entry.name);
  }
  for (const MapEntry& entry : before.names) {
    if (listed.insert(entry.name).second) order.push_back(entry.name);
  }
  // Whether both sides have rule `name` with the same trees over the same
  // rules: the same without a proof.
  auto sameTrees = [&](const std::string& name) {
    const auto oldId = oldIds.find(name);
    const auto newId = newIds.find(name);
    return oldId != oldIds.end() && newId != newIds.end() && oldId->second == newId->second &&
           changed.count(oldId->second) == 0;
  };
  // What each proof asks of the host, and the longest list that a proof
  // follows, for the host's unknowns: only the rules that need a proof are
  // walked.
  std::map<std::string, ProofNeeds> needs;
  unsigned hostList = options.maxList;
  for (const std::string& name : order) {
    const auto oldId = oldIds.find(name);
    const auto newId = newIds.find(name);
    if (oldId == oldIds.end() || newId == newIds.end() || sameTrees(name)) continue;
    ProofNeeds& both = needs[name];
    both = NeedsOf(oldRules, oldId->second, options.maxList);
    both.Add(NeedsOf(newRules, newId->second, options.maxList));
    if (both.listLength <= kMaxProofList) hostList = std::max(hostList, both.listLength);
  }
  z3::context z3;
  SymbolicHost host(z3, hostList);
  SymbolicRules oldModel(z3, oldRules, host);
  SymbolicRules newModel(z3, newRules, host);

  std::vector<RuleVerdict> verdicts;
  for (const std::string& name : order) {
    RuleVerdict verdict;
    verdict.name = name;
    const auto oldId = oldIds.find(name);
    const auto newId = newIds.find(name);
    if (oldId == oldIds.end() || newId == newIds.end()) {
      verdict.verdict = oldId == oldIds.end() ? Verdict::kAdded : Verdict::kRemoved;
      verdicts.push_back(verdict);
      continue;
    }
    if (sameTrees(name)) {
      verdict.verdict = Verdict::kSame;
      verdict.why = "the same trees";
      verdicts.push_back(verdict);
      continue;
    }
    if (!WithinBudget(oldSteps, oldId->second) || !WithinBudget(newSteps, newId->second)) {
      verdict.why = "it may pass the module's work budget, which the model does not follow";
      verdicts.push_back(verdict);
      continue;
    }
    if (Clock::now() >= options.runDeadline) {
      verdict.why = "the run's time limit was reached before this rule";
      verdicts.push_back(verdict);
      continue;
    }
    const std::set<HostKey>& keys = needs[name].keys;
    const unsigned maxList = needs[name].listLength;
    for (const HostKey& key : keys)
      if (options.domains.count(key) != 0) verdict.domains.push_back(key);
    verdict.why = ListTooLong(maxList);
    if (!verdict.why.empty()) {
      verdicts.push_back(verdict);
      continue;
    }
    const Deadline deadline = RuleDeadline(options);
    const SymbolicOutcome was = oldModel.Evaluate(oldId->second);
    const SymbolicOutcome is = newModel.Evaluate(newId->second);
    // Hosts under which an answer is made from where a list lives (a list
    // given where a number is read) have no answer that two installations
    // share: they are left out, unless no other host is left.
    z3::solver solver = Solver(z3, host, keys, maxList, options.domains);
    solver.add(!was.unknown && !is.unknown);
    const z3::check_result answerable = Check(solver, deadline);
    if (answerable != z3::sat) {
      verdict.why = answerable == z3::unsat
                        ? "its answer is always made from where the module keeps a list"
                        : GaveUp(solver, deadline);
      verdicts.push_back(verdict);
      continue;
    }
    const z3::expr differ = OutcomesDiffer(was, is);
    solver.add(differ);
    const z3::check_result differs = Check(solver, deadline);
    if (differs == z3::unsat) {
      verdict.verdict = Verdict::kSame;
      verdict.why = verdict.domains.empty()
                        ? "proved equal for every host answer"
                        : "proved equal for every host answer inside the declared domains";
      if (!HoldsForLeftOut(z3, host, keys, maxList, options.domains, was.unknown || is.unknown,
                           differ, deadline)) {
        verdict.assumption = kListReadAsNumber;
      }
    } else if (differs == z3::unknown) {
      verdict.why = GaveUp(solver, deadline);
    } else {
      const z3::model model = SmallModel(solver, host, keys, options, deadline);
      verdict.verdict = Verdict::kDiffers;
      verdict.adapter = host.AdapterLines(model, keys);
      verdict.before = AnswerOf(model, was);
      verdict.after = AnswerOf(model, is);
    }
    verdicts.push_back(verdict);
  }
  // Where the cause is elsewhere, it is named, and the rules changed in
  // their own right come first.
  std::map<uint16_t, std::string> names;
  for (const RuleSetSide* side : {&after, &before}) {
    for (const MapEntry& entry : side->names) names.emplace(entry.id, entry.name);
  }
  for (RuleVerdict& verdict : verdicts) {
    const auto oldId = oldIds.find(verdict.name);
    const auto newId = newIds.find(verdict.name);
    if (verdict.verdict == Verdict::kSame || oldId == oldIds.end() || newId == newIds.end() ||
        oldId->second != newId->second || changes.own.count(newId->second) != 0) {
      continue;
    }
    verdict.through = ChangedReferences(oldRules, newRules, newId->second, changed, names);
  }
  std::stable_partition(verdicts.begin(), verdicts.end(),
                        [](const RuleVerdict& verdict) { return verdict.through.empty(); });
  return verdicts;
}

static bool FindHoldingOnThisStack(const RuleSet& rules, uint16_t id, const ProveOptions& options,
                                   std::vector<std::string>* adapter, ModelAnswer* answer,
                                   bool* proved, std::string* why) {
  *proved = false;
  if (!WithinBudget(WorstCaseSteps(rules), id)) {
    *why = "the expression may pass the module's work budget, which the model does not follow";
    return false;
  }
  const ProofNeeds needs = NeedsOf(rules, id, options.maxList);
  const std::set<HostKey>& keys = needs.keys;
  const unsigned maxList = needs.listLength;
  *why = ListTooLong(maxList);
  if (!why->empty()) return false;
  z3::context z3;
  SymbolicHost host(z3, maxList);
  SymbolicRules model(z3, rules, host);
  const SymbolicOutcome outcome = model.Evaluate(id);
  const z3::expr holds = Holds(z3, outcome);
  z3::solver solver = Solver(z3, host, keys, maxList, options.domains);
  solver.add(!outcome.unknown && holds);
  const Deadline deadline = RuleDeadline(options);
  const z3::check_result result = Check(solver, deadline);
  if (result == z3::unsat) {
    *proved = true;
    if (!HoldsForLeftOut(z3, host, keys, maxList, options.domains, outcome.unknown, holds,
                         deadline)) {
      *why = kListReadAsNumber;
    }
    return false;
  }
  if (result == z3::unknown) {
    *why = GaveUp(solver, deadline);
    return false;
  }
  const z3::model found = SmallModel(solver, host, keys, options, deadline);
  *adapter = host.AdapterLines(found, keys);
  *answer = AnswerOf(found, outcome);
  return true;
}

static std::vector<std::string> DeepFindingsOnThisStack(const RuleSet& rules, uint16_t id,
                                                        bool condition, const ProveOptions& options,
                                                        const SourceNames& names) {
  std::vector<std::string> findings;
  if (rules.count(id) == 0 || !WithinBudget(WorstCaseSteps(rules), id)) return findings;
  const ProofNeeds needs = NeedsOf(rules, id, options.maxList);
  const std::set<HostKey>& keys = needs.keys;
  const unsigned maxList = needs.listLength;
  if (maxList > kMaxProofList) return findings;
  z3::context z3;
  SymbolicHost host(z3, maxList);
  for (const HostKey& key : keys) host.Answer(key.first, key.second);
  SymbolicRules model(z3, rules, host);
  const SymbolicOutcome outcome = model.Evaluate(id);
  const Deadline deadline = RuleDeadline(options);
  // What a finding leaves out, said with it where those hosts could undo it.
  auto assumption = [&](const z3::expr& leftOut, const z3::expr& counter) {
    return HoldsForLeftOut(z3, host, keys, maxList, options.domains, leftOut, counter, deadline)
               ? std::string()
               : std::string(", ") + kListReadAsNumber;
  };
  z3::solver solver = Solver(z3, host, keys, maxList, options.domains);
  solver.add(!outcome.unknown);
  if (Check(solver, deadline) != z3::sat) return findings;
  bool bounded = false;
  for (const HostKey& key : keys) bounded = bounded || options.domains.count(key) != 0;
  const std::string whatever =
      bounded ? "for every answer inside the declared domains" : "whatever the host answers";
  if (condition) {
    const z3::expr holds = Holds(z3, outcome);
    for (const bool yes : {true, false}) {
      solver.push();
      solver.add(yes ? holds : !holds);
      if (Check(solver, deadline) == z3::unsat)
        findings.push_back(
            std::string(yes ? "this condition never holds, " : "this condition always holds, ") +
            whatever + assumption(outcome.unknown, yes ? holds : !holds));
      solver.pop();
    }
  }
  // A value that the rule reads and whose answer never changes the outcome:
  // the same host but for that value, and no difference.
  for (const HostKey& key : keys) {
    SymbolicHost other(z3, maxList);
    other.CopyExcept(host, key, "_other");
    SymbolicRules otherModel(z3, rules, other);
    const SymbolicOutcome changed = otherModel.Evaluate(id);
    const HostAnswer& otherAnswer = other.Answer(key.first, key.second);
    z3::expr otherBounded = z3::ule(otherAnswer.length, z3.bv_val(maxList, 16));
    const auto domain = options.domains.find(key);
    if (domain != options.domains.end())
      otherBounded = otherBounded && InsideDomain(z3, otherAnswer, domain->second);
    const z3::expr differ = OutcomesDiffer(outcome, changed);
    z3::solver compare = Solver(z3, host, keys, maxList, options.domains);
    compare.add(otherBounded);
    compare.add(!outcome.unknown && !changed.unknown && differ);
    if (Check(compare, deadline) == z3::unsat) {
      findings.push_back("its answer never depends on " +
                         ReservedText(key.first, key.second, names) + ", which it reads" +
                         assumption(outcome.unknown || changed.unknown, otherBounded && differ));
    }
  }
  return findings;
}

// The model and the solver recurse as deep as the trees.
std::vector<RuleVerdict> DiffRuleSets(const RuleSetSide& before, const RuleSetSide& after,
                                      const ProveOptions& options) {
  std::vector<RuleVerdict> verdicts;
  RunOnLargeStack([&] { verdicts = DiffOnThisStack(before, after, options); });
  return verdicts;
}

bool FindHolding(const RuleSet& rules, uint16_t id, const ProveOptions& options,
                 std::vector<std::string>* adapter, ModelAnswer* answer, bool* proved,
                 std::string* why) {
  bool found = false;
  RunOnLargeStack(
      [&] { found = FindHoldingOnThisStack(rules, id, options, adapter, answer, proved, why); });
  return found;
}

std::vector<std::string> DeepFindings(const RuleSet& rules, uint16_t id, bool condition,
                                      const ProveOptions& options, const SourceNames& names) {
  std::vector<std::string> findings;
  RunOnLargeStack(
      [&] { findings = DeepFindingsOnThisStack(rules, id, condition, options, names); });
  return findings;
}

}  // namespace rulekit
