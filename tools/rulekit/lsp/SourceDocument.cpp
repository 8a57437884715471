/*
 * Keeps an editor's text beside an index of where its lines start, and converts between UTF-16
 * positions and byte positions with that index. Set and Replace change the text and rebuild the
 * index before they return, since each lookup relies on the two agreeing. Replace and ToSource
 * both go through Offset, which does the clamping for them.
 */
#include "lsp/SourceDocument.h"

#include <algorithm>

namespace rulekit {

namespace {

// The UTF-16 code units of the UTF-8 sequence that starts with `lead`: two
// for a four-byte sequence, one otherwise (bytes that are no valid start
// count one each, as their replacement character would).
int Utf16Units(unsigned char lead) {
  return lead >= 0xF0 ? 2 : 1;
}

// The bytes of the UTF-8 sequence that starts with `lead`.
size_t SequenceBytes(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

void SourceDocument::Set(std::string text) {
  m_text = std::move(text);
  IndexLines();
}

void SourceDocument::IndexLines() {
  // The first line starts at 0 even in an empty text, so LineCount() is at least 1 and clamping to
  // the last line has a line to land on. "a\n" gives {0, 2}: a final newline opens an empty last
  // line.
  m_starts.assign(1, 0);
  for (size_t i = 0; i < m_text.size(); ++i) {
    if (m_text[i] == '\n') m_starts.push_back(i + 1);
  }
}

std::string SourceDocument::Line(int line) const {
  if (line < 0 || line >= LineCount()) return "";
  const size_t start = m_starts[static_cast<size_t>(line)];
  size_t end = m_text.find('\n', start);
  if (end == std::string::npos) end = m_text.size();
  return m_text.substr(start, end - start);
}

size_t SourceDocument::Offset(LspPosition position) const {
  if (position.line < 0) return 0;
  if (position.line >= LineCount()) return m_text.size();
  const size_t start = m_starts[static_cast<size_t>(position.line)];
  size_t end = m_text.find('\n', start);
  if (end == std::string::npos) end = m_text.size();
  size_t offset = start;
  int units = 0;
  // A position inside a surrogate pair moves past the whole character: with character 1 on a
  // four-byte sequence, units goes from 0 to 2 and offset by 4.
  while (offset < end && units < position.character) {
    const unsigned char lead = static_cast<unsigned char>(m_text[offset]);
    units += Utf16Units(lead);
    offset = std::min(end, offset + SequenceBytes(lead));
  }
  return offset;
}

LspPosition SourceDocument::FromSource(int line, int column) const {
  LspPosition position;
  position.line = std::max(0, std::min(line - 1, LineCount() - 1));
  const size_t start = m_starts[static_cast<size_t>(position.line)];
  size_t end = m_text.find('\n', start);
  if (end == std::string::npos) end = m_text.size();
  const size_t target = std::min(end, start + static_cast<size_t>(std::max(column - 1, 0)));
  for (size_t offset = start; offset < target;) {
    const unsigned char lead = static_cast<unsigned char>(m_text[offset]);
    position.character += Utf16Units(lead);
    offset += SequenceBytes(lead);
  }
  return position;
}

void SourceDocument::ToSource(LspPosition position, int* line, int* column) const {
  const size_t offset = Offset(position);
  // The line is the last one that starts at or before the offset: with starts {0, 4}, offset 4
  // gives index 1, column 1.
  const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
  const size_t index = static_cast<size_t>(after - m_starts.begin()) - 1;
  *line = static_cast<int>(index) + 1;
  *column = static_cast<int>(offset - m_starts[index]) + 1;
}

void SourceDocument::Replace(LspPosition start, LspPosition end, const std::string& text) {
  // Both offsets must be taken before the text changes, while m_starts still describes it.
  size_t from = Offset(start);
  size_t to = Offset(end);
  if (to < from) std::swap(from, to);
  m_text.replace(from, to - from, text);
  IndexLines();
}

}  // namespace rulekit
