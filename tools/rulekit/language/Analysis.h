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
                   std::vector<SourceError>* errors);

}  // namespace rulekit

#endif  // RULEKIT_LANGUAGE_ANALYSIS_H
