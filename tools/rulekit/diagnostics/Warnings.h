// The warnings' names and what -W options do with them: each warning is on
// unless -Wno-NAME turns it off; -Werror makes every warning an error, and
// -Werror=NAME one of them.
#ifndef RULEKIT_DIAGNOSTICS_WARNINGS_H
#define RULEKIT_DIAGNOSTICS_WARNINGS_H

#include <set>
#include <string>
#include <vector>

#include "diagnostics/Diagnostic.h"

namespace rulekit {

// A warning that the tools give: its name and what it catches, in one line.
struct WarningInfo {
  std::string name;
  std::string summary;
};

class WarningOptions {
 public:
  // Takes one argument that starts with "-W"; false with `error` set when
  // it names no warning of `known` (with the nearest names) or is malformed.
  bool Parse(const std::string& argument, const std::vector<WarningInfo>& known,
             std::string* error);

  // Drops the warnings turned off and makes errors of those that -Werror
  // names; other diagnostics pass as they are.
  void Apply(std::vector<Diagnostic>* diagnostics) const;

 private:
  std::set<std::string> m_off;
  std::set<std::string> m_errors;
  bool m_allErrors = false;
};

// The names of `candidates` nearest to `name`, as a did-you-mean offers
// them: at most three, each within a third of the name's length in edits
// (at least one edit), nearest first.
std::vector<std::string> NearestNames(const std::string& name,
                                      const std::vector<std::string>& candidates);

// "'A'", "'A' or 'B'", "'A', 'B' or 'C'".
std::string AlternativesText(const std::vector<std::string>& names);

}  // namespace rulekit

#endif  // RULEKIT_DIAGNOSTICS_WARNINGS_H
