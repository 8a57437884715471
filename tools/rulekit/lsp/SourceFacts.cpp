/*
 * Compiles one rule source and turns the result into tables that an editor can query by position
 * or by name. The constructor does this in one pass: diagnostics, definitions, occurrences, then a
 * second run of the lexer that classifies the tokens. The lookups read those tables, and Hover
 * combines them, going from a position to an occurrence, to its definition, to the text shown. The
 * effective rules and their worst-case steps are the exception: they are computed on first use and
 * kept, so the source stays fixed for the life of the object.
 */
#include "lsp/SourceFacts.h"

#include <algorithm>
#include <map>
#include <set>

#include "Operators.h"
#include "language/Lexer.h"
#include "language/Syntax.h"
#include "model/OperatorNames.h"
#include "model/TextHelpers.h"
#include "semantics/RuleAnalysis.h"

namespace rulekit {

namespace {

// What each operator answers, for hovers: one line each, exactly as the
// module works it out.
struct OperatorMeaning {
  uint16_t opcode;
  const char* answer;
};
// Keyed by opcode; the symbol and name come from OperatorOf, so only the explanation is kept here.
// An operator without a row has an empty hover.
const OperatorMeaning kMeanings[] = {
    {kOpAdd, "the sum, wrapping around at 2^32"},
    {kOpSubtract, "the difference, wrapping around at 2^32"},
    {kOpMultiply, "the product, wrapping around at 2^32"},
    {kOpDivide,
     "the quotient, rounded down; 0 when the right side is 0 (and the module reports it)"},
    {kOpGreater, "1 when the left side is greater (unsigned), else 0"},
    {kOpLess, "1 when the left side is less (unsigned), else 0"},
    {kOpGreaterOrEqual, "1 when the left side is greater or equal (unsigned), else 0"},
    {kOpLessOrEqual, "1 when the left side is less or equal (unsigned), else 0"},
    {kOpEqual, "1 when both sides are equal, else 0; beside a list, the number the record had"},
    {kOpNotEqual, "1 when the sides differ, else 0; beside a list, the number the record had"},
    {kOpPciMatch,
     "1 when a whole group of four values of the right list agrees with the left list's first "
     "four, "
     "position by position, 0xFFFF on either side agreeing with anything; else 0"},
    {kOpBitAnd, "the bitwise and"},
    {kOpBitOr, "the bitwise or"},
    {kOpNot, "1 when the operand is 0, else 0"},
    {kOpComplement, "the bitwise complement"},
    {kOpLazyAnd, "0 when the left side is 0, else the right side (evaluated only then)"},
    {kOpLazyOr, "1 when the left side is exactly 1, else the right side (evaluated only then)"},
};

SourceSpan SpanOf(const NamedAt& name) {
  return {name.at.line, name.at.column, name.length};
}

// The end column counts as covered, so a caret just behind a name still finds it: column 5 with
// length 3 covers 5 to 8. Callers that want the byte under the position exclude the end
// themselves.
bool Covers(const SourceSpan& span, int line, int column) {
  return span.line == line && column >= span.column && column <= span.column + span.length;
}

}  // namespace

std::string OperatorAnswer(const std::string& symbol) {
  for (const OperatorMeaning& meaning : kMeanings) {
    const OperatorInfo info = OperatorOf(meaning.opcode);
    // An opcode without a symbol must be skipped before the comparison, which can't take a null
    // pointer.
    if (info.symbol == nullptr || symbol != info.symbol) continue;
    return "`" + symbol + "`: " + info.name + " (opcode " + std::to_string(meaning.opcode) +
           ")\n\n" + meaning.answer;
  }
  return "";
}

SourceFacts::SourceFacts(const std::string& text, const IdLock& lock) : m_text(text) {
  // The `<=` lets a text that ends in a newline have its empty last line, and an empty text its
  // single one. For "a\n", start goes from 0 to 2, which equals the size, and "" is added after
  // "a".
  for (size_t start = 0; start <= m_text.size();) {
    size_t end = m_text.find('\n', start);
    if (end == std::string::npos) end = m_text.size();
    m_lines.push_back(m_text.substr(start, end - start));
    start = end + 1;
  }

  ParsedSource parsed;
  std::vector<Diagnostic> errors;
  // A failed compile doesn't end the work: the tables below are filled from what `parsed` holds
  // either way, and m_compiled only adds a remark to rule hovers.
  m_compiled = CompileRules(m_text, lock, &m_rules, &errors, &parsed);
  for (const Diagnostic& d : EveryDiagnostic(errors, m_rules)) {
    if (d.severity != Severity::kNote) m_diagnostics.push_back(d);
  }
  for (const RuleStatement& rule : parsed.rules) {
    // A statement with several names yields one definition for each, all with the same statement
    // span and id.
    for (const NamedAt& name : rule.names) {
      m_definitions.push_back({name.name,
                               SymbolKind::kRule,
                               SpanOf(name),
                               {rule.at.line, rule.at.column, 4},
                               rule.hasId,
                               rule.id});
    }
  }
  for (const ReservedDeclaration& declaration : parsed.reserved) {
    // The id 0 is only a filler here: a reserved value is identified by its key, which Hover takes
    // from m_reserved.
    m_definitions.push_back({declaration.name.name, SymbolKind::kReserved, SpanOf(declaration.name),
                             SpanOf(declaration.name), true, 0});
    // m_reserved, m_reservedLists and m_reservedDomains run in parallel, and Hover reads all three
    // with one index. Each declaration must therefore add exactly one entry to each, hence the ""
    // for a missing domain. m_setMembers holds only the set domains and carries its own names.
    m_reserved.emplace_back(declaration.name.name, declaration.key);
    m_reservedLists.push_back(declaration.isList);
    m_reservedDomains.push_back(declaration.hasDomain ? declaration.domain.Text() : "");
    if (declaration.hasDomain && declaration.domain.isSet)
      m_setMembers.emplace_back(declaration.name.name, declaration.domain.Members());
  }
  for (const NameStatement& statement : parsed.names) {
    m_definitions.push_back({statement.name.name, SymbolKind::kName, SpanOf(statement.name),
                             SpanOf(statement.name), true, statement.id});
  }
  m_brokenNames.insert(parsed.brokenNames.begin(), parsed.brokenNames.end());
  // Definitions go in before uses, and OccurrenceAt answers the first match, so a definition wins
  // where two spans touch.
  for (const SymbolDefinition& definition : m_definitions) {
    m_occurrences.push_back({definition.name, definition.at, true});
  }
  for (const NameUse& use : parsed.uses)
    m_occurrences.push_back({use.name.name, SpanOf(use.name), false});

  // The tokens, classified: names by what they name.
  std::set<std::string> reservedNames;
  for (const auto& [name, key] : m_reserved) reservedNames.insert(name);
  std::vector<SourceComment> comments;
  // The lexer gathers comments apart from the tokens, so they are added after the loop. An error
  // ends the loop, leaving what follows it unclassified; its diagnostic is dropped, as
  // m_diagnostics holds those of the compile.
  Lexer lexer(m_text, &comments);
  SourceToken token;
  Diagnostic ignored;
  int listDepth = 0;
  while (lexer.Next(&token, &ignored) && token.type != TokenType::kEnd) {
    const SourceSpan at{token.line, token.column, token.length};
    // The depth rises before inList is read and falls after it, so both brackets belong to the
    // list. In "[1, 2]" the "]" still sees depth 1 and is classed as a list, then the depth
    // returns to 0. A stray "]" can't take it below 0.
    if (token.type == TokenType::kPunct && token.text == "[") ++listDepth;
    const bool inList = listDepth > 0;
    if (token.type == TokenType::kPunct && token.text == "]" && listDepth > 0) --listDepth;
    if (inList) {
      m_tokens.push_back({at, TokenClass::kList});
    } else if (token.type == TokenType::kNumber) {
      m_tokens.push_back({at, TokenClass::kNumber});
    } else if (token.type == TokenType::kWord && IsKeyword(token.text)) {
      m_tokens.push_back(
          {at, token.text == "matches" ? TokenClass::kOperator : TokenClass::kKeyword});
      if (token.text == "matches") m_operators.emplace_back(at, token.text);
      // The indented lines taken after `tree` are discarded: they get no token classes and no
      // operator hovers here.
      if (token.text == "tree") {
        std::string lines;
        int first = 0;
        lexer.TakeIndentedLines(&lines, &first);
      }
    } else if (token.type == TokenType::kWord || token.type == TokenType::kName) {
      // A name that isn't reserved is classed as a rule, even when nothing defines it.
      m_tokens.push_back(
          {at, reservedNames.count(token.text) != 0 ? TokenClass::kReserved : TokenClass::kRule});
    } else if (token.type == TokenType::kPunct && token.text != "(" && token.text != ")" &&
               token.text != "," && token.text != "=") {
      // Brackets of a call, commas and "=" get no class at all; other punctuation outside lists is
      // also kept with its text, from which Hover finds the operator's meaning.
      m_tokens.push_back({at, TokenClass::kOperator});
      m_operators.emplace_back(at, token.text);
    }
  }
  for (const SourceComment& comment : comments) {
    m_tokens.push_back({{comment.line, comment.column, static_cast<int>(comment.text.size())},
                        TokenClass::kComment});
  }
  // Comments were appended behind the other tokens, so sorting is what puts the whole table back
  // into source order.
  std::sort(m_tokens.begin(), m_tokens.end(),
            [](const ClassifiedToken& a, const ClassifiedToken& b) {
              return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.column < b.at.column;
            });
}

const ClassifiedToken* SourceFacts::TokenAt(int line, int column) const {
  for (const ClassifiedToken& token : m_tokens) {
    // Leaving out the end column gives each position between adjacent tokens to the right one: in
    // "a+b", column 2 belongs to "+", not to "a".
    if (Covers(token.at, line, column) && column != token.at.column + token.at.length)
      return &token;
  }
  return nullptr;
}

const SymbolOccurrence* SourceFacts::OccurrenceAt(int line, int column) const {
  for (const SymbolOccurrence& occurrence : m_occurrences) {
    if (Covers(occurrence.at, line, column)) return &occurrence;
  }
  return nullptr;
}

const SymbolDefinition* SourceFacts::DefinitionOf(const std::string& name) const {
  // The first match wins, and the constructor adds rules before reserved values and those before
  // name statements, so that is the precedence for a name defined more than once.
  for (const SymbolDefinition& definition : m_definitions) {
    if (definition.name == name) return &definition;
  }
  return nullptr;
}

std::string SourceFacts::CommentAbove(int line) const {
  std::vector<std::string> comment;
  for (int above = line - 2; above >= 0 && above < static_cast<int>(m_lines.size()); --above) {
    const std::string& text = m_lines[static_cast<size_t>(above)];
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] != '#') break;
    std::string words = text.substr(first + 1);
    // Only one space after the "#" is dropped, so deeper indentation reaches the Markdown intact.
    if (!words.empty() && words[0] == ' ') words.erase(0, 1);
    comment.insert(comment.begin(), words);
  }
  std::string out;
  for (const std::string& words : comment) out += words + "\n";
  return out;
}

