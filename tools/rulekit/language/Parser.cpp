#include <algorithm>

#include "Operators.h"
#include "language/Lexer.h"
#include "language/Syntax.h"
#include "model/OperatorNames.h"
#include "model/RuleText.h"

namespace rulekit {

namespace {

// Parentheses, unary operators and right operands nest the parser's calls;
// 256 levels of them keep its stack small even under the sanitizers. Chains
// of operators that group to the left nest the tree without nesting calls.
constexpr unsigned kMaxParserNesting = 256;

// What other languages write for a binary operator, how this one writes
// it, and what the message says. The parser reports it, takes it as meant
// and goes on.
struct Habit {
  const char* written;
  const char* meant;
  const char* says;
};
constexpr Habit kHabits[] = {
    {"=", "==", "equality is written '=='"},   {"=>", ">=", "'at least' is written '>='"},
    {"=<", "<=", "'at most' is written '<='"}, {"<>", "!=", "inequality is written '!='"},
    {"and", "&&", "'and' is written '&&'"},    {"or", "||", "'or' is written '||'"},
    {"===", "==", "equality is written '=='"}, {"!==", "!=", "inequality is written '!='"},
};

class SourceParser {
 public:
  explicit SourceParser(const std::string& text) : m_text(text), m_lexer(text) {}

  void Parse() {
    Advance();
    while (m_token.type != TokenType::kEnd || m_lexFailed) {
      if (errors.size() > kMaxErrors) return;
      const Position start = At();
      const size_t uses = parsed.uses.size();
      if (m_lexFailed || !Statement()) {
        // The broken statement's nodes are gone; its names are still
        // checked.
        for (size_t i = uses; i < parsed.uses.size(); ++i) parsed.uses[i].node = nullptr;
        Recover(start);
      }
    }
  }

  ParsedSource parsed;
  std::vector<Diagnostic> errors;

 private:
  bool Statement() {
    m_rule = -1;  // until a rule's expression or tree begins
    if (IsWord("reserved")) return Reserved();
    if (IsWord("rule")) return Rule(false);
    if (IsWord("replaced")) {
      if (!Advance()) return false;
      if (!IsWord("rule")) return Expected("'rule' after 'replaced'");
      return Rule(true);
    }
    if (IsWord("name")) return Name();
    return NoStatement();
  }

  // A statement begins with none of its words. A name followed by '=' is a
  // rule that lacks its word.
  bool NoStatement() {
    const SourceToken next = m_lexer.Peek();
    const bool lacksRule = (IsNameToken() || m_token.type == TokenType::kNumber) &&
                           next.type == TokenType::kPunct &&
                           (next.text == "=" || next.text == "=>");
    Diagnostic error = ErrorHere(
        "expected a statement ('rule', 'reserved', 'replaced rule' or 'name'), found " + Found());
    if (lacksRule) {
      error.message += "; a rule is written 'rule NAME = EXPRESSION'";
      error.fixes.push_back({m_token.line, m_token.column, 0, "rule "});
    }
    return Report(error);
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
    if (!NameToken(&declaration.name)) return false;
    if (!Expect("=", "after the reserved value's name") ||
        !NumberToken(0xFFFF, "a reserved id", &id)) {
      parsed.brokenNames.push_back(declaration.name.name);
      return false;
    }
    if (IsWord("index") && (!Advance() || !NumberToken(0xFF, "an index", &index))) return false;
    if (IsWord("tag") && (!Advance() || !NumberToken(0xFF, "a tag", &tag))) return false;
    declaration.key = {static_cast<uint16_t>(id), static_cast<uint8_t>(index),
                       static_cast<uint8_t>(tag)};
    if (IsWord("in")) {
      if (!Domain(declaration.isList, &declaration.domain)) {
        parsed.reserved.push_back(declaration);  // the name stands, without its domain
        return false;
      }
      declaration.hasDomain = true;
    }
    parsed.reserved.push_back(declaration);
    return EndOfStatement("the declaration");
  }

  // What the host answers: for a number 'in {N, N..N, ...}' or 'in N..N',
  // for a list 'in [V:V:V:V, ...] [without wildcards]'; then
  // '[or unanswered]'.
  bool Domain(bool isList, ReservedDomain* domain) {
    domain->isList = isList;
    domain->line = m_token.line;
    domain->column = m_token.column;
    const size_t start = m_token.offset;
    if (!DomainValues(isList, domain)) return false;
    domain->written = m_text.substr(start, m_endOffset - start);
    return true;
  }

