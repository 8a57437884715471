// The text form of rule data: one rule per block, one node per line, children
// indented under their parent. docs/rule-text-format.md describes it.
#ifndef RULEKIT_RULE_TEXT_H
#define RULEKIT_RULE_TEXT_H

#include <map>
#include <string>
#include <vector>

#include "model/RuleModel.h"

namespace rulekit {

struct TextError {
  int line = 0;
  int column = 0;
  std::string message;  // what was expected or what is wrong
};

// Parses the text form into complete records. Answers false with the first
// error.
bool ParseRuleText(const std::string& text, std::vector<Rule>* rules, TextError* error);

// Rule names by rule id, from a rule map file.
using NamesById = std::map<uint16_t, std::vector<std::string>>;

// Writes the text form of `rules`, each record with its offset and, when
// `names` is given, the names that the map gives it.
std::string WriteRuleText(const std::vector<Rule>& rules, const NamesById* names);

// One node's line of the text form, without indentation: "ref 20",
// "reserved id=2 index=0 tag=0", "and-lazy".
std::string NodeText(const Node& node);

// A tree's node lines in the text form, the root indented by two spaces.
std::string WriteTree(const Node& root);

// Writes a record cut short by damage, each line commented out, so that it
// shows what was read without being taken for a complete record.
std::string WritePartialRule(const Rule& rule);

}  // namespace rulekit

#endif  // RULEKIT_RULE_TEXT_H