const RuleSet& SourceFacts::Rules() const {
  // Built once and never replaced, so the returned reference stays valid as long as this object.
  // Steps builds on it in the same way.
  if (!m_set) m_set = std::make_unique<RuleSet>(EffectiveRules(m_rules.records));
  return *m_set;
}

const std::map<uint16_t, uint64_t>& SourceFacts::Steps() const {
  if (!m_steps) m_steps = std::make_unique<std::map<uint16_t, uint64_t>>(WorstCaseSteps(Rules()));
  return *m_steps;
}

std::string SourceFacts::RuleHover(const SymbolDefinition& rule) const {
  std::string out = "**rule " + rule.name + "**";
  uint16_t id = 0;
  // The id comes from the compiled names, not from the definition, whose id is meaningful only if
  // the source wrote one.
  for (const MapEntry& entry : m_rules.names) {
    if (entry.name == rule.name) {
      id = entry.id;
      break;
    }
  }
  const RuleSet& rules = Rules();
  const auto found = rules.find(id);
  out +=
      "\n\n- id: " + std::to_string(id) + (rule.fixedId ? "" : " (from the id lock, or assigned)");
  if (found == rules.end()) return out + "\n- no tree: EvaluateRule answers false";
  const Rule& record = *found->second;
  std::string kind = AnswersCondition(rules, id) ? "condition (0 or 1)" : "number";
  // A rule answers a list when its root, through references, is a list.
  const Node* root = record.root.get();
  std::set<uint16_t> seen;
  // `seen` ends a cycle of references: if A refers to B and B to A, the second visit to an id
  // stops the loop with root still a reference, which doesn't count as a list. A reference to an
  // absent rule leaves root null, with the same outcome.
  while (root != nullptr && root->kind == TokenKind::kRef && seen.insert(root->id).second) {
    const auto target = rules.find(root->id);
    root = target == rules.end() ? nullptr : target->second->root.get();
  }
  // A stored value replaces the tree's number, so such a rule isn't shown as a list whatever its
  // root is.
  if (root != nullptr && record.valueFlag == 0) {
    const bool listLiteral = root->kind == TokenKind::kList;
    const bool listReserved = root->kind == TokenKind::kReserved &&
                              m_rules.reservedLists.count({root->id, root->index, root->tag}) != 0;
    if (listLiteral || listReserved) kind = "list";
  }
  out += "\n- kind: " + kind;
  if (record.valueFlag != 0)
    out += "\n- stored value: " + std::to_string(record.value) + " (replaces the tree's number)";
  const auto worst = Steps().find(id);
  if (worst != Steps().end()) {
    out +=
        "\n- worst case: " +
        (worst->second == kUnbounded ? std::string("unbounded") : std::to_string(worst->second)) +
        " steps (the budget is " + std::to_string(kWorkBudget) + ")";
  }
  // What parsed is known; what a broken statement held is not.
  if (!m_compiled) out += "\n\n(the source has errors: this is what the statements that parse say)";
  // The lookup starts from the statement's line rather than the name's, so a name written further
  // down still gets the comment above the whole statement.
  const std::string comment = CommentAbove(rule.statement.line);
  if (!comment.empty()) out += "\n\n" + comment;
  return out;
}

