// The rule data file's bytes to and from the model.
#ifndef RULEKIT_RULE_BINARY_H
#define RULEKIT_RULE_BINARY_H

#include <string>
#include <vector>

#include "model/RuleModel.h"

namespace rulekit {

// The bytes of complete records.
std::string Encode(const std::vector<Rule>& rules);

// A damaged record: where the reading stopped and why.
struct Damage {
  size_t record = 0;       // index of the damaged record
  size_t offset = 0;       // where the reading stopped
  std::string what;        // "ends inside its fields", ...
  bool toolLimit = false;  // not damage: the tree nests deeper than the tools follow
};

struct Decoded {
  std::vector<Rule> rules;  // the complete records
  bool damaged = false;
  Damage damage;
  Rule partial;  // the damaged record as far as it was read
};

// Reads records as the module does: until the end of the bytes, stopping at
// the first damaged record.
Decoded Decode(const std::string& bytes);

}  // namespace rulekit

#endif  // RULEKIT_RULE_BINARY_H
