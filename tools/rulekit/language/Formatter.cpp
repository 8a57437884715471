#include "language/Formatter.h"

#include <algorithm>
#include <map>

#include "language/Lexer.h"
#include "language/RuleLanguage.h"
#include "language/Syntax.h"

namespace rulekit {

namespace {

constexpr size_t kIndent = 4;

bool IsPunctToken(const SourceToken& token, const char* text) {
  return token.type == TokenType::kPunct && token.text == text;
}
bool IsWordToken(const SourceToken& token, const char* text) {
  return token.type == TokenType::kWord && token.text == text;
}

// A statement as the lexer gives it: its tokens, and an embedded tree's
// lines as written.
struct Statement {
  std::vector<SourceToken> tokens;
  std::vector<std::string> treeLines;  // without the blank lines that end them
  int firstLine = 0;
  int lastLine = 0;                     // of its last token, or its tree's last line
  std::map<int, std::string> trailing;  // comments after a token, by line
  std::map<int, std::string> inside;    // comments on lines of their own within it
};

// What a source is, in line order: statements and the comments between
// them.
struct Item {
  int firstLine = 0;
  int lastLine = 0;
  const Statement* statement = nullptr;  // or a comment line
  std::string comment;
};

// The source's statements, each tree's lines taken whole, and its comments.
class Splitter {
 public:
  explicit Splitter(const std::string& text) : m_lexer(text, &comments) {}

  bool Split() {
    SourceToken token;
    Diagnostic error;
    while (m_lexer.Next(&token, &error) && token.type != TokenType::kEnd) {
      if (statements.empty() || StartsStatement(token))
        statements.push_back({{}, {}, token.line, token.line, {}, {}});
      Statement& statement = statements.back();
      statement.tokens.push_back(token);
      statement.lastLine = token.line;
      if (IsWordToken(token, "tree")) TakeTree(&statement);
    }
    return token.type == TokenType::kEnd;
  }

  std::vector<Statement> statements;
  std::vector<SourceComment> comments;

 private:
  bool StartsStatement(const SourceToken& token) { return m_lexer.StartsStatement(token); }

  void TakeTree(Statement* statement) {
    std::string lines;
    int firstLine = 0;
    m_lexer.TakeIndentedLines(&lines, &firstLine);
    size_t start = 0;
    int line = firstLine;
    while (start < lines.size()) {
      const size_t end = lines.find('\n', start);
      // White space that ends a line means nothing to the tree form.
      std::string one = lines.substr(start, end - start);
      one.erase(one.find_last_not_of(" \t\r") + 1);
      statement->treeLines.push_back(one);
      if (!one.empty()) statement->lastLine = line;
      start = end + 1;
      ++line;
    }
    while (!statement->treeLines.empty() && statement->treeLines.back().empty())
      statement->treeLines.pop_back();
  }

  Lexer m_lexer;
};

// Lays out one statement's tokens.
class StatementWriter {
 public:
  StatementWriter(const std::string& text, const Statement& statement)
      : m_text(text), m_statement(statement) {
    const std::vector<SourceToken>& tokens = statement.tokens;
    m_match.assign(tokens.size(), -1);
    m_inList.assign(tokens.size(), false);
    m_depth.assign(tokens.size(), 0);
    std::vector<size_t> open;
    for (size_t i = 0; i < tokens.size(); ++i) {
      m_depth[i] = static_cast<int>(open.size());
      if (IsPunctToken(tokens[i], "(") || IsPunctToken(tokens[i], "[")) open.push_back(i);
      if ((IsPunctToken(tokens[i], ")") || IsPunctToken(tokens[i], "]")) && !open.empty()) {
        m_match[open.back()] = static_cast<int>(i);
        m_match[i] = static_cast<int>(open.back());
        open.pop_back();
        m_depth[i] = static_cast<int>(open.size());
      }
      m_inList[i] = !open.empty() && IsPunctToken(tokens[open.back()], "[");
    }
  }

  std::vector<std::string> Write() {
    const bool commented =
        !m_statement.inside.empty() ||
        std::any_of(m_statement.trailing.begin(), m_statement.trailing.end(),
                    [&](const auto& entry) { return entry.first != LastTokenLine(); });
    if (commented) {
      WriteAsWritten();
    } else {
      WriteCanonical();
      AddTrailing(LastTokenLine());
    }
    for (const std::string& line : m_statement.treeLines) m_lines.push_back(line);
    return m_lines;
  }

