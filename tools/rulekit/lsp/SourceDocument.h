// A source open in an editor: its text as the client has it, changed in
// place by the client's edits, and the translation between the language's
// positions (lines from 1, byte columns from 1) and the protocol's (lines
// from 0, UTF-16 code units from 0).
#ifndef RULEKIT_LSP_SOURCE_DOCUMENT_H
#define RULEKIT_LSP_SOURCE_DOCUMENT_H

#include <cstddef>
#include <string>
#include <vector>

namespace rulekit {

// A protocol position: a line from 0 and a UTF-16 offset on it.
struct LspPosition {
  int line = 0;
  int character = 0;
};

class SourceDocument {
 public:
  explicit SourceDocument(std::string text = "") { Set(std::move(text)); }

  const std::string& Text() const { return m_text; }
  void Set(std::string text);

  // Replaces the text from `start` to `end` with `text`. Positions past a
  // line's end or past the last line are taken as the nearest place that
  // exists.
  void Replace(LspPosition start, LspPosition end, const std::string& text);

  // The byte offset of a protocol position, clamped into the text.
  size_t Offset(LspPosition position) const;
  // The protocol position of a language position (line and byte column
  // from 1), clamped into the text.
  LspPosition FromSource(int line, int column) const;
  // The language position (line and byte column from 1) of a protocol one.
  void ToSource(LspPosition position, int* line, int* column) const;

  int LineCount() const { return static_cast<int>(m_starts.size()); }
  // Line `line` (from 0) without its end.
  std::string Line(int line) const;

 private:
  void IndexLines();

  std::string m_text;
  std::vector<size_t> m_starts;  // the byte offset of each line
};

}  // namespace rulekit

#endif  // RULEKIT_LSP_SOURCE_DOCUMENT_H
