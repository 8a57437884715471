// The rule language's one canonical layout: what `ruletool fmt` writes.
// Only white space changes: every token stays as written, so the compiled
// bytes never change, and comments and blank-line groups are kept.
#ifndef RULEKIT_LANGUAGE_FORMATTER_H
#define RULEKIT_LANGUAGE_FORMATTER_H

#include <string>
#include <vector>

#include "diagnostics/Diagnostic.h"

namespace rulekit {

// Lines longer than this are broken.
constexpr size_t kFormatWidth = 100;

// The source `text` in the canonical layout:
//   - operators spaced, one space between words, none inside brackets;
//   - an expression longer than the width broken before its
//     lowest-precedence operators, each continuation indented four spaces,
//     a long parenthesized operand or PCI list opened on its line, its
//     inside (one group a line) indented four more, and closed on a line
//     of its own;
//   - consecutive `reserved` and `name` declarations aligned on '=';
//   - a statement with comments inside keeps its lines, each indented by
//     its bracket depth;
//   - one blank line where the source has any between statements, none at
//     the start, one newline at the end;
//   - embedded trees as written.
// Formatting the result again gives it unchanged. False with `errors` when
// the source does not parse.
bool FormatSource(const std::string& text, std::string* formatted, std::vector<Diagnostic>* errors);

}  // namespace rulekit

#endif  // RULEKIT_LANGUAGE_FORMATTER_H
