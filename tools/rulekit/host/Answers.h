// What eval shows of the rules' answers (ruletool eval, the playground): in plain words for a
// person (yes or no for a condition, the value of a number, a list's values)
// or as JSON for a program, and the adapter that the answers assume.
#ifndef RULEKIT_HOST_ANSWERS_H
#define RULEKIT_HOST_ANSWERS_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ORVRuleReader.h"
#include "host/ReservedValues.h"
#include "language/RuleLanguage.h"
#include "model/RuleDot.h"

namespace rulekit {

struct RuleAnswer {
  std::string name;
  bool answered = false;   // EvaluateRule answered true
  std::string whyNot;      // when not: what the module's false means here
  bool condition = false;  // the rule's tree answers 0 or 1
  RuleResult result = {};
  std::vector<unsigned short> list;                    // a list result's values, copied
  std::vector<std::pair<unsigned, unsigned>> missing;  // reserved values asked for, not given

  // Takes the module's answer, and the values that the host could not give.
  void Take(bool evaluated, const RuleResult& answer, const ReservedValues& values);
};

// What a rule answered, as a person reads it: yes or no for a condition
// (`condition`: the rule's tree answers 0 or 1) that answered 0 or 1, a
// number alone below 10 and with its hex beside from there, a list's
// values: "yes", "9014 (0x2336)", "list of 4: 0x1b4 0x42 0xffff 0xffff".
std::string PlainResult(const RuleResult& result, bool condition);

class Tracer;
// The picture of a traced evaluation, in DOT: the trees that it entered, in
// the order first entered, each node with the value it gave, titled with
// the answer. A rule entered that `rules` does not hold (one deeper than
// the toolchain follows) is not drawn; its id goes to `undrawn`.
std::string TracePicture(const Tracer& tracer, const RuleSet& rules, const NamesById& namesById,
                         const SourceNames& names, const RuleAnswer& answer,
                         std::vector<uint16_t>* undrawn);

// "IsSupportedAdapter: yes", "OffloadLevel: 3", "JumboFrameSize: 9014 (0x2336)",
// "SupportedIdentities: list of 4: 0x1b4 0x42 0xffff 0xffff", "X: false (...)".
std::string PlainAnswer(const RuleAnswer& answer);

// {"loaded": N, "rules": [{"name": ..., "kind": "condition"|"number"|"list"|
// "false", "value": N | "list": [...] | "reason": ...}, ...]}, one object per rule.
std::string JsonAnswers(unsigned loaded, const std::vector<RuleAnswer>& answers);

// The adapter's reserved values, one line each with what it stands for and,
// when `names` are given, the source's name for it, under a heading that
// names the adapter file `source` by its file name.
std::string AdapterText(const std::string& source, const ReservedValues& values,
                        const std::map<ReservedKey, std::string>& names = {});

}  // namespace rulekit

#endif  // RULEKIT_HOST_ANSWERS_H
