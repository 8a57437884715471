// The language's lints: sources that compile but rarely mean what they
// say, most of them habits that other languages teach. Each is a warning
// with a name of its own (CompilerWarnings lists them).
#ifndef RULEKIT_LANGUAGE_LINTS_H
#define RULEKIT_LANGUAGE_LINTS_H

#include <vector>

#include "diagnostics/Diagnostic.h"
#include "language/RuleLanguage.h"
#include "language/Syntax.h"

namespace rulekit {

// The lints of the source `text`, parsed and compiled into `compiled`,
// whose records hold the parsed statements' trees in their order. A rule
// that uses a name that nothing defines is not linted: what it means is
// unknown.
void LintSource(const std::string& text, const ParsedSource& parsed, const CompiledRules& compiled,
                std::vector<Diagnostic>* warnings);

}  // namespace rulekit

#endif  // RULEKIT_LANGUAGE_LINTS_H
