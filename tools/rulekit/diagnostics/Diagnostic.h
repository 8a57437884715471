// What the tools say about a source, each at its place: errors, warnings
// with their names, the notes that point at other places, and fixes that
// can be applied mechanically. Every command prints them in one format.
#ifndef RULEKIT_DIAGNOSTICS_DIAGNOSTIC_H
#define RULEKIT_DIAGNOSTICS_DIAGNOSTIC_H

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rulekit {

enum class Severity { kError, kWarning, kNote };

// Another place that matters to a diagnostic: where a '(' was opened, where
// a name was first defined.
struct DiagnosticNote {
  DiagnosticNote() = default;
  DiagnosticNote(int atLine, int atColumn, int columns, std::string text, std::string inFile = "")
      : line(atLine),
        column(atColumn),
        length(columns),
        message(std::move(text)),
        path(std::move(inFile)) {}

  int line = 0;
  int column = 0;
  int length = 1;
  std::string message;
  std::string path;  // of another file that it points into; "" for the diagnostic's own
};

// A mechanical fix: `length` columns from (line, column) replaced by `text`;
// a length of 0 inserts.
struct FixIt {
  int line = 0;
  int column = 0;
  int length = 0;
  std::string text;
};

struct Diagnostic {
  Diagnostic() = default;
  Diagnostic(int atLine, int atColumn, std::string text, int ruleIndex = -1, int columns = 1,
             Severity level = Severity::kError, std::string name = "")
      : line(atLine),
        column(atColumn),
        message(std::move(text)),
        rule(ruleIndex),
        length(columns),
        severity(level),
        warning(std::move(name)) {}

  int line = 0;
  int column = 0;
  std::string message;
  int rule = -1;   // the index of the rule statement it concerns, or -1
  int length = 1;  // the columns of its range on its line, from `column`
  Severity severity = Severity::kError;
  std::string warning;  // a warning's name, as -W takes it; "" for none
  std::vector<DiagnosticNote> notes;
  std::vector<FixIt> fixes;
};

// Sorts into source order, keeping the order of those at one place.
void SortBySource(std::vector<Diagnostic>* diagnostics);

// At most this many errors are reported for one file; the one after them
// says that the rest are not.
constexpr size_t kMaxErrors = 50;

// Keeps the first kMaxErrors errors in source order and drops the rest,
// saying so at the first one dropped.
void LimitErrors(std::vector<Diagnostic>* errors);

// The diagnostics of the source `text`, read from `path`, as people read
// them: "PATH:LINE:COL: error|warning|note: MESSAGE [-Wname]", the source
// line, a caret with '~' under the range, the notes the same way, and each
// fix as "fix-it:PATH:{L:C-L:C}:"TEXT"". A note in another file is shown
// from that file's text in `otherFiles`, by path.
std::string DiagnosticsText(const std::string& path, const std::string& text,
                            const std::vector<Diagnostic>& diagnostics,
                            const std::map<std::string, std::string>& otherFiles = {});

}  // namespace rulekit

#endif  // RULEKIT_DIAGNOSTICS_DIAGNOSTIC_H
