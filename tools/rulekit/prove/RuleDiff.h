// What a change of rule set does to every adapter: for each rule name of
// either side, whether every host answer gives the same outcome of
// EvaluateRule on both sides (proved by the solver), or a host under which
// they differ. Questions over one rule set (an adapter for which a rule
// holds, conditions that never or always hold, reserved values that never
// matter) are answered the same way.
#ifndef RULEKIT_PROVE_RULE_DIFF_H
#define RULEKIT_PROVE_RULE_DIFF_H

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "language/Domains.h"
#include "model/RuleMap.h"
#include "model/RuleModel.h"
#include "ruletest/TestRunner.h"

namespace rulekit {

// One side: its records, and its names as the module reads them (the
// first entry of a name wins).
struct RuleSetSide {
  std::vector<Rule> records;
  std::vector<MapEntry> names;
};

// The longest host list that a proof follows: a rule whose answers a longer
// list may tell apart is unknown.
constexpr unsigned kMaxProofList = 1024;

// What a proof leaves out, said beside its verdict: hosts that give a list
// where a number is read, under which the module's answer depends on where
// it keeps the list, and which no proof can follow.
extern const char kListReadAsNumber[];

struct ProveOptions {
  // For each rule: every solver check of the rule (the proof, and the search
  // for small answers) together.
  unsigned timeoutMs = 10000;
  unsigned maxList = 8;  // the longest list that the host answers
  // When the whole run ends: no rule's check runs past it, and the rules
  // that it leaves undecided are unknown.
  std::chrono::steady_clock::time_point runDeadline = std::chrono::steady_clock::time_point::max();
  // The kinds that the sources declare, by (id, index): true for a list.
  // A counterexample gives each value its declared kind where one with
  // those kinds exists, so that it replays where the source is read.
  std::map<std::pair<uint16_t, uint8_t>, bool> declaredLists;
  // What the host answers, by (id, index), where the sources declare it:
  // the proofs hold over these answers alone.
  std::map<std::pair<uint16_t, uint8_t>, ReservedDomain> domains;
};

// What EvaluateRule answers under one host, as the model says.
struct ModelAnswer {
  bool ok = false;
  bool isList = false;
  uint32_t number = 0;
  std::vector<uint16_t> list;
};

// Whether a host sees the same answer: both fail, or both complete with the
// same kind and the same number or list.
bool SameAnswer(const ModelAnswer& a, const ModelAnswer& b);

// What `module` answers for rule `name`, as the model's answers are put: for
// holding a counterexample against the module itself.
ModelAnswer AnswerThrough(RuleHost& module, const std::string& name, void* context,
                          GetReservedValueProc callback);

enum class Verdict { kSame, kDiffers, kAdded, kRemoved, kUnknown };
const char* VerdictName(Verdict verdict);

struct RuleVerdict {
  std::string name;
  Verdict verdict = Verdict::kUnknown;
  std::string why;  // how it was decided, or why it could not be
  // For kSame: the hosts that the proof leaves out (kListReadAsNumber), or
  // "" when it holds for every host.
  std::string assumption;
  // For kDiffers: the host's answers ("ID:INDEX=VALUE" lines, those that
  // either side reads) and what each side answers under them.
  std::vector<std::string> adapter;
  ModelAnswer before;
  ModelAnswer after;
  // For a rule that is not the same and whose own record is: the rules that
  // it refers to that changed, by name, what it differs through.
  std::vector<std::string> through;
  // The declared domains of the values that either side reads, by (id,
  // index): the verdict holds for the hosts inside them.
  std::vector<std::pair<uint16_t, uint8_t>> domains;
};

// Every name of either side: the rules whose own records changed (and those
// added or removed), then those that differ only through the rules that
// they reach, each group in the order of the new side's names and then the
// removed ones.
std::vector<RuleVerdict> DiffRuleSets(const RuleSetSide& before, const RuleSetSide& after,
                                      const ProveOptions& options);

// An adapter under which rule `id` holds (completes with a number other
// than 0): true with its lines and the answer; false when none exists
// (`*proved` true; `why` then names what the proof leaves out, or is "") or
// the solver gave up (`*proved` false, `why` says so).
bool FindHolding(const RuleSet& rules, uint16_t id, const ProveOptions& options,
                 std::vector<std::string>* adapter, ModelAnswer* answer, bool* proved,
                 std::string* why);

// What a deep check finds of one rule: a condition that never holds or
// always holds, and reserved values that it reads and whose answer never
// changes its outcome, named as `names` names them. Each as a message; none
// when the solver gave up.
std::vector<std::string> DeepFindings(const RuleSet& rules, uint16_t id, bool condition,
                                      const ProveOptions& options, const SourceNames& names);

}  // namespace rulekit

#endif  // RULEKIT_PROVE_RULE_DIFF_H
