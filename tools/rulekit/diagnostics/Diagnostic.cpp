/*
 * Turns diagnostics into the text people read, and sorts and caps lists of errors. DiagnosticsText
 * indexes the source's lines once, then writes for each diagnostic a headline, an excerpt with a
 * caret, its notes and its fixes. Lines and columns count from 1, and a place without a source
 * line yields no excerpt. Rendering follows the order of the list it gets, so sorting is a
 * separate step for the caller.
 */
#include "diagnostics/Diagnostic.h"

#include <algorithm>

namespace rulekit {

namespace {

// Lines longer than this are shown as a window around the caret.
constexpr int kShownColumns = 160;

const char* SeverityText(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      return "note";
  }
  return "error";
}

// The source's lines, found once, by number from 1.
class SourceLines {
 public:
  // Keeps a reference to `text`, not a copy, so the string must outlive this object. "a\nb" gives
  // the starts 0 and 2.
  explicit SourceLines(const std::string& text) : m_text(text) {
    m_starts.push_back(0);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') m_starts.push_back(i + 1);
    }
  }

  // Line `line` without its end; "" past the text.
  std::string Line(int line) const {
    if (line < 1 || static_cast<size_t>(line) > m_starts.size()) return "";
    const size_t start = m_starts[line - 1];
    // After a final newline the last start equals the text's size; the search then finds nothing
    // and the line comes out empty.
    size_t end = m_text.find('\n', start);
    if (end == std::string::npos) end = m_text.size();
    if (end > start && m_text[end - 1] == '\r') --end;
    return m_text.substr(start, end - start);
  }

 private:
  const std::string& m_text;
  std::vector<size_t> m_starts;
};

// The source line with a caret under `column` and '~' under the rest of the
// range; tabs are kept in the caret line so that both line up.
std::string Excerpt(const SourceLines& lines, int line, int column, int length) {
  std::string source = lines.Line(line);
  if (line < 1 || column < 1 || source.empty()) return "";
  size_t first = static_cast<size_t>(column - 1);
  size_t shownFrom = 0;
  std::string prefix;
  // On a line of 300 columns with the caret at column 201, `first` is 200 and the window starts at
  // 120. It shows 160 columns with "..." at both ends, and the caret moves to 200 - 120 + 3 = 83.
  if (source.size() > kShownColumns && first > kShownColumns / 2) {
    shownFrom = first - kShownColumns / 2;
    prefix = "...";
  }
  std::string shown = prefix + source.substr(shownFrom, kShownColumns);
  if (shownFrom + kShownColumns < source.size()) shown += "...";
  first = first - shownFrom + prefix.size();
  std::string marks;
  for (size_t i = 0; i < first; ++i) marks += i < shown.size() && shown[i] == '\t' ? '\t' : ' ';
  marks += '^';
  // The range is cut at the end of the shown text, yet the caret itself stays even when it stands
  // just past that end. A length below 1 counts as 1; a length of 3 gives "^~~".
  const size_t end =
      std::min(first + static_cast<size_t>(std::max(length, 1)), std::max(shown.size(), first + 1));
  for (size_t i = first + 1; i < end; ++i) marks += '~';
  const std::string number = std::to_string(line);
  const std::string gutter(std::max<size_t>(number.size(), 4), ' ');
  std::string padded = gutter.substr(number.size()) + number;
  return padded + " | " + shown + "\n" + gutter + " | " + marks + "\n";
}

std::string Place(const std::string& path, int line, int column) {
  return path + ":" + std::to_string(line) + ":" + std::to_string(column);
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

void SortBySource(std::vector<Diagnostic>* diagnostics) {
  // The sort must be stable: diagnostics at the same line and column keep the order in which they
  // were added.
  std::stable_sort(diagnostics->begin(), diagnostics->end(),
                   [](const Diagnostic& a, const Diagnostic& b) {
                     return a.line != b.line ? a.line < b.line : a.column < b.column;
                   });
}

void LimitErrors(std::vector<Diagnostic>* errors) {
  SortBySource(errors);
  if (errors->size() <= kMaxErrors) return;
  // Copied before the resize drops it, so the closing message stands at the first error left out.
  // With 53 errors, 50 stay and the copy of the 51st becomes the last entry.
  Diagnostic stop = (*errors)[kMaxErrors];
  stop.message = "too many errors: stopping after " + std::to_string(kMaxErrors);
  stop.length = 1;
  stop.notes.clear();
  stop.fixes.clear();
  errors->resize(kMaxErrors);
  errors->push_back(stop);
}

std::string DiagnosticsText(const std::string& path, const std::string& text,
                            const std::vector<Diagnostic>& diagnostics,
                            const std::map<std::string, std::string>& otherFiles) {
  const SourceLines lines(text);
  // These hold references into `otherFiles`, which lives until the call returns.
  std::map<std::string, SourceLines> others;
  for (const auto& [otherPath, otherText] : otherFiles)
    others.emplace(otherPath, SourceLines(otherText));
  std::string out;
  for (const Diagnostic& d : diagnostics) {
    out += Place(path, d.line, d.column) + ": " + SeverityText(d.severity) + ": " + d.message;
    if (!d.warning.empty()) {
      // An error that carries a warning's name is one that WarningOptions::Apply raised, so both
      // options are shown.
      out += d.severity == Severity::kError ? " [-Werror,-W" + d.warning + "]"
                                            : " [-W" + d.warning + "]";
    }
    out += "\n" + Excerpt(lines, d.line, d.column, d.length);
    for (const DiagnosticNote& note : d.notes) {
      if (note.path.empty()) {
        out += Place(path, note.line, note.column) + ": note: " + note.message + "\n";
        out += Excerpt(lines, note.line, note.column, note.length);
        continue;
      }
      out += Place(note.path, note.line, note.column) + ": note: " + note.message + "\n";
      const auto other = others.find(note.path);
      // A note whose file has no text here keeps its headline and goes without an excerpt.
      if (other != others.end()) out += Excerpt(other->second, note.line, note.column, note.length);
    }
    for (const FixIt& fix : d.fixes) {
      // The end column is exclusive: column 5 with length 3 prints 5 to 8, and an insertion prints
      // the same column twice.
      out += "fix-it:" + path + ":{" + std::to_string(fix.line) + ":" + std::to_string(fix.column) +
             "-" + std::to_string(fix.line) + ":" + std::to_string(fix.column + fix.length) +
             "}:" + Quoted(fix.text) + "\n";
    }
  }
  return out;
}

}  // namespace rulekit
