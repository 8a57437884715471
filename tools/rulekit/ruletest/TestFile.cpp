#include "ruletest/TestFile.h"

#include <algorithm>
#include <map>
#include <utility>

#include "language/Lexer.h"
#include "model/TextHelpers.h"

namespace rulekit {

namespace {

// The most values that a list record counts.
constexpr size_t kMaxListValues = 0xFFFF;

std::string TooLong(size_t values) {
  return "a list holds at most 65535 values, and this one holds " + std::to_string(values);
}

// A test file as the formatter lays it out: every token read, the comments
// passed, and the lines of the layout, each from its first token to the
// next line's first.
struct TestLayout {
  enum class LineKind {
    kStatement,  // source, a given before the cases, a case's or a table's name
    kInCase,     // a case's given, expect or report
    kTableRow,   // a table's header or one of its rows, '|' to '|'
  };
  struct Line {
    LineKind kind;
    size_t first;  // index in `tokens`
  };
  std::vector<SourceToken> tokens;
  std::vector<SourceComment> comments;
  std::vector<Line> lines;
};

// Reads a test file's statements with the rule language's lexer:
//   source "FILE"
//   given SUBJECT = VALUE                  (before the first case: every case's)
//   case "NAME" { given | expect SUBJECT = VALUE | report "LINE" }
//   table "NAME" | given S | expect S | ... |  then rows | VALUE | VALUE | ... |
class TestParser {
 public:
  // With `layout`, every token, comment and line of the layout is kept there.
  TestParser(const std::string& text, Diagnostic* error, TestLayout* layout = nullptr)
      : m_lexer(text, layout != nullptr ? &layout->comments : nullptr),
        m_error(error),
        m_layout(layout) {}

  // The whole text as one host's answer, which an adapter always gives.
  bool ParseHostValue(TestValue* value) {
    m_unansweredAllowed = false;
    if (!Advance() || !Value(value, false)) return false;
    if (m_token.type != TokenType::kEnd)
      return Error(Here(), "expected the value's end, found " + Found());
    return true;
  }

  bool Parse(TestFile* out) {
    if (!Advance()) return false;
    while (m_token.type != TokenType::kEnd) {
      if (!Statement(out)) return false;
    }
    if (out->source.empty())
      return Error({1, 1}, "expected 'source \"FILE\"': the rules that the tests test");
    return true;
  }

 private:
  struct At {
    int line;
    int column;
  };

  bool Statement(TestFile* out) {
    Line(TestLayout::LineKind::kStatement);
    if (IsWord("source")) {
      if (!out->source.empty())
        return Error(Here(), "a second 'source': a test file tests one source");
      out->sourceLine = m_token.line;
      return Advance() && Text("the source's file name", &out->source);
    }
    if (IsWord("given")) {
      if (!out->cases.empty()) {
        return Error(Here(),
                     "'given' after the first case belongs to a case: write it under 'case'");
      }
      out->givens.emplace_back();
      return Advance() && Assignment(&out->givens.back(), false);
    }
    if (IsWord("case")) return Case(out);
    if (IsWord("table")) return Table(out);
    return Error(Here(), "expected 'source', 'given', 'case' or 'table', found " + Found());
  }

  bool Case(TestFile* out) {
    TestCase test;
    test.line = m_token.line;
    if (!Advance() || !Text("the case's name", &test.name)) return false;
    for (;;) {
      Line(TestLayout::LineKind::kInCase);
      if (IsWord("given")) {
        test.givens.emplace_back();
        if (!Advance() || !Assignment(&test.givens.back(), false)) return false;
      } else if (IsWord("expect")) {
        test.expectations.emplace_back();
        if (!Advance() || !Assignment(&test.expectations.back(), true)) return false;
      } else if (IsWord("report")) {
        test.reportsGiven = true;
        test.reports.emplace_back();
        if (!Advance() || !Text("the report's condition", &test.reports.back())) return false;
      } else {
        Unline();
        break;
      }
    }
    if (test.expectations.empty()) {
      return Error({test.line, 1},
                   "case \"" + test.name + "\" expects nothing: add 'expect RULE = VALUE'");
    }
    out->cases.push_back(std::move(test));
    return true;
  }

