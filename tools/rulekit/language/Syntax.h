// The rule language's statements as the parser reads them: rules, reserved
// value declarations, name statements, and the names used in expressions,
// each where the source gives it. The analysis gives them their meaning.
#ifndef RULEKIT_LANGUAGE_SYNTAX_H
#define RULEKIT_LANGUAGE_SYNTAX_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "format/RuleModel.h"
#include "language/RuleLanguage.h"

namespace rulekit {

struct Position {
  int line = 0;
  int column = 0;
};

struct NamedAt {
  std::string name;
  Position at;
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
};

struct NameStatement {
  NamedAt name;
  uint16_t id = 0;
};

// A name used in an expression, resolved once every statement is read.
struct NameUse {
  Node* node;
  NamedAt name;
  int rule;
};

struct Parsed {
  std::unique_ptr<Node> node;
  unsigned depth = 0;  // in nodes
};

// A whole source, statement by statement, in source order.
struct ParsedSource {
  std::vector<RuleStatement> rules;
  std::vector<ReservedDeclaration> reserved;
  std::vector<NameStatement> names;
  std::vector<NameUse> uses;
};

// Parses `text`; false with `error` set at the first error.
bool ParseSource(const std::string& text, ParsedSource* out, SourceError* error);

}  // namespace rulekit

#endif  // RULEKIT_LANGUAGE_SYNTAX_H