// *at is set as soon as a name or an operator is found, even if the name is unknown, and is left
// alone when nothing is there.
std::string SourceFacts::Hover(int line, int column, SourceSpan* at) const {
  if (const SymbolOccurrence* occurrence = OccurrenceAt(line, column)) {
    *at = occurrence->at;
    const SymbolDefinition* definition = DefinitionOf(occurrence->name);
    // A name whose own statement failed to parse has no definition either, so it is told apart
    // from one that is written nowhere.
    if (definition == nullptr) {
      if (m_brokenNames.count(occurrence->name) != 0)
        return "**" + occurrence->name + "**\n\n(its statement has errors)";
      return "unknown name `" + occurrence->name + "`";
    }
    if (definition->kind == SymbolKind::kRule) return RuleHover(*definition);
    for (size_t i = 0; i < m_reserved.size(); ++i) {
      if (m_reserved[i].first != occurrence->name) continue;
      const ReservedKey& key = m_reserved[i].second;
      return "**reserved " + occurrence->name + "**\n\n- id: " + std::to_string(std::get<0>(key)) +
             "\n- index: " + std::to_string(std::get<1>(key)) +
             "\n- tag: " + std::to_string(std::get<2>(key)) +
             "\n- kind: " + (m_reservedLists[i] ? "list" : "number") +
             (m_reservedDomains[i].empty() ? ""
                                           : "\n- hosts answer: `" + m_reservedDomains[i] + "`") +
             "\n\n" + CommentAbove(definition->at.line);
    }
    // Only name statements get this far: rules returned above, and each reserved definition has
    // its entry in m_reserved.
    return "**name " + occurrence->name + "**: the map's name for rule " +
           std::to_string(definition->id);
  }
  for (const auto& [span, symbol] : m_operators) {
    if (!Covers(span, line, column) || column == span.column + span.length) continue;
    *at = span;
    return OperatorAnswer(symbol);
  }
  return "";
}

}  // namespace rulekit