  // table "NAME", a header row of `given S` and `expect S` cells, then rows
  // of values: each row is a case of its own, "NAME, row N".
  bool Table(TestFile* out) {
    const int line = m_token.line;
    std::string name;
    if (!Advance() || !Text("the table's name", &name)) return false;
    Line(TestLayout::LineKind::kTableRow);
    if (!Expect("|")) return false;
    struct Column {
      bool expected;
      TestSubject subject;
    };
    std::vector<Column> columns;
    do {
      if (!IsWord("given") && !IsWord("expect")) {
        return Error(Here(), "expected 'given NAME' or 'expect NAME' as a column's header, found " +
                                 Found());
      }
      Column column;
      column.expected = IsWord("expect");
      if (!Advance() || !Subject(&column.subject, column.expected) || !Expect("|")) return false;
      columns.push_back(column);
    } while (IsWord("given") || IsWord("expect"));
    unsigned rows = 0;
    while (IsPunct("|")) {
      Line(TestLayout::LineKind::kTableRow);
      TestCase test;
      test.line = m_token.line;
      test.name = name + ", row " + std::to_string(++rows);
      if (!Advance()) return false;
      for (size_t i = 0; i < columns.size(); ++i) {
        TestStatement cell{columns[i].subject, {}};
        if (!Value(&cell.value, columns[i].expected)) return false;
        if (!Expect("|")) return false;
        (columns[i].expected ? test.expectations : test.givens).push_back(cell);
      }
      out->cases.push_back(std::move(test));
    }
    if (rows == 0) return Error({line, 1}, "table \"" + name + "\" has no row");
    return true;
  }

  // SUBJECT = VALUE
  bool Assignment(TestStatement* statement, bool expected) {
    return Subject(&statement->subject, expected) && Expect("=") &&
           Value(&statement->value, expected);
  }

  // NAME, or reserved(ID[, INDEX[, TAG]]) for a given
  bool Subject(TestSubject* subject, bool expected) {
    subject->line = m_token.line;
    subject->column = m_token.column;
    if (!expected && IsWord("reserved")) {
      uint64_t id = 0;
      uint64_t index = 0;
      uint64_t tag = 0;
      if (!Advance() || !Expect("(") || !Number(0xFFFF, "a reserved id", &id)) return false;
      if (IsPunct(",") && (!Advance() || !Number(0xFF, "an index", &index))) return false;
      if (IsPunct(",") && (!Advance() || !Number(0xFF, "a tag", &tag))) return false;
      subject->id = static_cast<uint16_t>(id);
      subject->index = static_cast<uint8_t>(index);
      subject->tag = static_cast<uint8_t>(tag);
      return Expect(")");
    }
    if (m_token.type != TokenType::kWord && m_token.type != TokenType::kName) {
      return Error(Here(), std::string("expected the name of a ") +
                               (expected ? "rule" : "reserved value") + ", found " + Found());
    }
    subject->name = m_token.text;
    subject->length = m_token.length;
    return Advance();
  }

  // A host's answer: NUMBER, a list, one identity, or `unanswered`; a rule's
  // answer: NUMBER, a list, `yes`, `no` or `false`.
  bool Value(TestValue* value, bool expected) {
    const struct {
      const char* word;
      TestValue::Kind kind;
      bool expected;
    } kWords[] = {{"yes", TestValue::Kind::kYes, true},
                  {"no", TestValue::Kind::kNo, true},
                  {"false", TestValue::Kind::kFalse, true},
                  {"unanswered", TestValue::Kind::kUnanswered, false}};
    for (const auto& word : kWords) {
      if (!IsWord(word.word) || (word.kind == TestValue::Kind::kUnanswered && !m_unansweredAllowed))
        continue;
      if (word.expected != expected) {
        return Error(Here(), std::string("'") + word.word + "' is " +
                                 (expected ? "the host's answer, not a rule's"
                                           : "a rule's answer, not the host's"));
      }
      value->kind = word.kind;
      return Advance();
    }
    if (IsPunct("[")) {
      const At opened = Here();
      value->kind = TestValue::Kind::kList;
      if (!Advance()) return false;
      while (!IsPunct("]")) {
        if (!value->list.empty() && !Expect(",")) return false;
        if (!Group(&value->list)) return false;
      }
      // A record counts its values in 16 bits.
      if (value->list.size() > kMaxListValues) return Error(opened, TooLong(value->list.size()));
      return Advance();
    }
    if (m_token.type != TokenType::kNumber) {
      return Error(Here(), std::string("expected ") +
                               (expected              ? "yes, no, false, a number or a list"
                                : m_unansweredAllowed ? "a number, a list or 'unanswered'"
                                                      : "a number or a list") +
                               ", found " + Found());
    }
    // A number, or the first value of one identity: 0x1B4:0x42:0x1C0:0x7.
    const At at = Here();
    uint64_t number = 0;
    if (!Number(0xFFFFFFFF, "a number", &number)) return false;
    if (!IsPunct(":")) {
      value->kind = TestValue::Kind::kNumber;
      value->number = static_cast<uint32_t>(number);
      return true;
    }
    if (number > 0xFFFF) return Error(at, "a PCI value is 16 bits: at most 0xffff");
    value->kind = TestValue::Kind::kList;
    value->list.push_back(static_cast<uint16_t>(number));
    for (int i = 0; i < 3; ++i) {
      if (!Expect(":") || !Item(&value->list)) return false;
    }
    return true;
  }