  bool DomainValues(bool isList, ReservedDomain* domain) {
    if (!Advance()) return false;
    if (isList) {
      if (!IsPunct("["))
        return Expected("the PCI groups that the host's list is one of, '[V:V:V:V, ...]'");
      Node groups;
      if (!List(&groups)) return false;
      domain->groups = groups.values;
      if (IsWord("without")) {
        if (!Advance()) return false;
        if (!IsWord("wildcards")) return Expected("'wildcards' after 'without'");
        domain->withoutWildcards = true;
        if (!Advance()) return false;
      }
    } else if (IsPunct("[")) {
      return Error(
          At(), "a number's domain is a set '{N, ...}' or a range 'N..N'; '[...]' is a list's", 1);
    } else if (IsPunct("{")) {
      domain->isSet = true;
      const Position open = At();
      if (!Advance()) return false;
      while (!IsPunct("}")) {
        if (!DomainRange(domain)) return false;
        if (!IsPunct(",")) break;
        if (!Advance()) return false;
      }
      if (!Closing("}", "or ',' after a member of the set opened", open)) return false;
    } else if (!DomainRange(domain)) {
      return false;
    }
    if (IsWord("or")) {
      if (!Advance()) return false;
      if (!IsWord("unanswered")) return Expected("'unanswered' after 'or'");
      domain->unanswered = true;
      if (!Advance()) return false;
    }
    return true;
  }

  // N or N..N, into the domain's ranges.
  bool DomainRange(ReservedDomain* domain) {
    const Position at = At();
    uint64_t low = 0;
    if (!NumberToken(0xFFFFFFFF, "a value of the domain", &low)) return false;
    uint64_t high = low;
    if (IsPunct("..")) {
      if (!Advance() || !NumberToken(0xFFFFFFFF, "the range's last value", &high)) return false;
      if (high < low) {
        return Error(at,
                     "a range runs from its smaller value to its larger: " + std::to_string(low) +
                         ".." + std::to_string(high) + " holds nothing",
                     m_end.column - at.column);
      }
    }
    domain->ranges.push_back({static_cast<uint32_t>(low), static_cast<uint32_t>(high)});
    return true;
  }

  // name NAME = ID
  bool Name() {
    NameStatement statement;
    uint64_t id = 0;
    if (!Advance() || !NameToken(&statement.name)) return false;
    if (!Expect("=", "after the name") || !NumberToken(0xFFFF, "a rule id", &id)) {
      parsed.brokenNames.push_back(statement.name.name);
      return false;
    }
    statement.id = static_cast<uint16_t>(id);
    parsed.names.push_back(statement);
    return EndOfStatement("the name statement");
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
    if (m_token.type == TokenType::kWord && IsKeyword(m_token.text) &&
        (!IsClauseWord() || KeywordAsName())) {
      NamedAt keyword;
      return NameToken(&keyword);  // says that a keyword is no name
    }
    while (IsNameToken()) {
      NamedAt name;
      if (!NameToken(&name)) return false;
      rule.names.push_back(name);
      if (!IsPunct(",")) break;
      if (!Advance()) return false;
      if (!IsNameToken()) return Expected("a name after ','");
    }
    if (replaced && !rule.names.empty()) {
      return Error(rule.names[0].at,
                   "a replaced record has no names: the rule that replaces it has them",
                   rule.names[0].length);
    }
    if (!rule.hasId && (rule.names.empty() || replaced))
      return Expected("a rule id or a name after 'rule'");
    const bool parsedWhole = RuleBody(&rule);
    if (!parsedWhole) {
      for (const NamedAt& name : rule.names) parsed.brokenNames.push_back(name.name);
      if (rule.hasId) parsed.brokenIds.push_back(rule.id);
      return false;
    }
    parsed.rules.push_back(std::move(rule));
    return true;
  }

  // The words that may follow a rule's id and names.
  bool IsClauseWord() const { return IsWord("value") || IsWord("tree"); }

  // A clause word followed by '=' or ',' is meant as a name.
  bool KeywordAsName() {
    const SourceToken next = m_lexer.Peek();
    return next.type == TokenType::kPunct && (next.text == "=" || next.text == ",");
  }

