#include "language/Syntax.h"

#include <algorithm>

#include "Operators.h"
#include "format/OperatorNames.h"
#include "format/RuleText.h"
#include "language/Lexer.h"

namespace rulekit {

namespace {

// Parentheses, unary operators and right operands nest the parser's calls;
// 256 levels of them keep its stack small even under the sanitizers. Chains
// of operators that group to the left nest the tree without nesting calls.
constexpr unsigned kMaxParserNesting = 256;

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
    if (!rule.hasId && (rule.names.empty() || replaced)) return Error("expected a rule id or a name");
    if (IsWord("value")) {
      if (!Advance() || !NumberToken(0xFFFFFFFF, "a value", &number)) return false;
      rule.valueFlag = 1;
      rule.value = static_cast<uint32_t>(number);
      if (IsWord("vflag")) {
        if (!Advance()) return false;
        if (m_token.type != TokenType::kNumber || m_token.number == 0 || m_token.number > 0xFF) {
          return Error("expected a value flag from 1 to 255");
        }
        rule.valueFlag = static_cast<uint8_t>(m_token.number);
        if (!Advance()) return false;
      }
    }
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
      const bool word = op.opcode == kOpPciMatch;  // 'matches'
      if (m_token.text == op.text && m_token.type == (word ? TokenType::kWord : TokenType::kPunct)) {
        return &op;
      }
    }
    return nullptr;
  }

  bool Unary(Parsed* out) {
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
    while (!IsPunct("]")) {
      for (int i = 0; i < 4; ++i) {
        if (i > 0 && !Expect(":")) return false;
        uint64_t value = 0xFFFF;
        if (IsPunct("*")) {
          if (!Advance()) return false;
        } else if (!NumberToken(0xFFFF, "a list value", &value)) {
          return false;
        }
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
    if (IsPunct(",") && (!Advance() || !NumberToken(0xFF, "an index", &index))) return false;
    if (IsPunct(",") && (!Advance() || !NumberToken(0xFF, "a tag", &tag))) return false;
    node->id = static_cast<uint16_t>(id);
    node->index = static_cast<uint8_t>(index);
    node->tag = static_cast<uint8_t>(tag);
    return Expect(")");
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

}  // namespace

bool ParseSource(const std::string& text, ParsedSource* out, SourceError* error) {
  SourceParser parser(text, error);
  if (!parser.Parse()) return false;
  out->rules = std::move(parser.rules);
  out->reserved = std::move(parser.reserved);
  out->names = std::move(parser.names);
  out->uses = std::move(parser.uses);
  return true;
}

}  // namespace rulekit
