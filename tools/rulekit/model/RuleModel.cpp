/*
 * Resolves ids to rules and to the names a source gives them, with an empty or numeric text where
 * there is no name.
 */
#include "model/RuleModel.h"

namespace rulekit {

std::string NestingLimitText() {
  return std::to_string(kMaxNesting) + " levels";
}

RuleSet EffectiveRules(const std::vector<Rule>& rules) {
  RuleSet set;
  // The set points into the vector's rules, so the vector must outlive it and not be changed
  // meanwhile.
  for (const Rule& rule : rules) set[rule.id] = &rule;
  return set;
}

std::string RuleNameSuffix(uint16_t id, const SourceNames& names) {
  const auto name = names.rules.find(id);
  return name == names.rules.end() ? "" : " (" + name->second + ")";
}

std::string NameSuffix(const Node& node, const SourceNames& names) {
  if (node.kind == TokenKind::kRef) {
    return RuleNameSuffix(node.id, names);
  } else if (node.kind == TokenKind::kReserved) {
    const auto name = names.reserved.find({node.id, node.index, node.tag});
    if (name != names.reserved.end()) return " (" + name->second + ")";
  }
  return "";
}

std::string ReservedText(uint16_t id, uint8_t index, const SourceNames& names) {
  // Keys sort by id, index and tag, so this finds the lowest tag named for the id and index, if
  // there is one.
  const auto named = names.reserved.lower_bound({id, index, 0});
  if (named != names.reserved.end() && std::get<0>(named->first) == id &&
      std::get<1>(named->first) == index) {
    return named->second;
  }
  return "reserved value " + std::to_string(id) + " index " + std::to_string(index);
}

}  // namespace rulekit
