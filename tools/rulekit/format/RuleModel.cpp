/*
 * Indexes rules by id, a later duplicate replacing an earlier one, without copying the rules.
 */
#include "format/RuleModel.h"

namespace rulekit {

std::string NestingLimitText() { return std::to_string(kMaxNesting) + " levels"; }

RuleSet EffectiveRules(const std::vector<Rule>& rules) {
  RuleSet set;
  for (const Rule& rule : rules) set[rule.id] = &rule;
  return set;
}

}  // namespace rulekit
