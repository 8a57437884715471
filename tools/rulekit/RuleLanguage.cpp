/*
 * Compiles rule source into records, a name map and a lock of assigned ids. In CompileRules,
 * SourceParser pulls tokens from Lexer and builds statements with their expression trees; Analysis
 * then gives ids, resolves names, checks cycles, reachability, types and worst-case steps, and
 * moves the trees into the output; CheckWarnings looks at the result last. The parser stops at its
 * first error, while Analysis collects errors and stops between stages. Names are resolved through
 * pointers to tree nodes, so the nodes must stay in place until Emit takes them. The remaining
 * functions read and write the map and lock texts.
 */
#include "RuleLanguage.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include "Check.h"
#include "FileIo.h"
#include "RuleBinary.h"
#include "RuleText.h"

namespace rulekit {

namespace {

// The search for a free id starts here and goes up to 0xFFFF, so a lower id comes only from the
// source or the lock.
constexpr uint16_t kFirstAssignedId = 1000;
// Parentheses, unary operators and right operands nest the parser's calls;
// 256 levels of them keep its stack small even under the sanitizers. Chains
// of operators that group to the left nest the tree without nesting calls.
constexpr unsigned kMaxParserNesting = 256;

// These words cannot be bare names. In quotes they lex as kName, which IsWord does not match, so a
// rule may still be called "list".
const char* const kKeywords[] = {"rule", "reserved", "replaced", "name", "list", "index",
                                 "tag",  "value",    "vflag",    "matches", "tree", "ref"};

bool IsKeyword(const std::string& word) {
  return std::find(std::begin(kKeywords), std::end(kKeywords), word) != std::end(kKeywords);
}

// Plain ASCII ranges, so the result does not depend on the locale; a name with other bytes has to
// be quoted.
bool IsIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentifierChar(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }

// --- Tokens -----------------------------------------------------------------

enum class TokenType { kEnd, kWord, kName, kNumber, kPunct };

struct SourceToken {
  TokenType type = TokenType::kEnd;
  std::string text;      // a word, a quoted name's bytes, or the punctuation
  uint64_t number = 0;   // saturates past 64 bits
  int line = 1;
  int column = 1;
};

// Next takes the first entry that matches, so the two-character operators must stay ahead of their
// prefixes: with "<" first, "<=" would be read as "<" and "=".
const char* const kPunctuation[] = {"&&", "||", "==", "!=", "<=", ">=", "+", "-", "*", "/", "<",
                                    ">",  "&",  "|",  "!",  "~",  "=",  "(", ")", "[", "]", ",", ":"};

// Holds a reference to the source, which must outlive it. m_pos, m_line and m_lineStart describe
// one place together: code that steps over a line end has to update all three, or later errors
// point to the wrong place.
class Lexer {
 public:
  explicit Lexer(const std::string& text) : m_text(text) {}

  // The next token; false with `error` set on text that is no token.
  bool Next(SourceToken* token, SourceError* error) {
    SkipBlanks();
    *token = SourceToken();
    token->line = m_line;
    token->column = Column();
    // The end of the text is a token of type kEnd and not an error, so it returns true.
    if (m_pos >= m_text.size()) return true;
    const char c = m_text[m_pos];
    if (IsIdentifierStart(c)) {
      const size_t start = m_pos;
      while (m_pos < m_text.size() && IsIdentifierChar(m_text[m_pos])) ++m_pos;
      token->type = TokenType::kWord;
      token->text = m_text.substr(start, m_pos - start);
      return true;
    }
    if (c >= '0' && c <= '9') return Number(token, error);
    if (c == '"') return Quoted(token, error);
    for (const char* punct : kPunctuation) {
      if (m_text.compare(m_pos, std::char_traits<char>::length(punct), punct) == 0) {
        token->type = TokenType::kPunct;
        token->text = punct;
        m_pos += token->text.size();
        return true;
      }
    }
    *error = {m_line, Column(), "unexpected character '" + std::string(1, c) + "'"};
    return false;
  }

  // The lines after the current one that are blank or start with a space:
  // an embedded tree. False when the current line goes on after `tree`.
  bool TakeIndentedLines(std::string* lines, int* firstLine) {
    // The parser calls this while `tree` is its current token, so m_pos stands just behind that
    // word and only blanks or a comment may follow on the line.
    SkipSpacesAndComment();
    if (m_pos < m_text.size() && m_text[m_pos] != '\n') return false;
    *firstLine = m_line + 1;
    while (m_pos < m_text.size()) {
      // At the top of each round m_pos is on a line end. In "tree\n  a\nrule" it moves from 4 to
      // 8, the line end after "  a", and stops there because 'r' is not indented. Blank lines are
      // copied too, which keeps the line numbers of tree errors right.
      const size_t start = m_pos + 1;  // after the line's end
      if (start >= m_text.size()) break;
      const char c = m_text[start];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      size_t end = m_text.find('\n', start);
      if (end == std::string::npos) end = m_text.size();
      *lines += m_text.substr(start, end - start) + "\n";
      m_pos = end;
      ++m_line;
      m_lineStart = start;
    }
    return true;
  }

 private:
  // Counts bytes from 1; a tab counts as one column.
  int Column() const { return static_cast<int>(m_pos - m_lineStart) + 1; }

  void SkipSpacesAndComment() {
    while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\r')) {
      ++m_pos;
    }
    if (m_pos < m_text.size() && m_text[m_pos] == '#') {
      while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
    }
  }

  void SkipBlanks() {
    for (;;) {
      SkipSpacesAndComment();
      if (m_pos >= m_text.size() || m_text[m_pos] != '\n') return;
      ++m_pos;
      ++m_line;
      m_lineStart = m_pos;
    }
  }