  // ITEM:ITEM:ITEM:ITEM, where an item is a 16-bit number or * (0xFFFF).
  bool Group(std::vector<uint16_t>* list) {
    for (int i = 0; i < 4; ++i) {
      if (i > 0 && !Expect(":")) return false;
      if (!Item(list)) return false;
    }
    return true;
  }

  bool Item(std::vector<uint16_t>* list) {
    if (IsPunct("*")) {
      list->push_back(0xFFFF);
      return Advance();
    }
    uint64_t number = 0;
    if (!Number(0xFFFF, "a PCI value (at most 0xffff) or *", &number)) return false;
    list->push_back(static_cast<uint16_t>(number));
    return true;
  }

  bool Number(uint64_t max, const char* what, uint64_t* number) {
    if (m_token.type != TokenType::kNumber)
      return Error(Here(), std::string("expected ") + what + ", found " + Found());
    if (m_token.number > max)
      return Error(Here(),
                   std::string("expected ") + what + ", found " + m_token.text + ": too large");
    *number = m_token.number;
    return Advance();
  }

  bool Text(const char* what, std::string* text) {
    if (m_token.type != TokenType::kName) {
      return Error(Here(), std::string("expected ") + what + " in quotes, found " + Found());
    }
    *text = m_token.text;
    return Advance();
  }

  bool Expect(const char* punct) {
    if (!IsPunct(punct))
      return Error(Here(), std::string("expected '") + punct + "', found " + Found());
    return Advance();
  }

  bool Advance() {
    if (!m_lexer.Next(&m_token, m_error)) return false;
    if (m_layout != nullptr) m_layout->tokens.push_back(m_token);
    return true;
  }
  // A line of the layout starts at the current token; Unline takes back
  // one that turned out to start no statement.
  void Line(TestLayout::LineKind kind) {
    if (m_layout != nullptr) m_layout->lines.push_back({kind, m_layout->tokens.size() - 1});
  }
  void Unline() {
    if (m_layout != nullptr) m_layout->lines.pop_back();
  }
  bool IsWord(const char* word) const {
    return m_token.type == TokenType::kWord && m_token.text == word;
  }
  bool IsPunct(const char* punct) const {
    return m_token.type == TokenType::kPunct && m_token.text == punct;
  }
  At Here() const { return {m_token.line, m_token.column}; }
  std::string Found() const {
    switch (m_token.type) {
      case TokenType::kEnd:
        return "the end of the file";
      case TokenType::kName:
        return "\"" + m_token.text + "\"";
      default:
        return "'" + m_token.text + "'";
    }
  }
  bool Error(At at, const std::string& message) {
    *m_error = {at.line, at.column, message};
    return false;
  }