  bool RuleBody(RuleStatement* rule) {
    uint64_t number = 0;
    if (IsWord("value")) {
      if (!Advance() || !NumberToken(0xFFFFFFFF, "a value", &number)) return false;
      rule->valueFlag = 1;
      rule->value = static_cast<uint32_t>(number);
      if (IsWord("vflag")) {
        if (!Advance()) return false;
        if (m_token.type != TokenType::kNumber || m_token.number == 0 || m_token.number > 0xFF) {
          return Expected("a value flag from 1 to 255");
        }
        rule->valueFlag = static_cast<uint8_t>(m_token.number);
        if (!Advance()) return false;
      }
    }
    m_rule = static_cast<int>(parsed.rules.size());
    if (IsWord("tree")) return Tree(rule);
    if (!Expect("=", rule->names.empty() ? "after the rule's id" : "after the rule's name"))
      return false;
    Parsed expression;
    if (!Expression(&expression)) return false;
    rule->root = std::move(expression.node);
    return EndOfStatement("the expression");
  }

  // What follows a statement on its own line is an error; the next
  // statement may begin on the next line.
  bool EndOfStatement(const char* what) {
    if (m_token.type == TokenType::kEnd || m_token.startsLine) return true;
    return Expected(std::string("an operator or the end of the statement after ") + what);
  }

  // Another language's spelling of a binary operator where one may stand:
  // reported with its fix, and the operator meant.
  const BinaryOperator* HabitOperator(Diagnostic* error) {
    if (m_token.type == TokenType::kName) return nullptr;
    for (const Habit& habit : kHabits) {
      if (m_token.text != habit.written) continue;
      *error = ErrorHere(std::string("expected an operator or the end of the statement, found ") +
                         Found() + "; " + habit.says);
      error->fixes.push_back({m_token.line, m_token.column, m_token.length, habit.meant});
      for (const BinaryOperator& op : BinaryOperators()) {
        if (std::string(op.text) == habit.meant) return &op;
      }
    }
    return nullptr;
  }

  // 'not' where an operand stands, followed on its line by the operand:
  // another language's '!'.
  bool IsNotWord() {
    if (!IsWord("not")) return false;
    const SourceToken next = m_lexer.Peek();
    if (next.line != m_token.line) return false;
    return next.type == TokenType::kNumber || next.type == TokenType::kName ||
           (next.type == TokenType::kWord && next.text != "matches") ||
           (next.type == TokenType::kPunct &&
            (next.text == "(" || next.text == "[" || next.text == "!" || next.text == "~"));
  }

  // 'A not matches B': reported with the fix that the grammar takes,
  // '!(A matches B)', whose last part waits for the right operand's end.
  bool IsNotMatches(const Parsed& left, Diagnostic* error) {
    if (!IsWord("not")) return false;
    const SourceToken next = m_lexer.Peek();
    if (next.type != TokenType::kWord || next.text != "matches" || next.line != m_token.line)
      return false;
    *error = ErrorHere("'not matches' is written '!(A matches B)'");
    error->fixes.push_back({left.begin.line, left.begin.column, 0, "!("});
    error->fixes.push_back({m_token.line, m_token.column, next.column - m_token.column, ""});
    return true;
  }

  // The tree text form's node lines, indented, on the lines after `tree`.
  bool Tree(RuleStatement* rule) {
    rule->tree = true;
    std::string lines;
    int firstLine = 0;
    if (!m_lexer.TakeIndentedLines(&lines, &firstLine)) {
      return Error(At(), "'tree' ends its line; the tree's node lines follow, indented",
                   m_token.length);
    }
    std::vector<rulekit::Rule> records;
    TextError error;
    if (!ParseRuleText("rule 0\n" + lines, &records, &error)) {
      const int line = error.line <= 1 ? firstLine : firstLine + error.line - 2;
      return Error({line, error.column}, error.message, 1);
    }
    if (records.size() != 1) return Error(At(), "expected one tree under 'tree'", 1);
    rule->root = std::move(records[0].root);
    return Advance();
  }

  bool Expression(Parsed* out) { return Binary(1, out); }