  bool Number(SourceToken* token, SourceError* error) {
    const size_t start = m_pos;
    // compare clips the two characters at the end of the text, so a final "0" is simply not
    // hexadecimal.
    const bool hex = m_text.compare(m_pos, 2, "0x") == 0 || m_text.compare(m_pos, 2, "0X") == 0;
    if (hex) m_pos += 2;
    uint64_t value = 0;
    size_t digits = 0;
    for (; m_pos < m_text.size(); ++m_pos, ++digits) {
      unsigned digit;
      if (!DigitValue(m_text[m_pos], hex, &digit)) break;
      // The guard divides by 16 for decimal digits as well, so a very large decimal may saturate
      // early. That changes no outcome, because the limits that the parser sets go up to
      // 0xFFFFFFFF at most and refuse either value.
      value = value > (UINT64_MAX - digit) / 16 ? UINT64_MAX : value * (hex ? 16 : 10) + digit;
    }
    // Refuses "0x" without digits, and digits that run into a word, as in "12ab". The error points
    // to the number's start because m_pos has already moved on.
    if (digits == 0 || (m_pos < m_text.size() && IsIdentifierChar(m_text[m_pos]))) {
      *error = {m_line, static_cast<int>(start - m_lineStart) + 1, "malformed number"};
      return false;
    }
    token->type = TokenType::kNumber;
    token->number = value;
    token->text = m_text.substr(start, m_pos - start);
    return true;
  }