  Lexer m_lexer;
  Diagnostic* m_error;
  TestLayout* m_layout;
  SourceToken m_token;
  bool m_unansweredAllowed = true;
};

}  // namespace

std::string TestValueText(const TestValue& value) {
  switch (value.kind) {
    case TestValue::Kind::kNumber:
      return std::to_string(value.number);
    case TestValue::Kind::kYes:
      return "yes";
    case TestValue::Kind::kNo:
      return "no";
    case TestValue::Kind::kFalse:
      return "false";
    case TestValue::Kind::kUnanswered:
      return "unanswered";
    case TestValue::Kind::kList:
      break;
  }
  return PciListText(value.list.data(), value.list.size());
}

namespace {

// A plain number (decimal, or 0x hex), up to `max`, read without the lexer.
bool PlainNumber(const std::string& text, size_t begin, size_t end, uint64_t max,
                 uint64_t* number) {
  const bool hex = end - begin > 2 && text[begin] == '0' && (text[begin + 1] | 0x20) == 'x';
  if (hex) begin += 2;
  if (begin == end || end - begin > 16) return false;
  *number = 0;
  for (size_t i = begin; i < end; ++i) {
    unsigned digit = 0;
    if (!DigitValue(text[i], hex, &digit)) return false;
    *number = *number * (hex ? 16 : 10) + digit;
  }
  return *number <= max;
}

// The values that fleets and adapter files hold by the million, a number or
// one identity of four plain values, read directly; false for anything else,
// which the test file's parser reads, and says what is wrong with.
bool PlainHostValue(const std::string& text, TestValue* value) {
  uint64_t number = 0;
  if (PlainNumber(text, 0, text.size(), 0xFFFFFFFF, &number)) {
    value->kind = TestValue::Kind::kNumber;
    value->number = static_cast<uint32_t>(number);
    return true;
  }
  size_t begin = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t end = i < 3 ? text.find(':', begin) : text.size();
    if (end == std::string::npos || !PlainNumber(text, begin, end, 0xFFFF, &number)) {
      value->list.clear();
      return false;
    }
    value->list.push_back(static_cast<uint16_t>(number));
    begin = end + 1;
  }
  value->kind = TestValue::Kind::kList;
  return true;
}

}  // namespace

bool ParseHostValue(const std::string& text, TestValue* value, Diagnostic* error) {
  *value = TestValue();
  if (PlainHostValue(text, value)) return true;
  *value = TestValue();
  static const char kOlderList[] = "list:";
  if (text.rfind(kOlderList, 0) != 0) return TestParser(text, error).ParseHostValue(value);
  // list:V,V,...: 16-bit values, each decimal or 0x hex, without spaces.
  value->kind = TestValue::Kind::kList;
  size_t start = sizeof kOlderList - 1;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const int column = static_cast<int>(start) + 1;
    unsigned digit = 0;
    const bool hex = item.size() > 2 && item[0] == '0' && (item[1] == 'x' || item[1] == 'X');
    uint64_t number = 0;
    bool valid = !item.empty() && item.size() <= 18;
    for (size_t i = hex ? 2 : 0; valid && i < item.size(); ++i) {
      valid = DigitValue(item[i], hex, &digit);
      number = number * (hex ? 16 : 10) + digit;
    }
    if (!valid) {
      *error = {1, column,
                item.empty() ? "expected a list value, found nothing"
                             : "expected a list value, found '" + item + "'"};
      return false;
    }
    if (number > 0xFFFF) {
      *error = {1, column, "the list value " + item + " is over 0xffff: PCI values are 16 bits"};
      return false;
    }
    value->list.push_back(static_cast<uint16_t>(number));
    if (value->list.size() > kMaxListValues) {
      *error = {1, 1, TooLong(value->list.size())};
      return false;
    }
    start = end + 1;
    if (end + 1 == text.size()) {
      *error = {1, static_cast<int>(text.size()) + 1, "expected a list value after ','"};
      return false;
    }
  }
  return true;
}

bool ParseTestFile(const std::string& text, TestFile* out, Diagnostic* error) {
  *out = TestFile();
  return TestParser(text, error).Parse(out);
}

