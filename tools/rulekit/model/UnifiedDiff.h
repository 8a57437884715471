// Two versions of a text as a unified diff, as diff -u writes it.
#ifndef RULEKIT_MODEL_UNIFIED_DIFF_H
#define RULEKIT_MODEL_UNIFIED_DIFF_H

#include <string>

namespace rulekit {

// The changes from `before` to `after`, line by line, with three lines of
// context, both sides named `path` ("--- path", "+++ path"); "" when the two
// are the same.
std::string UnifiedDiff(const std::string& path, const std::string& before,
                        const std::string& after);

}  // namespace rulekit

#endif  // RULEKIT_MODEL_UNIFIED_DIFF_H