  // "..." with \" \\ and \xHH: a name that is no identifier.
  bool Quoted(SourceToken* token, SourceError* error) {
    ++m_pos;
    std::string bytes;
    // Stopping at a line end keeps an unclosed quote from swallowing the following lines. An empty
    // name passes here and is refused by NameToken.
    while (m_pos < m_text.size() && m_text[m_pos] != '"' && m_text[m_pos] != '\n') {
      char c = m_text[m_pos++];
      if (c == '\\') {
        if (m_pos < m_text.size() && (m_text[m_pos] == '"' || m_text[m_pos] == '\\')) {
          c = m_text[m_pos++];
        } else if (m_pos + 2 < m_text.size() && m_text[m_pos] == 'x' &&
                   std::isxdigit(static_cast<unsigned char>(m_text[m_pos + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(m_text[m_pos + 2]))) {
          // For \x41, m_pos is on the 'x': the two digits after it give 65, 'A', and 3 characters
          // are passed. Both digits were tested above, so stoi cannot throw.
          c = static_cast<char>(std::stoi(m_text.substr(m_pos + 1, 2), nullptr, 16));
          m_pos += 3;
        } else {
          *error = {m_line, Column(), "expected \\\", \\\\ or \\xHH in a quoted name"};
          return false;
        }
      }
      bytes += c;
    }
    if (m_pos >= m_text.size() || m_text[m_pos] != '"') {
      *error = {m_line, Column(), "a quoted name ends with '\"' on its line"};
      return false;
    }
    ++m_pos;
    token->type = TokenType::kName;
    token->text = bytes;
    return true;
  }

  const std::string& m_text;
  size_t m_pos = 0;
  size_t m_lineStart = 0;
  int m_line = 1;
};

// --- Statements -------------------------------------------------------------

enum class Type { kAny, kNumber, kList };

struct Position {
  int line = 0;
  int column = 0;
};

struct NamedAt {
  std::string name;
  Position at;
};

// Until AssignIds has run, id means something only if hasId is set. A valueFlag of 0 stands for no
// stored value, and root is null once Emit has moved the tree out.
struct RuleStatement {
  Position at;
  bool hasId = false;
  uint16_t id = 0;
  std::vector<NamedAt> names;
  bool replaced = false;
  bool tree = false;  // written in the embedded tree form
  uint8_t valueFlag = 0;
  uint32_t value = 0;
  std::unique_ptr<Node> root;
};

struct ReservedDeclaration {
  NamedAt name;
  ReservedKey key;
  bool isList = false;
};

struct NameStatement {
  NamedAt name;
  uint16_t id = 0;
};

// A name used in an expression, resolved once every statement is read.
struct NameUse {
  // Not owned. Moving the unique_ptr that owns the node into its parent or statement does not move
  // the node itself, so this pointer stays good through ResolveUses.
  Node* node;
  NamedAt name;
  int rule;
};

// Carrying the depth along lets each new operator check the nesting limit without walking its
// operands again.
struct Parsed {
  std::unique_ptr<Node> node;
  unsigned depth = 0;  // in nodes
};

// Works with one token of lookahead: a parsing method starts with its first token in m_token and,
// on success, leaves the first token after its text there. False means that *m_error is set and
// the whole parse ends.
class SourceParser {
 public:
  SourceParser(const std::string& text, SourceError* error) : m_lexer(text), m_error(error) {}

  bool Parse() {
    if (!Advance()) return false;
    while (m_token.type != TokenType::kEnd) {
      if (!Statement()) return false;
    }
    return true;
  }

  std::vector<RuleStatement> rules;
  std::vector<ReservedDeclaration> reserved;
  std::vector<NameStatement> names;
  std::vector<NameUse> uses;

 private:
  bool Statement() {
    m_rule = -1;  // until a rule's expression or tree begins
    if (IsWord("reserved")) return Reserved();
    if (IsWord("rule")) return Rule(false);
    if (IsWord("replaced")) {
      if (!Advance()) return false;
      if (!IsWord("rule")) return Error("expected 'rule' after 'replaced'");
      return Rule(true);
    }
    if (IsWord("name")) return Name();
    return Error("expected 'rule', 'reserved', 'replaced rule' or 'name'");
  }

  // reserved [list] NAME = ID [index N] [tag N]
  bool Reserved() {
    ReservedDeclaration declaration;
    if (!Advance()) return false;
    if (IsWord("list")) {
      declaration.isList = true;
      if (!Advance()) return false;
    }
    uint64_t id = 0;
    uint64_t index = 0;
    uint64_t tag = 0;
    if (!NameToken(&declaration.name) || !Expect("=") || !NumberToken(0xFFFF, "a reserved id", &id)) {
      return false;
    }
    // Both parts are optional but come in this order; one that is missing stays 0.
    if (IsWord("index") && (!Advance() || !NumberToken(0xFF, "an index", &index))) return false;
    if (IsWord("tag") && (!Advance() || !NumberToken(0xFF, "a tag", &tag))) return false;
    declaration.key = {static_cast<uint16_t>(id), static_cast<uint8_t>(index), static_cast<uint8_t>(tag)};
    reserved.push_back(declaration);
    return true;
  }

  // name NAME = ID
  bool Name() {
    NameStatement statement;
    uint64_t id = 0;
    if (!Advance() || !NameToken(&statement.name) || !Expect("=") ||
        !NumberToken(0xFFFF, "a rule id", &id)) {
      return false;
    }
    statement.id = static_cast<uint16_t>(id);
    names.push_back(statement);
    return true;
  }

  // [replaced] rule [ID] [NAME {, NAME}] [value N [vflag N]] (= EXPR | tree LINES)
  bool Rule(bool replaced) {
    RuleStatement rule;
    rule.at = At();
    rule.replaced = replaced;
    if (!Advance()) return false;
    uint64_t number = 0;
    if (m_token.type == TokenType::kNumber) {
      if (!NumberToken(0xFFFF, "a rule id", &number)) return false;
      rule.hasId = true;
      rule.id = static_cast<uint16_t>(number);
    }
    // After an id, `value` and `tree` may follow. Any other keyword would end in a message about a
    // missing '=', so NameToken is called for its clearer error; it returns false here.
    if (m_token.type == TokenType::kWord && IsKeyword(m_token.text) && !IsWord("value") &&
        !IsWord("tree")) {
      NamedAt keyword;
      return NameToken(&keyword);  // says that a keyword is no name
    }
    while (IsNameToken()) {
      NamedAt name;
      if (!NameToken(&name)) return false;
      rule.names.push_back(name);
      if (!IsPunct(",")) break;
      if (!Advance()) return false;
      if (!IsNameToken()) return Error("expected a name after ','");
    }
    if (replaced && !rule.names.empty()) {
      return Error(rule.names[0].at, "a replaced record has no names: the rule that replaces it has them");
    }
    // "rule = 1" has nothing to take an id from, since an assigned id is looked up by the rule's
    // first name. A replaced record has no names and so needs its id written out.
    if (!rule.hasId && (rule.names.empty() || replaced)) return Error("expected a rule id or a name");
    if (IsWord("value")) {
      if (!Advance() || !NumberToken(0xFFFFFFFF, "a value", &number)) return false;
      rule.valueFlag = 1;
      rule.value = static_cast<uint32_t>(number);
      if (IsWord("vflag")) {
        if (!Advance()) return false;
        // Checked by hand because NumberToken sets only an upper limit, and a flag of 0 would mean
        // that no value is stored.
        if (m_token.type != TokenType::kNumber || m_token.number == 0 || m_token.number > 0xFF) {
          return Error("expected a value flag from 1 to 255");
        }
        rule.valueFlag = static_cast<uint8_t>(m_token.number);
        if (!Advance()) return false;
      }
    }
    // The index that the rule gets when it is pushed at the end. Errors and name uses inside the
    // expression carry it before the rule is in the list.
    m_rule = static_cast<int>(rules.size());
    if (IsWord("tree")) {
      if (!Tree(&rule)) return false;
    } else {
      if (!Expect("=")) return false;
      Parsed parsed;
      if (!Expression(&parsed)) return false;
      rule.root = std::move(parsed.node);
    }
    rules.push_back(std::move(rule));
    return true;
  }

  // The tree text form's node lines, indented, on the lines after `tree`.
  bool Tree(RuleStatement* rule) {
    rule->tree = true;
    std::string lines;
    int firstLine = 0;
    if (!m_lexer.TakeIndentedLines(&lines, &firstLine)) {
      return Error("'tree' ends its line; the tree's node lines follow, indented");
    }
    std::vector<rulekit::Rule> parsed;
    TextError error;
    if (!ParseRuleText("rule 0\n" + lines, &parsed, &error)) {
      const int line = error.line <= 1 ? firstLine : firstLine + error.line - 2;
      return Error({line, error.column}, error.message);
    }
    if (parsed.size() != 1) return Error("expected one tree under 'tree'");
    rule->root = std::move(parsed[0].root);
    // m_token is still `tree` here, because TakeIndentedLines moved the lexer without reading a
    // token.
    return Advance();
  }

  bool Expression(Parsed* out) { return Binary(1, out); }

  // Operators of `level` and tighter, by precedence climbing: the right
  // operand takes only tighter operators, so equal ones group to the left.
  bool Binary(int level, Parsed* out) {
    if (!Unary(out)) return false;
    for (;;) {
      const BinaryOperator* found = CurrentOperator();
      if (found == nullptr || found->level < level) return true;
      const Position at = At();
      if (!Advance()) return false;
      Parsed right;
      // In 1 - 2 - 3 the right operand is read at level 8 and stops at the second '-', so the loop
      // builds (1 - 2) - 3. In 1 + 2 * 3 the same level takes in the '*', giving 1 + (2 * 3).
      if (!Nested([&] { return Binary(found->level + 1, &right); })) return false;
      auto node = Operator(found->opcode, at);
      const unsigned depth = 1 + std::max(out->depth, right.depth);
      if (depth > kMaxNesting) return Error(at, "the expression nests deeper than " + NestingLimitText());
      node->left = std::move(out->node);
      node->right = std::move(right.node);
      node->rightFlag = 1;
      out->node = std::move(node);
      out->depth = depth;
    }
  }

  // The binary operator that the current token is, if any.
  const BinaryOperator* CurrentOperator() const {
    for (const BinaryOperator& op : BinaryOperators()) {
      // The token type is compared as well as the text, so a quoted name that spells an operator
      // is not taken for one.
      const bool word = op.opcode == kOpPciMatch;  // 'matches'
      if (m_token.text == op.text && m_token.type == (word ? TokenType::kWord : TokenType::kPunct)) {
        return &op;
      }
    }
    return nullptr;
  }

  bool Unary(Parsed* out) {
    // The operand is again a unary expression, so these bind tighter than the binary operators: !a
    // == b is read as (!a) == b.
    if (IsPunct("!") || IsPunct("~")) {
      const Position at = At();
      const uint16_t opcode = m_token.text == OperatorOf(kOpNot).symbol ? kOpNot : kOpComplement;
      if (!Advance()) return false;
      Parsed operand;
      if (!Nested([&] { return Unary(&operand); })) return false;
      if (operand.depth + 1 > kMaxNesting) return Error(at, "the expression nests deeper than " + NestingLimitText());
      auto node = Operator(opcode, at);
      node->left = std::move(operand.node);
      node->rightFlag = 0;
      out->node = std::move(node);
      out->depth = operand.depth + 1;
      return true;
    }
    return Primary(out);
  }

  bool Primary(Parsed* out) {
    const Position at = At();
    auto node = std::make_unique<Node>();
    node->line = at.line;
    node->column = at.column;
    out->depth = 1;
    uint64_t number = 0;
    if (m_token.type == TokenType::kNumber) {
      if (!NumberToken(0xFFFFFFFF, "a number", &number)) return false;
      node->kind = TokenKind::kNumber;
      node->number = static_cast<uint32_t>(number);
    } else if (IsPunct("(")) {
      if (!Advance()) return false;
      // The inner expression fills out directly and the node made above is dropped, so parentheses
      // add no tree depth and count only as parser nesting.
      if (!Nested([&] { return Expression(out); })) return false;
      return Expect(")");
    } else if (IsPunct("[")) {
      if (!List(node.get())) return false;
    } else if (IsWord("ref")) {
      if (!Advance() || !Expect("(") || !NumberToken(0xFFFF, "a rule id", &number) || !Expect(")")) {
        return false;
      }
      node->kind = TokenKind::kRef;
      node->id = static_cast<uint16_t>(number);
    } else if (IsWord("reserved")) {
      if (!ReservedLiteral(node.get())) return false;
    } else if (IsNameToken()) {
      NamedAt name;
      if (!NameToken(&name)) return false;
      // The name may be defined further down or turn out to be a reserved value, so the node stays
      // a reference without an id until ResolveUses fills it in or changes its kind.
      node->kind = TokenKind::kRef;  // until resolved
      uses.push_back({node.get(), name, m_rule});
    } else {
      return Error("expected a number, a name, a list, 'ref(ID)', 'reserved(ID)' or '('");
    }
    out->node = std::move(node);
    return true;
  }

  // [V:V:V:V, ...], each V a number or '*'
  bool List(Node* node) {
    node->kind = TokenKind::kList;
    if (!Advance()) return false;
    // Testing for ']' at the top accepts an empty list and a comma after the last group.
    while (!IsPunct("]")) {
      for (int i = 0; i < 4; ++i) {
        if (i > 0 && !Expect(":")) return false;
        // '*' is stored as 0xFFFF, the same as a written 65535: [1:*:3:4] gives 1, 65535, 3, 4.
        uint64_t value = 0xFFFF;
        if (IsPunct("*")) {
          if (!Advance()) return false;
        } else if (!NumberToken(0xFFFF, "a list value", &value)) {
          return false;
        }
        // 0xFFFC is 16383 groups of 4, so the limit is hit on the first value of a further group
        // and never within one, and the number of values fits in 16 bits.
        if (node->values.size() == 0xFFFC) return Error("a list holds at most 16383 groups");
        node->values.push_back(static_cast<uint16_t>(value));
      }
      if (!IsPunct(",")) break;
      if (!Advance()) return false;
    }
    return Expect("]");
  }

  // reserved(ID [, INDEX [, TAG]])
  bool ReservedLiteral(Node* node) {
    node->kind = TokenKind::kReserved;
    uint64_t id = 0;
    uint64_t index = 0;
    uint64_t tag = 0;
    if (!Advance() || !Expect("(") || !NumberToken(0xFFFF, "a reserved id", &id)) return false;
    // A tag can follow only an index: reserved(5, 2) sets index 2, and a tag alone is written
    // reserved(5, 0, 1).
    if (IsPunct(",") && (!Advance() || !NumberToken(0xFF, "an index", &index))) return false;
    if (IsPunct(",") && (!Advance() || !NumberToken(0xFF, "a tag", &tag))) return false;
    node->id = static_cast<uint16_t>(id);
    node->index = static_cast<uint8_t>(index);
    node->tag = static_cast<uint8_t>(tag);
    return Expect(")");
  }

  // Sets what unary and binary operators share. The caller adds the operands and rightFlag, which
  // is 1 with a right operand and 0 without.
  std::unique_ptr<Node> Operator(uint16_t opcode, Position at) {
    auto node = std::make_unique<Node>();
    node->kind = TokenKind::kOperator;
    node->opcode = opcode;
    node->mode = UsualMode(opcode);
    node->leftFlag = 1;
    node->line = at.line;
    node->column = at.column;
    return node;
  }

  template <typename Parse>
  bool Nested(Parse parse) {
    // The count is not taken back when the limit is hit, which does no harm because that error
    // ends the parse.
    if (++m_nesting > kMaxParserNesting) {
      return Error("the expression nests deeper than 256 levels of parentheses, unary operators and right operands");
    }
    const bool parsed = parse();
    --m_nesting;
    return parsed;
  }

  bool IsWord(const char* word) const { return m_token.type == TokenType::kWord && m_token.text == word; }
  bool IsPunct(const char* punct) const { return m_token.type == TokenType::kPunct && m_token.text == punct; }
  bool IsNameToken() const {
    return m_token.type == TokenType::kName || (m_token.type == TokenType::kWord && !IsKeyword(m_token.text));
  }

  bool NameToken(NamedAt* name) {
    if (m_token.type == TokenType::kWord && IsKeyword(m_token.text)) {
      return Error("'" + m_token.text + "' is a keyword; a name like it is written in quotes");
    }
    if (!IsNameToken()) return Error("expected a name");
    // 255 is also the width of a "%255s" read of the map; a longer name would not come back whole
    // from one.
    if (m_token.text.empty() || m_token.text.size() > 255) {
      return Error("a name holds 1 to 255 bytes");
    }
    for (char c : m_token.text) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0) {
        return Error("a name holds no white space and no zero byte: the map could not hold it");
      }
    }
    *name = {m_token.text, At()};
    return Advance();
  }

