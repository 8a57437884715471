// The rule map file as ruletool reads it: the module's syntax (an id, '=',
// and a name; entries separated by white space), with the line of each entry
// and of each stretch of text that holds no entry.
#ifndef RULEKIT_RULE_MAP_H
#define RULEKIT_RULE_MAP_H

#include <cstdint>
#include <string>
#include <vector>

namespace rulekit {

struct MapEntry {
  std::string name;
  uint16_t id = 0;  // the number's low 16 bits, as the module takes it
  int line = 0;
};

struct MapProblem {
  int line = 0;
  std::string what;
  const char* kind = "no-entry";  // check's name for it
};

struct RuleMap {
  std::vector<MapEntry> entries;     // in file order, repeated names included
  std::vector<MapProblem> problems;  // text that the module skips or drops
};

// Reads the map's text as the module reads the file.
RuleMap ParseRuleMap(const std::string& text);

// The names that the module keeps: the first entry of each name, in the
// module's order (by the bytes of the name).
std::vector<MapEntry> DistinctNames(const RuleMap& map);

}  // namespace rulekit

#endif  // RULEKIT_RULE_MAP_H
