// The rule language's meaning: ids given to the rules written without one,
// names resolved, types and references checked, and the records and map
// entries that the statements compile to.
#ifndef RULEKIT_LANGUAGE_ANALYSIS_H
#define RULEKIT_LANGUAGE_ANALYSIS_H

#include <vector>

#include "language/RuleLanguage.h"
#include "language/Syntax.h"

namespace rulekit {

// Compiles the parsed statements into `out`, adding to `errors` every one
// found, in no particular order; false when there are any. Also when some
// statements did not parse (`parsedWhole` false): what those that did
// mean is checked, and the names of broken statements count as defined, so
// that one error does not draw more. `out` holds the records of every
// statement that parsed, errors or not, for the lints and the editor.
bool AnalyzeSource(ParsedSource& parsed, const IdLock& lock, bool parsedWhole, CompiledRules* out,
                   std::vector<Diagnostic>* errors);

}  // namespace rulekit

#endif  // RULEKIT_LANGUAGE_ANALYSIS_H