 private:
  int LastTokenLine() const { return m_statement.tokens.back().line; }

  std::string Source(size_t i) const {
    const SourceToken& token = m_statement.tokens[i];
    return m_text.substr(token.offset, static_cast<size_t>(token.length));
  }

  bool NeedsSpace(size_t previous, size_t current) const {
    const SourceToken& p = m_statement.tokens[previous];
    const SourceToken& c = m_statement.tokens[current];
    if (IsPunctToken(p, "(") || IsPunctToken(p, "[") || IsPunctToken(p, "{") ||
        IsPunctToken(p, "!") || IsPunctToken(p, "~") || IsPunctToken(p, ".."))
      return false;
    if (IsPunctToken(c, ")") || IsPunctToken(c, "]") || IsPunctToken(c, "}") ||
        IsPunctToken(c, ",") || IsPunctToken(c, ".."))
      return false;
    if (m_inList[current] && (IsPunctToken(c, ":") || IsPunctToken(p, ":"))) return false;
    if (IsPunctToken(c, "(") && (IsWordToken(p, "ref") || IsWordToken(p, "reserved"))) return false;
    return true;
  }

  // Tokens [begin, end) on one line.
  std::string Flat(size_t begin, size_t end) const {
    std::string out;
    for (size_t i = begin; i < end; ++i) {
      if (i > begin && NeedsSpace(i - 1, i)) out += ' ';
      out += Source(i);
    }
    return out;
  }

  int LevelAt(size_t i) const {
    const BinaryOperator* op = BinaryOperatorOf(m_statement.tokens[i]);
    return op == nullptr ? 0 : op->level;
  }

  // The loosest binary operators of [begin, end) outside its brackets.
  std::vector<size_t> LoosestOperators(size_t begin, size_t end) const {
    const int base = m_depth[begin];
    int loosest = kBinaryLevels + 1;
    std::vector<size_t> found;
    for (size_t i = begin; i < end; ++i) {
      const int level = LevelAt(i);
      if (level == 0 || m_depth[i] != base || m_inList[i] != m_inList[begin]) continue;
      if (i == begin) continue;  // an operator never opens an operand
      if (level < loosest) {
        loosest = level;
        found.clear();
      }
      if (level == loosest) found.push_back(i);
    }
    return found;
  }

  void WriteCanonical() {
    const std::vector<SourceToken>& tokens = m_statement.tokens;
    size_t equals = tokens.size();
    if (IsWordToken(tokens[0], "rule") || IsWordToken(tokens[0], "replaced")) {
      for (size_t i = 0; i < tokens.size(); ++i) {
        if (IsPunctToken(tokens[i], "=")) {
          equals = i;
          break;
        }
      }
    }
    if (equals + 1 >= tokens.size()) {
      m_lines.push_back(Flat(0, tokens.size()));
      return;
    }
    m_lines.push_back(Flat(0, equals + 1) + " ");
    Layout(equals + 1, tokens.size(), 0, false);
  }

  // Lays out [begin, end) from the end of the last line, whose indent is
  // `indent`; `blockStart`: the range begins its line.
  void Layout(size_t begin, size_t end, size_t indent, bool blockStart) {
    const std::string flat = Flat(begin, end);
    if (m_lines.back().size() + flat.size() <= kFormatWidth) {
      m_lines.back() += flat;
      return;
    }
    const std::vector<size_t> operators = LoosestOperators(begin, end);
    const std::vector<SourceToken>& tokens = m_statement.tokens;
    if (operators.size() == 1 && IsWordToken(tokens[operators[0]], "matches") &&
        IsPunctToken(tokens[operators[0] + 1], "[") &&
        m_match[operators[0] + 1] == static_cast<int>(end) - 1) {
      // A PCI list: its groups go a line each, after the operator.
      m_lines.back() += Flat(begin, operators[0] + 1) + " ";
      Layout(operators[0] + 1, end, indent, blockStart);
      return;
    }
    if (!operators.empty()) {
      const size_t operatorIndent = blockStart ? indent : indent + kIndent;
      Layout(begin, operators[0], indent, blockStart);
      for (size_t k = 0; k < operators.size(); ++k) {
        const size_t operandEnd = k + 1 < operators.size() ? operators[k + 1] : end;
        m_lines.push_back(std::string(operatorIndent, ' ') + Source(operators[k]) + " ");
        Layout(operators[k] + 1, operandEnd, operatorIndent, false);
      }
      return;
    }
    if (IsPunctToken(tokens[begin], "!") || IsPunctToken(tokens[begin], "~")) {
      m_lines.back() += Source(begin);
      Layout(begin + 1, end, indent, false);
      return;
    }
    const bool bracketed = (IsPunctToken(tokens[begin], "(") || IsPunctToken(tokens[begin], "[")) &&
                           m_match[begin] == static_cast<int>(end) - 1;
    if (!bracketed) {
      m_lines.back() += flat;  // a name, a number, ref(...), reserved(...): no break inside
      return;
    }
    m_lines.back() += Source(begin);
    if (IsPunctToken(tokens[begin], "[")) {
      WriteGroups(begin + 1, end - 1, indent + kIndent);
    } else {
      m_lines.push_back(std::string(indent + kIndent, ' '));
      Layout(begin + 1, end - 1, indent + kIndent, true);
    }
    m_lines.push_back(std::string(indent, ' ') + Source(end - 1));
  }

