// The rule language's meaning: ids given to the rules written without one,
// names resolved, types and references checked, and the records and map
// entries that the statements compile to.
#ifndef RULEKIT_LANGUAGE_ANALYSIS_H
#define RULEKIT_LANGUAGE_ANALYSIS_H

#include <vector>

#include "language/RuleLanguage.h"
#include "language/Syntax.h"

namespace rulekit {

// Compiles the parsed statements into `out`; false with `errors` (every one
// found, in no particular order) when the source means nothing whole.
bool AnalyzeSource(ParsedSource& parsed, const IdLock& lock, CompiledRules* out,
                   std::vector<Diagnostic>* errors);

// What can be said of a source that did not parse whole: names defined
// twice, and uses of names that no statement defines (with the nearest
// names that one does). The names of broken statements count as defined.
void AnalyzeNames(ParsedSource& parsed, std::vector<Diagnostic>* errors);

}  // namespace rulekit

#endif  // RULEKIT_LANGUAGE_ANALYSIS_H
