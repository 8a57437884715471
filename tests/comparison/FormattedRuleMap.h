// The rule map read as the formatted input of the C library reads it, one
// fscanf("%d=%255s") per entry: the reference that the module's own map
// reader must agree with, on every platform's C library.
#ifndef TESTS_FORMATTED_RULE_MAP_H
#define TESTS_FORMATTED_RULE_MAP_H

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace comparison {

// The distinct names of the map `stream`, each with its rule id, in the
// order of their first entries.
std::vector<std::pair<std::string, unsigned short>> ReadRuleMapFormatted(FILE* stream);

}  // namespace comparison

#endif  // TESTS_FORMATTED_RULE_MAP_H