  // The message quotes the number as it was written, because the stored value may have saturated.
  bool NumberToken(uint64_t max, const char* what, uint64_t* value) {
    if (m_token.type != TokenType::kNumber) return Error(std::string("expected ") + what);
    if (m_token.number > max) {
      return Error(std::string(what) + " goes up to " + std::to_string(max) + ", not " + m_token.text);
    }
    *value = m_token.number;
    return Advance();
  }

  bool Expect(const char* punct) {
    if (!IsPunct(punct)) return Error(std::string("expected '") + punct + "'");
    return Advance();
  }

  bool Advance() { return m_lexer.Next(&m_token, m_error); }
  Position At() const { return {m_token.line, m_token.column}; }
  bool Error(const std::string& message) { return Error(At(), message); }
  // Returns false so that a caller can report and fail in a single return statement.
  bool Error(Position at, const std::string& message) {
    *m_error = {at.line, at.column, message, m_rule};
    return false;
  }

  Lexer m_lexer;
  SourceError* m_error;
  SourceToken m_token;
  unsigned m_nesting = 0;
  int m_rule = -1;
};

// --- Meaning ----------------------------------------------------------------

const char* OperatorText(uint16_t opcode) {
  const char* symbol = OperatorOf(opcode).symbol;
  return symbol == nullptr ? "?" : symbol;
}

// Gives ids, resolves names, and checks what check would otherwise find.
class Analysis {
 public:
  Analysis(SourceParser& parsed, const IdLock& lock, std::vector<SourceError>* errors)
      : m_parsed(parsed), m_lock(lock), m_errors(errors) {}