  // A PCI list's groups, a line each.
  void WriteGroups(size_t begin, size_t end, size_t indent) {
    size_t start = begin;
    for (size_t i = begin; i <= end; ++i) {
      if (i < end && !IsPunctToken(m_statement.tokens[i], ",")) continue;
      if (i > start)
        m_lines.push_back(std::string(indent, ' ') + Flat(start, std::min(i + 1, end)));
      start = i + 1;
    }
  }

  // A statement with comments inside: its lines as written, each indented
  // by its bracket depth, the comments where they are.
  void WriteAsWritten() {
    const std::vector<SourceToken>& tokens = m_statement.tokens;
    auto inside = m_statement.inside.begin();
    size_t i = 0;
    while (i < tokens.size()) {
      const int line = tokens[i].line;
      size_t end = i;
      while (end < tokens.size() && tokens[end].line == line) ++end;
      // A closing bracket's depth is the one outside it.
      const size_t indent = i == 0 ? 0 : kIndent + kIndent * static_cast<size_t>(m_depth[i]);
      for (; inside != m_statement.inside.end() && inside->first < line; ++inside) {
        m_lines.push_back(std::string(kIndent + kIndent * static_cast<size_t>(m_depth[i]), ' ') +
                          inside->second);
      }
      m_lines.push_back(std::string(indent, ' ') + Flat(i, end));
      AddTrailing(line);
      i = end;
    }
  }

  void AddTrailing(int line) {
    const auto comment = m_statement.trailing.find(line);
    if (comment != m_statement.trailing.end()) m_lines.back() += "  " + comment->second;
  }

