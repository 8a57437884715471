// What an editor asks of one rule source, worked out once for each of its
// versions: the compiler's diagnostics, where each name is defined and
// used, what each rule, reserved value and operator is, and the tokens.
#ifndef RULEKIT_LSP_SOURCE_FACTS_H
#define RULEKIT_LSP_SOURCE_FACTS_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "diagnostics/Diagnostic.h"
#include "language/RuleLanguage.h"

namespace rulekit {

// A place in the source: a line and byte column from 1, and a length in
// bytes on that line.
struct SourceSpan {
  int line = 0;
  int column = 0;
  int length = 0;
};

enum class SymbolKind { kRule, kReserved, kName };

// A name as one statement defines it.
struct SymbolDefinition {
  std::string name;
  SymbolKind kind = SymbolKind::kRule;
  SourceSpan at;
  SourceSpan statement;  // the whole statement's first line, for outlines
  bool fixedId = false;  // a rule written with its id
  uint16_t id = 0;       // a fixed id, or a name statement's rule id
};

// A name where it is written: defined or used.
struct SymbolOccurrence {
  std::string name;
  SourceSpan at;
  bool definition = false;
};

enum class TokenClass { kRule, kReserved, kNumber, kList, kKeyword, kOperator, kComment };

struct ClassifiedToken {
  SourceSpan at;
  TokenClass kind;
};

class SourceFacts {
 public:
  // Works out the facts of `text`, whose id lock file is `lock`.
  SourceFacts(const std::string& text, const IdLock& lock);

  // Errors, or warnings, in source order; notes of how ids came about are
  // left out: the editor writes no lock.
  const std::vector<Diagnostic>& Diagnostics() const { return m_diagnostics; }
  const std::vector<SymbolDefinition>& Definitions() const { return m_definitions; }
  // Each reserved value whose domain is a set, with the set's members as
  // the source writes numbers: what completion offers beside it.
  const std::vector<std::pair<std::string, std::vector<uint32_t>>>& SetMembers() const {
    return m_setMembers;
  }
  const std::vector<SymbolOccurrence>& Occurrences() const { return m_occurrences; }
  const std::vector<ClassifiedToken>& Tokens() const { return m_tokens; }

  // The occurrence of a name at (line, column), if any.
  const SymbolOccurrence* OccurrenceAt(int line, int column) const;
  // The token that the byte at (line, column) belongs to, or null.
  const ClassifiedToken* TokenAt(int line, int column) const;
  const SymbolDefinition* DefinitionOf(const std::string& name) const;

  // What hovering at (line, column) shows, in Markdown; "" for nothing.
  std::string Hover(int line, int column, SourceSpan* at) const;

 private:
  std::string RuleHover(const SymbolDefinition& rule) const;
  // The compiled rules by id and their worst cases, worked out at the first
  // hover that asks: most versions of a document are never hovered.
  const RuleSet& Rules() const;
  const std::map<uint16_t, uint64_t>& Steps() const;
  std::string CommentAbove(int line) const;

  const std::string m_text;
  std::vector<std::string> m_lines;
  std::vector<Diagnostic> m_diagnostics;
  std::vector<SymbolDefinition> m_definitions;
  std::vector<SymbolOccurrence> m_occurrences;
  std::vector<ClassifiedToken> m_tokens;
  std::vector<std::pair<SourceSpan, std::string>> m_operators;  // operator tokens and their text
  bool m_compiled = false;
  CompiledRules m_rules;
  std::vector<std::pair<std::string, ReservedKey>> m_reserved;  // declared, with their keys
  std::vector<bool> m_reservedLists;
  std::vector<std::string> m_reservedDomains;  // as written, "" where none is declared
  std::vector<std::pair<std::string, std::vector<uint32_t>>> m_setMembers;
  std::set<std::string> m_brokenNames;  // of statements that did not parse
  mutable std::unique_ptr<RuleSet> m_set;
  mutable std::unique_ptr<std::map<uint16_t, uint64_t>> m_steps;
};

// What operator `symbol` answers, exactly, and its opcode's name; "" for
// none.
std::string OperatorAnswer(const std::string& symbol);

}  // namespace rulekit

#endif  // RULEKIT_LSP_SOURCE_FACTS_H