  // Operators of `level` and tighter, by precedence climbing: the right
  // operand takes only tighter operators, so equal ones group to the left.
  bool Binary(int level, Parsed* out) {
    if (!Unary(out)) return false;
    for (;;) {
      Diagnostic habit;
      const BinaryOperator* found = CurrentOperator();
      const bool negated = found == nullptr && IsNotMatches(*out, &habit);
      if (negated) {
        if (!Advance()) return false;
        found = CurrentOperator();
      } else if (found == nullptr) {
        found = HabitOperator(&habit);
      }
      if (found == nullptr || found->level < level) return true;
      const Position at = At();
      if (!Advance()) return false;
      Parsed right;
      if (!Nested([&] { return Binary(found->level + 1, &right); })) return false;
      if (negated) habit.fixes.push_back({m_end.line, m_end.column, 0, ")"});
      if (!habit.message.empty()) errors.push_back(habit);
      auto node = Operator(found->opcode, at);
      const unsigned depth = 1 + std::max(out->depth, right.depth);
      if (depth > kMaxNesting)
        return Error(at, "the expression nests deeper than " + NestingLimitText(), 1);
      node->left = std::move(out->node);
      node->right = std::move(right.node);
      node->rightFlag = 1;
      out->node = std::move(node);
      out->depth = depth;
      if (negated) {
        out->node = Negated(std::move(out->node), at, &out->depth);
        if (out->depth > kMaxNesting)
          return Error(at, "the expression nests deeper than " + NestingLimitText(), 1);
      }
      Spans(*out);
    }
  }

  // '!' over `operand`, for the 'not' of another language.
  std::unique_ptr<Node> Negated(std::unique_ptr<Node> operand, Position at, unsigned* depth) {
    auto node = Operator(kOpNot, at);
    node->left = std::move(operand);
    node->rightFlag = 0;
    ++*depth;
    return node;
  }

  const BinaryOperator* CurrentOperator() const { return BinaryOperatorOf(m_token); }

  bool Unary(Parsed* out) {
    const bool notWord = IsNotWord();
    if (notWord) {
      Diagnostic error = ErrorHere("'not' is written '!'");
      error.fixes.push_back({m_token.line, m_token.column, m_token.length, "!"});
      errors.push_back(error);
    }
    if (IsPunct("!") || IsPunct("~") || notWord) {
      const Position at = At();
      const uint16_t opcode =
          notWord || m_token.text == OperatorOf(kOpNot).symbol ? kOpNot : kOpComplement;
      if (!Advance()) return false;
      Parsed operand;
      if (!Nested([&] { return Unary(&operand); })) return false;
      if (operand.depth + 1 > kMaxNesting) {
        return Error(at, "the expression nests deeper than " + NestingLimitText(), 1);
      }
      auto node = Operator(opcode, at);
      node->left = std::move(operand.node);
      node->rightFlag = 0;
      out->node = std::move(node);
      out->depth = operand.depth + 1;
      out->begin = at;
      Spans(*out);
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
    out->begin = at;
    uint64_t number = 0;
    if (m_token.type == TokenType::kNumber) {
      node->hexWritten = WrittenAs(m_token.text);
      if (!NumberToken(0xFFFFFFFF, "a number", &number)) return false;
      node->kind = TokenKind::kNumber;
      node->number = static_cast<uint32_t>(number);
    } else if (IsPunct("(")) {
      if (!Advance()) return false;
      if (!Nested([&] { return Expression(out); })) return false;
      if (!Closing(")", "to close the '('", at)) return false;
      out->begin = at;
      parsed.ranges[out->node.get()] = {at, m_end, true};
      return true;
    } else if (IsPunct("[")) {
      if (!List(node.get())) return false;
    } else if (IsWord("ref")) {
      if (!Advance() || !Expect("(", "after 'ref'")) return false;
      const Position open = m_previous;
      if (!NumberToken(0xFFFF, "a rule id", &number) || !Closing(")", "to close 'ref('", open))
        return false;
      node->kind = TokenKind::kRef;
      node->id = static_cast<uint16_t>(number);
    } else if (IsWord("reserved")) {
      if (!ReservedLiteral(node.get())) return false;
    } else if (IsNameToken()) {
      NamedAt name;
      if (!NameToken(&name)) return false;
      node->kind = TokenKind::kRef;  // until resolved
      parsed.uses.push_back({node.get(), name, m_rule});
    } else {
      return Expected("an expression (a number, a name, a list, 'ref(ID)', 'reserved(ID)' or '(')");
    }
    out->node = std::move(node);
    Spans(*out);
    return true;
  }

  // How the number token `text` is written, as Node::hexWritten keeps it.
  static uint8_t WrittenAs(const std::string& text) {
    const bool hex = text.size() > 2 && (text[1] == 'x' || text[1] == 'X');
    if (!hex) return 1;
    const bool lower =
        std::any_of(text.begin() + 2, text.end(), [](char c) { return c >= 'a' && c <= 'f'; });
    return static_cast<uint8_t>((std::min<size_t>(text.size() - 2, 8) + 1) |
                                (lower ? kHexLowerCase : 0));
  }

  // [V:V:V:V, ...], each V a number or '*'
  bool List(Node* node) {
    node->kind = TokenKind::kList;
    const Position open = At();
    if (!Advance()) return false;
    while (!IsPunct("]")) {
      for (int i = 0; i < 4; ++i) {
        if (i > 0 && !Expect(":", "between a group's four values")) return false;
        uint64_t value = 0xFFFF;
        if (IsPunct("*")) {
          if (!Advance()) return false;
        } else if (!NumberToken(0xFFFF, "a list value", &value)) {
          return false;
        }
        if (node->values.size() == 0xFFFC)
          return Error(At(), "a list holds at most 16383 groups", 1);
        node->values.push_back(static_cast<uint16_t>(value));
      }
      if (!IsPunct(",")) break;
      if (!Advance()) return false;
    }
    return Closing("]", "or ',' after a group of the list opened", open);
  }

  // reserved(ID [, INDEX [, TAG]])
  bool ReservedLiteral(Node* node) {
    node->kind = TokenKind::kReserved;
    uint64_t id = 0;
    uint64_t index = 0;
    uint64_t tag = 0;
    if (!Advance() || !Expect("(", "after 'reserved'")) return false;
    const Position open = m_previous;
    if (!NumberToken(0xFFFF, "a reserved id", &id)) return false;
    if (IsPunct(",") && (!Advance() || !NumberToken(0xFF, "an index", &index))) return false;
    if (IsPunct(",") && (!Advance() || !NumberToken(0xFF, "a tag", &tag))) return false;
    node->id = static_cast<uint16_t>(id);
    node->index = static_cast<uint8_t>(index);
    node->tag = static_cast<uint8_t>(tag);
    return Closing(")", "to close 'reserved('", open);
  }

  // The range of the expression just parsed: from its first token to the
  // end of its last.
  void Spans(const Parsed& parsedExpression) {
    parsed.ranges[parsedExpression.node.get()] = {parsedExpression.begin, m_end, false};
  }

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
    // Refused before it is counted, so that the statements after it start
    // from the depth that they are at.
    if (m_nesting == kMaxParserNesting) {
      return Error(At(),
                   "the expression nests deeper than 256 levels of parentheses, unary operators "
                   "and right operands",
                   1);
    }
    ++m_nesting;
    const bool parsedWhole = parse();
    --m_nesting;
    return parsedWhole;
  }