  // The steps depend on each other: names are bound to final ids, so AssignIds comes before
  // DeclareNames, and uses can be resolved only when each name is known. After a failure *out may
  // already hold ids, and records too if the budget check failed.
  bool Run(CompiledRules* out) {
    if (m_parsed.rules.empty()) Error({1, 1}, "the source defines no rule", -1);
    DeclareReserved();
    AssignIds(out);
    DeclareNames();
    ResolveUses();
    // Stops here because the steps below rely on resolved ids; going on would report follow-up
    // errors.
    if (!m_errors->empty()) return false;
    for (size_t i = 0; i < m_parsed.rules.size(); ++i) {
      const RuleStatement& rule = m_parsed.rules[i];
      // A later statement overwrites an earlier one with the same id: if statement 0 is a replaced
      // record of id 7 and statement 2 is rule 7, the entry for 7 ends up as 2.
      m_effective[rule.id] = static_cast<int>(i);
    }
    const std::vector<uint16_t> order = ReferenceOrder();
    CheckReached();
    CheckTypes(order);
    if (!m_errors->empty()) return false;
    // Emit empties the statements of their trees, so the checks that walk them come first.
    // CheckBudget still calls References afterwards, which works because ReferenceOrder has
    // already cached the targets of each kept rule.
    Emit(out);
    CheckBudget(order, EffectiveRules(out->records));
    return m_errors->empty();
  }

 private:
  void DeclareReserved() {
    for (const ReservedDeclaration& declaration : m_parsed.reserved) {
      Define(declaration.name, -1);
      // Stores a pointer into the parser's list, which no longer grows at this point. After a
      // duplicate name, emplace keeps the first declaration.
      m_reserved.emplace(declaration.name.name, &declaration);
    }
  }

  void AssignIds(CompiledRules* out) {
    std::map<uint16_t, int> fixed;  // id -> the last statement that fixes it
    for (size_t i = 0; i < m_parsed.rules.size(); ++i) {
      const RuleStatement& rule = m_parsed.rules[i];
      if (!rule.hasId) continue;
      const auto earlier = fixed.find(rule.id);
      // An id may come up again only when the statement before it with that id is marked as
      // replaced.
      if (earlier != fixed.end() && !m_parsed.rules[earlier->second].replaced) {
        Error(rule.at, "rule id " + std::to_string(rule.id) + " is used twice (first at line " +
                           std::to_string(m_parsed.rules[earlier->second].at.line) + ")",
              static_cast<int>(i));
      }
      fixed[rule.id] = static_cast<int>(i);
    }
    for (size_t i = 0; i < m_parsed.rules.size(); ++i) {
      const RuleStatement& rule = m_parsed.rules[i];
      // fixed now names the last statement of each id, so a replaced record that is itself the
      // last has no successor.
      if (rule.replaced && (fixed[rule.id] == static_cast<int>(i))) {
        Error(rule.at, "no later rule of id " + std::to_string(rule.id) + " replaces this record",
              static_cast<int>(i));
      }
    }
    out->ids = m_lock;
    std::set<uint16_t> taken;
    for (const auto& [id, statement] : fixed) taken.insert(id);
    // Lock ids count as taken even when their names are gone from the source, so a new rule does
    // not inherit the id of a removed one.
    for (const auto& [name, id] : m_lock) taken.insert(id);
    uint16_t next = kFirstAssignedId;
    std::set<uint16_t> given;  // ids from the lock, each to one rule
    for (size_t i = 0; i < m_parsed.rules.size(); ++i) {
      RuleStatement& rule = m_parsed.rules[i];
      if (rule.hasId) continue;
      const std::string& name = rule.names[0].name;
      const auto locked = m_lock.find(name);
      // A locked id is used unless a statement claims it outright or another rule has already
      // received it from the lock. If the lock says A is 1000 and the source writes "rule 1000 B",
      // A gets a new id, 1001 if that is free.
      if (locked != m_lock.end() && fixed.count(locked->second) == 0 && given.insert(locked->second).second) {
        rule.id = locked->second;
        continue;
      }
      while (taken.count(next) != 0 && next != 0xFFFF) ++next;
      // The search stops at 0xFFFF whether or not that id is free, so it has to be tested once
      // more.
      if (taken.count(next) != 0) {
        Error(rule.at, "no rule id is left to give this rule", static_cast<int>(i));
        continue;
      }
      rule.id = next;
      taken.insert(next);
      // Replaces a lock entry that could not be used, so the next compile finds the id given now.
      out->ids[name] = next;
      out->idsAdded = true;
    }
  }