namespace {

// A token as the source spells it: a name with its quotes and escapes, a
// number in its own base and case.
std::string Spelling(const std::string& text, const SourceToken& token) {
  return text.substr(token.offset, static_cast<size_t>(token.length));
}

bool IsPunct(const SourceToken& token, const char* punct) {
  return token.type == TokenType::kPunct && token.text == punct;
}

// Whether a space stands between two tokens of one line: none inside
// brackets, around the ':' of a PCI group, before ',', nor between
// `reserved` and its '('.
bool SpaceBetween(const SourceToken& before, const SourceToken& after) {
  if (IsPunct(before, "[") || IsPunct(before, "(") || IsPunct(before, ":")) return false;
  if (IsPunct(after, "]") || IsPunct(after, ")") || IsPunct(after, ",") || IsPunct(after, ":"))
    return false;
  if (IsPunct(after, "(") && before.type == TokenType::kWord && before.text == "reserved")
    return false;
  return true;
}

std::string Joined(const std::string& text, const std::vector<SourceToken>& tokens, size_t first,
                   size_t end) {
  std::string out;
  for (size_t i = first; i < end; ++i) {
    if (i > first && SpaceBetween(tokens[i - 1], tokens[i])) out += ' ';
    out += Spelling(text, tokens[i]);
  }
  return out;
}

// One line of the output: a statement, a table's row, or a comment alone.
struct OutputLine {
  int indent = 0;
  std::vector<std::string> cells;  // a table row's, between its '|'s
  std::string text;                // anything else
  std::string comment;             // a comment after it on its line
  int firstLine = 0;               // in the source
  int lastLine = 0;
  size_t table = 0;  // the rows of one table share a number, from 1
};

// The tokens of a test file read into `layout`, and its comments, as their
// spellings: what the layout may not change.
std::vector<std::string> Spellings(const std::string& text, const TestLayout& layout) {
  std::vector<std::string> out;
  for (const SourceToken& token : layout.tokens) out.push_back(Spelling(text, token));
  for (const SourceComment& comment : layout.comments) out.push_back(comment.text);
  return out;
}

// The same of `text`, read afresh.
std::vector<std::string> Spellings(const std::string& text) {
  TestLayout layout;
  Diagnostic error;
  TestFile file;
  TestParser(text, &error, &layout).Parse(&file);
  return Spellings(text, layout);
}

// The layout's lines as output lines, each token's line in `lineOfToken`.
std::vector<OutputLine> StatementLines(const std::string& text, const TestLayout& layout,
                                       std::vector<size_t>* lineOfToken) {
  const std::vector<SourceToken>& tokens = layout.tokens;
  std::vector<OutputLine> lines;
  lineOfToken->assign(tokens.size(), 0);
  size_t table = 0;
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    const TestLayout::Line& line = layout.lines[i];
    const size_t end = i + 1 < layout.lines.size() ? layout.lines[i + 1].first : tokens.size();
    OutputLine out;
    out.firstLine = tokens[line.first].line;
    out.lastLine = tokens[end - 1].line;
    if (line.kind == TestLayout::LineKind::kTableRow) {
      out.indent = 2;
      if (lines.empty() || lines.back().table == 0) ++table;
      out.table = table;
      size_t cell = line.first + 1;  // past the opening '|'
      for (size_t j = cell; j < end; ++j) {
        if (!IsPunct(tokens[j], "|")) continue;
        out.cells.push_back(Joined(text, tokens, cell, j));
        cell = j + 1;
      }
    } else {
      out.indent = line.kind == TestLayout::LineKind::kInCase ? 2 : 0;
      out.text = Joined(text, tokens, line.first, end);
    }
    for (size_t j = line.first; j < end; ++j) (*lineOfToken)[j] = lines.size();
    lines.push_back(out);
  }
  return lines;
}

// The statement lines with the comments placed among them: a comment after
// a token of its line goes with that token's line; one alone on its line
// is a line of its own, before the first line that starts below it,
// indented as that line.
std::vector<OutputLine> WithComments(const TestLayout& layout, std::vector<OutputLine> lines,
                                     const std::vector<size_t>& lineOfToken) {
  const std::vector<SourceToken>& tokens = layout.tokens;
  std::vector<std::vector<OutputLine>> alone(lines.size() + 1);  // by the line they go before
  size_t next = 0;  // the first token after the comment
  for (const SourceComment& comment : layout.comments) {
    while (next < tokens.size() &&
           (tokens[next].line < comment.line ||
            (tokens[next].line == comment.line && tokens[next].column < comment.column))) {
      ++next;
    }
    // The output line before which the comment goes alone.
    size_t before = 0;
    if (next > 0 && tokens[next - 1].line == comment.line) {
      // After the last token of its output line it goes after that line.
      // Inside a statement that spans lines, which becomes one line, it
      // would run to that line's end: it goes before it, alone.
      before = lineOfToken[next - 1];
      if (next == tokens.size() || lineOfToken[next] != before) {
        std::string& after = lines[before].comment;
        after += (after.empty() ? "" : " ") + comment.text;
        continue;
      }
    } else {
      while (before < lines.size() && lines[before].firstLine <= comment.line) ++before;
      // Alone on a line inside a statement that spans lines: before it.
      if (before > 0 && lines[before - 1].lastLine > comment.line) --before;
    }
    OutputLine own;
    own.text = comment.text;
    own.indent = before < lines.size() ? lines[before].indent : 0;
    own.firstLine = own.lastLine = comment.line;
    alone[before].push_back(own);
  }
  std::vector<OutputLine> all;
  for (size_t i = 0; i <= lines.size(); ++i) {
    all.insert(all.end(), alone[i].begin(), alone[i].end());
    if (i < lines.size()) all.push_back(lines[i]);
  }
  return all;
}