  bool IsWord(const char* word) const {
    return m_token.type == TokenType::kWord && m_token.text == word;
  }
  bool IsPunct(const char* punct) const {
    return m_token.type == TokenType::kPunct && m_token.text == punct;
  }
  bool IsNameToken() const {
    return m_token.type == TokenType::kName ||
           (m_token.type == TokenType::kWord && !IsKeyword(m_token.text));
  }

  bool NameToken(NamedAt* name) {
    if (m_token.type == TokenType::kWord && IsKeyword(m_token.text)) {
      Diagnostic error =
          ErrorHere("'" + m_token.text + "' is a keyword; a name like it is written in quotes");
      error.fixes.push_back(
          {m_token.line, m_token.column, m_token.length, "\"" + m_token.text + "\""});
      return Report(error);
    }
    if (!IsNameToken()) return Expected("a name");
    if (m_token.text.empty() || m_token.text.size() > 255)
      return Error(At(), "a name holds 1 to 255 bytes", m_token.length);
    for (char c : m_token.text) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0) {
        return Error(At(),
                     "a name holds no white space and no zero byte: the map could not hold it",
                     m_token.length);
      }
      // The Windows module reads the map as text, which ends at this byte.
      if (c == 0x1A) {
        return Error(At(),
                     "a name holds no byte 0x1A: the Windows module stops reading the map there",
                     m_token.length);
      }
    }
    *name = {m_token.text, At(), m_token.length};
    return Advance();
  }

  bool NumberToken(uint64_t max, const char* what, uint64_t* value) {
    if (m_token.type != TokenType::kNumber) return Expected(what);
    if (m_token.number > max) {
      return Error(
          At(), std::string(what) + " goes up to " + std::to_string(max) + ", not " + m_token.text,
          m_token.length);
    }
    *value = m_token.number;
    return Advance();
  }

