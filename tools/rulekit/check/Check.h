// Finds what is wrong with rule data and its map, without the module.
#ifndef RULEKIT_CHECK_H
#define RULEKIT_CHECK_H

#include <string>
#include <vector>

#include "diagnostics/Warnings.h"
#include "model/RuleMap.h"
#include "model/RuleModel.h"

namespace rulekit {

struct Finding {
  std::string kind;              // a stable name for tooling, "missing-child"
  long offset = -1;              // in the rule data file, or -1
  int line = 0;                  // in the rule map file, or 0
  std::string message;           // what is wrong, for people
  const Rule* record = nullptr;  // the record it concerns, or null
};

// The kinds of finding, each with what it means, in one line: compile gives
// those it finds as warnings named by their kind.
const std::vector<WarningInfo>& FindingKinds();

// Every problem of the rule data `bytes` and, when given, of its map.
std::vector<Finding> CheckRuleData(const std::string& bytes, const RuleMap* map);

// Every problem of whole records, in the order of a file, and, when given, of
// their map: what CheckRuleData finds but damage. Each finding names its
// record; the records' own offsets are given, whatever they are.
std::vector<Finding> CheckRules(const std::vector<Rule>& rules, const RuleMap* map);

// The findings as JSON: {"clean": bool, "findings": [{kind, offset, line, message}]}.
std::string FindingsJson(const std::vector<Finding>& findings);

}  // namespace rulekit

#endif  // RULEKIT_CHECK_H
