// The rule language's statements as the parser reads them: rules, reserved
// value declarations, name statements, and the names used in expressions,
// each where the source gives it. The analysis gives them their meaning.
#ifndef RULEKIT_LANGUAGE_SYNTAX_H
#define RULEKIT_LANGUAGE_SYNTAX_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "language/RuleLanguage.h"
#include "model/RuleModel.h"

namespace rulekit {

struct Position {
  int line = 0;
  int column = 0;
};

// Where an expression is written: from its first byte to just past its
// last, and whether parentheses close it.
struct SourceRange {
  Position begin;
  Position end;
  bool parenthesized = false;
};

struct NamedAt {
  std::string name;
  Position at;
  int length = 0;  // as written, quotes and all
};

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
  bool hasDomain = false;
  ReservedDomain domain;
};

struct NameStatement {
  NamedAt name;
  uint16_t id = 0;
};

// A name used in an expression, resolved once every statement is read.
struct NameUse {
  Node* node;  // null in a statement that did not parse whole
  NamedAt name;
  int rule;
};

struct Parsed {
  std::unique_ptr<Node> node;
  unsigned depth = 0;  // in nodes
  Position begin;
};

// A whole source, statement by statement, in source order.
struct ParsedSource {
  std::vector<RuleStatement> rules;
  std::vector<ReservedDeclaration> reserved;
  std::vector<NameStatement> names;
  std::vector<NameUse> uses;
  std::map<const Node*, SourceRange> ranges;  // of every node written as an expression
  // Names of statements that the parser gave up on: defined, as far as the
  // uses of them are concerned, so that one error does not draw more.
  std::vector<std::string> brokenNames;
  std::vector<uint16_t> brokenIds;  // the ids that broken rule statements give
  // Names used that no whole statement defines, set by the analysis: what
  // they answer is unknown, so the lints say nothing about them.
  std::set<const Node*> unresolved;
};

// Where `node` is written: its range, or its first column alone where the
// parser kept none (a node of the embedded tree form).
SourceRange RangeOf(const ParsedSource& parsed, const Node& node);

// Parses `text`, going on at the next statement after each error; false
// with `errors` (in source order, at most kMaxErrors) when it holds any.
bool ParseSource(const std::string& text, ParsedSource* out, std::vector<Diagnostic>* errors);

}  // namespace rulekit

#endif  // RULEKIT_LANGUAGE_SYNTAX_H