  bool Expect(const char* punct, const std::string& where) {
    if (IsPunct(punct)) return Advance();
    Diagnostic error = ExpectedError(std::string("'") + punct + "' " + where);
    if (std::string(punct) == "=" && (IsPunct("=>") || IsPunct("==") || IsPunct(":="))) {
      error.fixes.push_back({m_token.line, m_token.column, m_token.length, "="});
    }
    return Report(error);
  }

  // The closing bracket of one opened at `open`, which a note points at.
  bool Closing(const char* punct, const std::string& what, Position open) {
    if (IsPunct(punct)) return Advance();
    Diagnostic error = ExpectedError(std::string("'") + punct + "' " + what + " at " +
                                     std::to_string(open.line) + ":" + std::to_string(open.column));
    error.notes.push_back({open.line, open.column, 1, "opened here"});
    return Report(error);
  }

  // "expected WHAT, found X": at the token found, or just past the one
  // before when the token found is on a later line.
  Diagnostic ExpectedError(const std::string& what) {
    Diagnostic error = ErrorHere("expected " + what + ", found " + Found());
    if (m_hasPrevious && m_token.line > m_end.line) {
      error.line = m_end.line;
      error.column = m_end.column;
      error.length = 1;
    }
    return error;
  }
  bool Expected(const std::string& what) { return Report(ExpectedError(what)); }

  // The current token as a message names it.
  std::string Found() const {
    if (m_token.type == TokenType::kEnd) return "the end of the source";
    return "'" + m_text.substr(m_token.offset, static_cast<size_t>(m_token.length)) + "'";
  }

  // A statement that starts a line: where the parser goes on after an error.
  bool StartsStatement() { return m_lexer.StartsStatement(m_token); }

  // Passes the rest of a statement that holds an error, quietly.
  void Recover(Position start) {
    for (;;) {
      if (m_lexFailed) {
        m_lexer.SkipLine();
        Read(nullptr);
        continue;
      }
      if (m_token.type == TokenType::kEnd) return;
      if (StartsStatement() && (m_token.line != start.line || m_token.column != start.column))
        return;
      Read(nullptr);
    }
  }

  bool Advance() { return Read(&errors); }

  // The next token; a lexer error is reported to `reported` when given.
  bool Read(std::vector<Diagnostic>* reported) {
    if (m_token.type != TokenType::kEnd) {
      m_previous = At();
      m_end = {m_token.line, m_token.column + m_token.length};
      m_endOffset = m_token.offset + static_cast<size_t>(m_token.length);
      m_hasPrevious = true;
    }
    Diagnostic error;
    m_lexFailed = !m_lexer.Next(&m_token, &error);
    // What the lexer passed over is reported also while a broken statement
    // is passed: it is a mistake of its own.
    const size_t passed = errors.size();
    m_lexer.TakePassedOver(&errors);
    for (size_t i = passed; i < errors.size(); ++i) errors[i].rule = m_rule;
    if (m_lexFailed && reported != nullptr) {
      error.rule = m_rule;
      reported->push_back(error);
    }
    return !m_lexFailed;
  }

  Position At() const { return {m_token.line, m_token.column}; }
  Diagnostic ErrorHere(const std::string& message) const {
    return {m_token.line, m_token.column, message, m_rule, std::max(m_token.length, 1)};
  }
  bool Report(const Diagnostic& error) {
    errors.push_back(error);
    return false;
  }
  bool Error(Position at, const std::string& message, int length) {
    return Report({at.line, at.column, message, m_rule, std::max(length, 1)});
  }

  const std::string& m_text;
  Lexer m_lexer;
  SourceToken m_token;
  bool m_lexFailed = false;
  bool m_hasPrevious = false;
  Position m_previous;     // the token before the current one
  Position m_end;          // just past it
  size_t m_endOffset = 0;  // just past it, in the text
  unsigned m_nesting = 0;
  int m_rule = -1;
};

}  // namespace

SourceRange RangeOf(const ParsedSource& parsed, const Node& node) {
  const auto range = parsed.ranges.find(&node);
  if (range != parsed.ranges.end()) return range->second;
  return {{node.line, node.column}, {node.line, node.column + 1}, false};
}

bool ParseSource(const std::string& text, ParsedSource* out, std::vector<Diagnostic>* errors) {
  SourceParser parser(text);
  parser.Parse();
  *out = std::move(parser.parsed);
  *errors = std::move(parser.errors);
  LimitErrors(errors);
  return errors->empty();
}

}  // namespace rulekit