// The lines as text: each table's columns as wide as their widest cell,
// and one blank line where the source has any.
std::string Rendered(const std::vector<OutputLine>& lines) {
  std::map<size_t, std::vector<size_t>> widths;  // by table
  for (const OutputLine& line : lines) {
    if (line.table == 0) continue;
    std::vector<size_t>& width = widths[line.table];
    width.resize(std::max(width.size(), line.cells.size()));
    for (size_t i = 0; i < line.cells.size(); ++i)
      width[i] = std::max(width[i], line.cells[i].size());
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const OutputLine& line = lines[i];
    if (i > 0 && line.firstLine > lines[i - 1].lastLine + 1) out += '\n';
    out += std::string(static_cast<size_t>(line.indent), ' ');
    if (line.table != 0) {
      const std::vector<size_t>& width = widths[line.table];
      out += "|";
      for (size_t j = 0; j < line.cells.size(); ++j) {
        out += " " + line.cells[j] + std::string(width[j] - line.cells[j].size(), ' ') + " |";
      }
    } else {
      out += line.text;
    }
    if (!line.comment.empty()) out += "  " + line.comment;
    out += '\n';
  }
  return out;
}

}  // namespace

bool FormatTestFile(const std::string& text, std::string* formatted, Diagnostic* error) {
  TestLayout layout;
  TestFile file;
  if (!TestParser(text, error, &layout).Parse(&file)) return false;
  const std::vector<std::string> written = Spellings(text, layout);
  layout.tokens.pop_back();  // the end
  std::vector<size_t> lineOfToken;
  std::vector<OutputLine> lines = StatementLines(text, layout, &lineOfToken);
  *formatted = Rendered(WithComments(layout, std::move(lines), lineOfToken));
  if (Spellings(*formatted) != written) {
    *error = {1, 1, "internal error: the layout would change the file's tokens or comments"};
    return false;
  }
  return true;
}

namespace {

// Whether `piece` (whose '?' matches any character) stands in `name` at `at`.
bool PieceAt(const std::string& name, const std::string& piece, size_t at) {
  if (at > name.size() || piece.size() > name.size() - at) return false;
  for (size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] != '?' && piece[i] != name[at + i]) return false;
  }
  return true;
}

// Where `piece` (whose '?' matches any character) first occurs in `name` at
// or after `from`; npos when nowhere.
size_t FindPiece(const std::string& name, const std::string& piece, size_t from) {
  if (piece.size() > name.size()) return std::string::npos;
  for (size_t start = from; start + piece.size() <= name.size(); ++start) {
    if (PieceAt(name, piece, start)) return start;
  }
  return std::string::npos;
}

}  // namespace

bool CaseNameMatches(const std::string& name, const std::string& pattern) {
  // A leading ^ holds the match to the name's start, a trailing $ to its end.
  const bool fromStart = !pattern.empty() && pattern.front() == '^';
  const bool toEnd = pattern.size() > fromStart && pattern.back() == '$';
  const std::string body = pattern.substr(fromStart, pattern.size() - fromStart - toEnd);
  std::vector<std::string> pieces;
  for (size_t begin = 0;;) {
    const size_t end = body.find('*', begin);
    pieces.push_back(body.substr(begin, end == std::string::npos ? end : end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  // Each piece between stars found in turn, at its first place after the
  // one before: an earlier place never leaves less room for the rest, so no
  // choice is taken back. An anchored first piece has one place, and so has
  // an anchored last one.
  size_t at = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    const bool last = i + 1 == pieces.size();
    size_t found;
    if (last && toEnd) {
      found = name.size() >= piece.size() ? name.size() - piece.size() : std::string::npos;
      if (found == std::string::npos || found < at || (i == 0 && fromStart && found != 0) ||
          !PieceAt(name, piece, found)) {
        return false;
      }
    } else if (i == 0 && fromStart) {
      if (!PieceAt(name, piece, 0)) return false;
      found = 0;
    } else {
      found = FindPiece(name, piece, at);
      if (found == std::string::npos) return false;
    }
    at = found + piece.size();
  }
  return true;
}

}  // namespace rulekit