  void DeclareNames() {
    for (size_t i = 0; i < m_parsed.rules.size(); ++i) {
      for (const NamedAt& name : m_parsed.rules[i].names) {
        // Only a successful definition binds the name, so after a duplicate the first rule keeps
        // it.
        if (Define(name, static_cast<int>(i))) m_ruleIds[name.name] = m_parsed.rules[i].id;
      }
    }
    for (const NameStatement& statement : m_parsed.names) {
      if (Define(statement.name, -1)) m_ruleIds[statement.name.name] = statement.id;
    }
  }

  // Reserved values, rules and name statements share m_defined, so one name cannot stand for two
  // of them.
  bool Define(const NamedAt& name, int rule) {
    const auto earlier = m_defined.find(name.name);
    if (earlier != m_defined.end()) {
      Error(name.at, "'" + name.name + "' is defined twice (first at line " +
                         std::to_string(earlier->second.line) + ")",
            rule);
      return false;
    }
    m_defined[name.name] = name.at;
    return true;
  }

  void ResolveUses() {
    for (const NameUse& use : m_parsed.uses) {
      const auto reserved = m_reserved.find(use.name.name);
      if (reserved != m_reserved.end()) {
        const ReservedDeclaration& declaration = *reserved->second;
        // The name turns out to be a reserved value, so the provisional reference node is changed
        // in place.
        use.node->kind = TokenKind::kReserved;
        std::tie(use.node->id, use.node->index, use.node->tag) = declaration.key;
        // Recorded by node address. A reserved(ID) literal declares no type, has no entry here,
        // and is treated by TypeOf as kAny.
        m_types[use.node] = declaration.isList ? Type::kList : Type::kNumber;
        continue;
      }
      const auto rule = m_ruleIds.find(use.name.name);
      if (rule == m_ruleIds.end()) {
        Error(use.name.at, "unknown name '" + use.name.name + "'", use.rule);
        continue;
      }
      use.node->id = rule->second;
    }
  }

  // The rules that rule `id` refers to, each time it does.
  const std::vector<uint16_t>& References(uint16_t id) {
    const auto known = m_references.find(id);
    if (known != m_references.end()) return known->second;
    // Callers keep references to these vectors while further entries are added. std::map leaves
    // its values in place; a container that moves them would break ReferenceOrder.
    std::vector<uint16_t>& targets = m_references[id];
    const auto rule = m_effective.find(id);
    if (rule == m_effective.end()) return targets;
    ForEachNode(*m_parsed.rules[rule->second].root, [&](const Node& node) {
      if (node.kind == TokenKind::kRef) targets.push_back(node.id);
    });
    return targets;
  }

  // The rules, each after those it refers to; reports each cycle of
  // references among rules written as expressions.
  std::vector<uint16_t> ReferenceOrder() {
    // A depth-first walk with its own stack, so a long chain of references does not deepen the
    // call stack. If A refers to B, B is pushed above A and finishes first, which gives the order
    // B, A.
    std::vector<uint16_t> order;
    std::set<uint16_t> done;
    for (const auto& [start, statement] : m_effective) {
      if (done.count(start) != 0) continue;
      struct Visit {
        uint16_t id;
        const std::vector<uint16_t>& targets;
        size_t next = 0;
      };
      std::vector<Visit> path = {{start, References(start)}};
      std::set<uint16_t> onPath = {start};
      while (!path.empty()) {
        Visit& visit = path.back();
        if (visit.next == visit.targets.size()) {
          order.push_back(visit.id);
          done.insert(visit.id);
          onPath.erase(visit.id);
          path.pop_back();
          continue;
        }
        // next is advanced before anything is pushed, because push_back may move the elements of
        // path and leave visit dangling.
        const uint16_t target = visit.targets[visit.next++];
        // A target that is still on the path closes a cycle. It is not pushed again, so the walk
        // ends, and the rules of the cycle still get a place in the order.
        if (onPath.count(target) != 0) {
          ReportCycle(path, target);
        } else if (done.count(target) == 0 && m_effective.count(target) != 0) {
          onPath.insert(target);
          path.push_back({target, References(target)});
        }
      }
    }
    return order;
  }

  template <typename Path>
  void ReportCycle(const Path& path, uint16_t target) {
    // The path may lead into the cycle from outside: with A, B, C on it and C referring to B, the
    // chain starts at B and reads B -> C -> B.
    size_t first = 0;
    while (path[first].id != target) ++first;
    std::string chain;
    for (size_t i = first; i < path.size(); ++i) {
      if (Statement(path[i].id).tree) return;  // the tree form says what it likes; check reports it
      chain += NameOf(path[i].id) + " -> ";
    }
    const int statement = m_effective[target];
    Error(m_parsed.rules[statement].at, "a reference cycle: " + chain + NameOf(target), statement);
  }

  // Every reference names a rule, and every rule is reached from a name:
  // otherwise the module fails the reference, or never evaluates the rule.
  void CheckReached() {
    for (size_t i = 0; i < m_parsed.rules.size(); ++i) {
      const RuleStatement& rule = m_parsed.rules[i];
      if (rule.tree) continue;
      ForEachNode(*rule.root, [&](const Node& node) {
        if (node.kind == TokenKind::kRef && m_effective.count(node.id) == 0) {
          Error({node.line, node.column}, "no rule has id " + std::to_string(node.id),
                static_cast<int>(i));
        }
      });
    }
    std::vector<uint16_t> pending;
    for (const auto& [name, id] : m_ruleIds) pending.push_back(id);
    std::set<uint16_t> reached;
    while (!pending.empty()) {
      const uint16_t id = pending.back();
      pending.pop_back();
      // Skips a name bound to an id that no rule has, and a rule already visited, which also ends
      // the loop on cycles.
      if (m_effective.count(id) == 0 || !reached.insert(id).second) continue;
      for (uint16_t target : References(id)) pending.push_back(target);
    }
    for (const auto& [id, statement] : m_effective) {
      const RuleStatement& rule = m_parsed.rules[statement];
      if (reached.count(id) == 0 && !rule.tree) {
        Error(rule.at, "nothing reaches rule " + std::to_string(id) +
                           ": it has no name, and no rule that a name reaches refers to it",
              statement);
      }
    }
  }