  const std::string& m_text;
  const Statement& m_statement;
  std::vector<int> m_match;    // the index of each bracket's partner
  std::vector<bool> m_inList;  // within a PCI list's brackets
  std::vector<int> m_depth;    // brackets open around each token
  std::vector<std::string> m_lines;
};

// Which statement each comment belongs to, or none: a comment after a token
// trails it; one on a line of its own within a statement is inside it.
std::vector<Item> Items(std::vector<Statement>& statements,
                        const std::vector<SourceComment>& comments) {
  std::vector<Item> items;
  std::map<int, Statement*> byTokenLine;
  for (Statement& statement : statements) {
    for (const SourceToken& token : statement.tokens) byTokenLine[token.line] = &statement;
    items.push_back({statement.firstLine, statement.lastLine, &statement, ""});
  }
  for (const SourceComment& comment : comments) {
    const auto owner = byTokenLine.find(comment.line);
    if (owner != byTokenLine.end()) {
      owner->second->trailing[comment.line] = comment.text;
      continue;
    }
    // The last statement that begins before the comment holds it if it
    // goes on past it.
    const auto after =
        std::upper_bound(statements.begin(), statements.end(), comment.line,
                         [](int line, const Statement& s) { return line < s.firstLine; });
    Statement* within = after == statements.begin() ? nullptr : &*(after - 1);
    if (within != nullptr && comment.line < within->tokens.back().line) {
      within->inside[comment.line] = comment.text;
    } else {
      items.push_back({comment.line, comment.line, nullptr, comment.text});
    }
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.firstLine < b.firstLine; });
  return items;
}

// What one item is written as. A declaration on one line keeps its code
// and its trailing comment apart, for the alignment.
struct Written {
  std::vector<std::string> lines;
  std::string kind;     // "reserved" or "name" for a declaration on one line
  std::string comment;  // its trailing comment
  bool blankBefore = false;
};

// Declarations of one kind that follow one another, a line each, aligned
// on their '=' and on their trailing comments.
void AlignDeclarations(std::vector<Written>* written) {
  for (size_t start = 0; start < written->size();) {
    const std::string& kind = (*written)[start].kind;
    size_t end = start;
    while (end < written->size() && !kind.empty() && (*written)[end].kind == kind &&
           (end == start || !(*written)[end].blankBefore)) {
      ++end;
    }
    size_t equals = 0;
    for (size_t i = start; i < end; ++i)
      equals = std::max(equals, (*written)[i].lines[0].find(" = "));
    size_t code = 0;
    for (size_t i = start; i < end; ++i) {
      std::string& line = (*written)[i].lines[0];
      line.insert(line.find(" = "), equals - line.find(" = "), ' ');
      code = std::max(code, line.size());
    }
    for (size_t i = start; i < end; ++i) {
      Written& one = (*written)[i];
      if (!one.comment.empty())
        one.lines[0] += std::string(code - one.lines[0].size() + 2, ' ') + one.comment;
    }
    start = std::max(end, start + 1);
  }
}

// The tokens of a source as written, for the check that formatting changed
// nothing but white space.
std::vector<std::string> TokenTexts(const std::string& text, const Splitter& splitter) {
  std::vector<std::string> out;
  for (const Statement& statement : splitter.statements) {
    for (const SourceToken& token : statement.tokens)
      out.push_back(text.substr(token.offset, static_cast<size_t>(token.length)));
    for (const std::string& line : statement.treeLines) out.push_back(line);
  }
  for (const SourceComment& comment : splitter.comments) out.push_back(comment.text);
  return out;
}

}  // namespace

bool FormatSource(const std::string& text, std::string* formatted,
                  std::vector<Diagnostic>* errors) {
  ParsedSource parsed;
  if (!ParseSource(text, &parsed, errors)) return false;
  Splitter splitter(text);
  splitter.Split();
  const std::vector<Item> items = Items(splitter.statements, splitter.comments);
  std::vector<Written> written;
  int lastLine = 0;
  for (const Item& item : items) {
    Written one;
    one.blankBefore = !written.empty() && item.firstLine > lastLine + 1;
    if (item.statement == nullptr) {
      one.lines = {item.comment};
    } else {
      const Statement& statement = *item.statement;
      const std::string& first = statement.tokens[0].text;
      // A declaration whose only comment trails its last token is written
      // on one line.
      const bool trailsAtEnd = statement.trailing.empty() ||
                               (statement.trailing.size() == 1 &&
                                statement.trailing.begin()->first == statement.tokens.back().line);
      const bool declaration =
          (first == "reserved" || first == "name") && statement.inside.empty() && trailsAtEnd;
      if (declaration) {
        // Its trailing comment is put back once the group is aligned.
        Statement bare = statement;
        bare.trailing.clear();
        one.lines = StatementWriter(text, bare).Write();
        one.kind = first;
        if (!statement.trailing.empty()) one.comment = statement.trailing.begin()->second;
      } else {
        one.lines = StatementWriter(text, statement).Write();
      }
    }
    lastLine = std::max(lastLine, item.lastLine);
    written.push_back(std::move(one));
  }
  AlignDeclarations(&written);
  formatted->clear();
  for (const Written& one : written) {
    if (one.blankBefore) *formatted += "\n";
    for (const std::string& line : one.lines) {
      const size_t end = line.find_last_not_of(' ');
      *formatted += (end == std::string::npos ? "" : line.substr(0, end + 1)) + "\n";
    }
  }
  // Only white space may change; anything else is the formatter's fault.
  Splitter again(*formatted);
  again.Split();
  if (TokenTexts(*formatted, again) != TokenTexts(text, splitter)) {
    errors->push_back(
        {1, 1, "internal error: formatting would change the source's tokens; it is left as it is"});
    return false;
  }
  return true;
}

}  // namespace rulekit
