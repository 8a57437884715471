// A tree written back as an expression of the rule language, for the
// decompiler's source and the why's explanations alike: its operators'
// symbols and precedence from the language's one table, parentheses only
// where precedence needs them.
#ifndef RULEKIT_LANGUAGE_EXPRESSION_TEXT_H
#define RULEKIT_LANGUAGE_EXPRESSION_TEXT_H

#include <cstdint>
#include <functional>
#include <string>

#include "model/RuleModel.h"

namespace rulekit {

// How the writer names what a tree refers to by id.
struct ExpressionNames {
  std::function<std::string(uint16_t id)> rule;           // a reference
  std::function<std::string(const Node& node)> reserved;  // a reserved value
};

// `node` as an expression. An operator that the language cannot write (no
// symbol, a child missing) is "op N".
std::string ExpressionText(const Node& node, const ExpressionNames& names);

// A number as the writers give it: decimal below 100000, hex from there.
std::string NumberText(uint32_t number);

// A number node as its source writes it (0x09 stays 0x09, 100000 stays
// 100000), or as NumberText gives it where no source did.
std::string WrittenNumber(const Node& node);

}  // namespace rulekit

#endif  // RULEKIT_LANGUAGE_EXPRESSION_TEXT_H