  void CheckTypes(const std::vector<uint16_t>& order) {
    // The order puts targets first, so the type of a referenced rule is known by the time it is
    // needed. Within a cycle it may be missing, and TypeOf then answers kAny.
    for (uint16_t id : order) {
      const int index = m_effective[id];
      const RuleStatement& rule = m_parsed.rules[index];
      m_ruleTypes[id] = TypeOf(*rule.root, !rule.tree, index);
    }
    // Replaced records are checked too: the module reads them.
    for (size_t i = 0; i < m_parsed.rules.size(); ++i) {
      const RuleStatement& rule = m_parsed.rules[i];
      const int index = static_cast<int>(i);
      // A kept rule already has its type from the loop above; working it out again would report
      // its errors twice.
      const Type type = m_effective[rule.id] == index ? m_ruleTypes[rule.id] : TypeOf(*rule.root, !rule.tree, index);
      if (!rule.tree && rule.valueFlag != 0 && type == Type::kList) {
        Error(rule.at, "a stored value replaces the rule's number, and this rule answers a list", index);
      }
    }
  }

  // Gives the type that a node answers and checks operands on the way down. With report false, as
  // for rules in tree form, the type is still worked out but nothing is reported.
  Type TypeOf(const Node& node, bool report, int rule) {
    switch (node.kind) {
      case TokenKind::kNumber: return Type::kNumber;
      case TokenKind::kList: return Type::kList;
      case TokenKind::kReserved: {
        const auto type = m_types.find(&node);
        return type == m_types.end() ? Type::kAny : type->second;
      }
      case TokenKind::kRef: {
        const auto type = m_ruleTypes.find(node.id);
        return type == m_ruleTypes.end() ? Type::kAny : type->second;
      }
      case TokenKind::kOperator: break;
    }
    // `matches` takes lists on both sides and the other operators take numbers, so "5 matches
    // [1:2:3:4]" is reported at the 5.
    const Type wanted = node.opcode == kOpPciMatch ? Type::kList : Type::kNumber;
    for (const Node* child : {node.left.get(), node.right.get()}) {
      if (child == nullptr) continue;
      const Type type = TypeOf(*child, report, rule);
      if (report && type != Type::kAny && type != wanted) {
        Error({child->line, child->column},
              std::string(type == Type::kList ? "a list" : "a number") + " where '" +
                  OperatorText(node.opcode) + "' needs " +
                  (wanted == Type::kList ? "a list" : "a number"),
              rule);
      }
    }
    // An operator answers a number even when an operand was wrong, so one mistake is not reported
    // again by each operator around it.
    return Type::kNumber;
  }

  // Reports each rule written as an expression, reaching only rules written
  // so, that may run past the module's work budget.
  void CheckBudget(const std::vector<uint16_t>& order, const RuleSet& rules) {
    const std::map<uint16_t, uint64_t> steps = WorstCaseSteps(rules);
    // The rules that reach a tree, up to a fixed point: within a cycle of
    // references no order puts every target first.
    std::set<uint16_t> reachesTree;
    for (bool grew = true; grew;) {
      grew = false;
      for (uint16_t id : order) {
        bool tree = Statement(id).tree;
        for (uint16_t target : References(id)) tree = tree || reachesTree.count(target) != 0;
        if (tree && reachesTree.insert(id).second) grew = true;
      }
    }
    for (uint16_t id : order) {
      if (reachesTree.count(id) != 0) continue;
      // at() needs an entry for each kept id, so EffectiveRules and m_effective have to agree on
      // which rules are kept.
      const uint64_t worst = steps.at(id);
      // kUnbounded marks a count that is not known, so the message then says "more" and gives no
      // number.
      if (worst > kWorkBudget) {
        Error(Statement(id).at,
              "rule " + NameOf(id) + " may take " +
                  (worst == kUnbounded ? std::string("more") : std::to_string(worst)) +
                  " steps, beyond the module's work budget of " + std::to_string(kWorkBudget),
              m_effective[id]);
      }
    }
  }

  void Emit(CompiledRules* out) {
    for (size_t i = 0; i < m_parsed.rules.size(); ++i) {
      RuleStatement& statement = m_parsed.rules[i];
      Rule record;
      record.id = statement.id;
      record.valueFlag = statement.valueFlag;
      record.value = statement.value;
      record.root = std::move(statement.root);
      record.line = statement.at.line;
      // Records keep the order of the source, replaced ones included: their place decides which
      // record of an id is kept.
      out->records.push_back(std::move(record));
      for (const NamedAt& name : statement.names) {
        out->names.push_back({name.name, statement.id, name.at.line});
      }
    }
    for (const NameStatement& statement : m_parsed.names) {
      out->names.push_back({statement.name.name, statement.id, statement.name.at.line});
    }
    for (const ReservedDeclaration& declaration : m_parsed.reserved) {
      // When two names are declared for the same key, emplace keeps the first.
      out->reservedNames.emplace(declaration.key, declaration.name.name);
    }
  }

  // at() throws for an id that no statement has, so callers pass only ids of kept rules.
  const RuleStatement& Statement(uint16_t id) const { return m_parsed.rules[m_effective.at(id)]; }

  std::string NameOf(uint16_t id) const {
    const RuleStatement& rule = Statement(id);
    return rule.names.empty() ? std::to_string(id) : rule.names[0].name;
  }

  void Error(Position at, const std::string& message, int rule) {
    m_errors->push_back({at.line, at.column, message, rule});
  }

  SourceParser& m_parsed;
  const IdLock& m_lock;
  std::vector<SourceError>* m_errors;
  std::map<std::string, const ReservedDeclaration*> m_reserved;
  std::map<std::string, uint16_t> m_ruleIds;  // rule names and name statements
  std::map<std::string, Position> m_defined;
  std::map<uint16_t, int> m_effective;        // id -> the statement that the module keeps
  std::map<const Node*, Type> m_types;        // declared reserved values
  std::map<uint16_t, Type> m_ruleTypes;
  std::map<uint16_t, std::vector<uint16_t>> m_references;
};

// What check finds in the compiled installation, at the source lines of the
// records and names concerned.
std::vector<SourceError> CheckWarnings(const CompiledRules& compiled) {
  RuleMap map;
  map.entries = compiled.names;  // their lines are the source's
  std::vector<SourceError> warnings;
  for (const Finding& finding : CheckRules(compiled.records, &map)) {
    int line = 1;
    if (finding.line > 0) line = finding.line;
    if (finding.record != nullptr) line = finding.record->line;
    warnings.push_back({line, 1, finding.kind + ": " + finding.message});
  }
  return warnings;
}

}  // namespace

bool CompileRules(const std::string& source, const IdLock& lock, CompiledRules* out,
                  std::vector<SourceError>* errors) {
  *out = CompiledRules();
  errors->clear();
  SourceError error;
  SourceParser parser(source, &error);
  if (!parser.Parse()) {
    errors->push_back(error);
    return false;
  }
  if (!Analysis(parser, lock, errors).Run(out)) {
    // A parse error comes alone, but Analysis finds its errors stage by stage, so they are put
    // into source order here. The stable sort keeps errors at one position in the order in which
    // they were found.
    std::stable_sort(errors->begin(), errors->end(), [](const SourceError& a, const SourceError& b) {
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    return false;
  }
  out->warnings = CheckWarnings(*out);
  return true;
}

std::string MapText(const CompiledRules& compiled) {
  std::string text;
  // A rule with several names gives one line for each of them, all with the same id, such as
  // "1000=A" and "1000=B".
  for (const MapEntry& entry : compiled.names) text += std::to_string(entry.id) + "=" + entry.name + "\n";
  return text;
}

bool ParseIdLock(const std::string& text, IdLock* lock) {
  lock->clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Accepts files with Windows line ends; the '\r' would otherwise count as part of the id.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // Splits at the last blank: "Foo 1000" gives the name "Foo" and the id 1000. A line without a
    // blank, or with an empty name, fails the whole text, and the entries read before it stay in
    // *lock.
    const size_t blank = line.rfind(' ');
    if (blank == std::string::npos || blank == 0) return false;
    char* last = nullptr;
    const unsigned long id = std::strtoul(line.c_str() + blank + 1, &last, 10);
    // Refuses text after the digits, as in "Foo 12x", and a missing number, as in "Foo ". A number
    // too large for strtoul comes back as its maximum, so the range test catches it.
    if (*last != 0 || id > 0xFFFF || last == line.c_str() + blank + 1) return false;
    (*lock)[line.substr(0, blank)] = static_cast<uint16_t>(id);
  }
  return true;
}

const std::vector<BinaryOperator>& BinaryOperators() {
  // Each operator's symbol is the operator table's; its level is the
  // language's own.
  static const std::vector<BinaryOperator> operators = [] {
    // A higher level binds tighter: in a == b & c the "==" at 5 is grouped before the "&" at 4,
    // giving (a == b) & c. Operators on one level group to the left.
    const std::pair<uint16_t, int> levels[] = {
        {kOpLazyOr, 1},    {kOpLazyAnd, 2},        {kOpBitOr, 3},          {kOpBitAnd, 4},
        {kOpEqual, 5},     {kOpNotEqual, 5},       {kOpLess, 6},           {kOpGreater, 6},
        {kOpLessOrEqual, 6}, {kOpGreaterOrEqual, 6}, {kOpPciMatch, 6},     {kOpAdd, 7},
        {kOpSubtract, 7},  {kOpMultiply, 8},       {kOpDivide, 8},
    };
    std::vector<BinaryOperator> table;
    for (const auto& [opcode, level] : levels) table.push_back({OperatorOf(opcode).symbol, opcode, level});
    return table;
  }();
  return operators;
}

// True when the lexer would read the name back as one bare word; any other name has to be written
// in quotes.
bool IsPlainName(const std::string& name) {
  if (name.empty() || !IsIdentifierStart(name[0]) || IsKeyword(name)) return false;
  return std::all_of(name.begin(), name.end(), IsIdentifierChar);
}

std::string IdLockPath(const std::string& source) {
  // "net.rules" becomes "net.ids". Sources in one directory that differ only in their extension
  // therefore share a lock file.
  return std::filesystem::path(source).replace_extension(".ids").string();
}

bool ReadIdLockFile(const std::string& path, IdLock* lock, std::string* error) {
  lock->clear();
  // A lock that does not exist yet counts as empty, so a first compile works. One that exists but
  // cannot be read is an error, because going on with an empty lock would give its rules new ids.
  if (!std::filesystem::exists(path)) return true;
  std::string text;
  std::string why;
  if (!ReadWholeFile(path, &text, &why)) {
    *error = "cannot read " + path + ": " + why;
    return false;
  }
  if (!ParseIdLock(text, lock)) {
    *error = path + " holds lines other than 'NAME ID'";
    return false;
  }
  return true;
}

std::string IdLockText(const IdLock& lock) {
  // The heading lines start with '#', which ParseIdLock skips, so the text can be read back as it
  // is written.
  std::string text =
      "# The rule ids that ruletool compile gave rules written without one, by name.\n"
      "# Keep this file with the source: each rule keeps its id as others come and go.\n";
  for (const auto& [name, id] : lock) text += name + " " + std::to_string(id) + "\n";
  return text;
}

}  // namespace rulekit
