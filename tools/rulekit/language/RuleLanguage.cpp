#include "language/RuleLanguage.h"

#include <algorithm>

#include "Operators.h"
#include "check/Check.h"
#include "language/Analysis.h"
#include "language/Lexer.h"
#include "language/Syntax.h"

namespace rulekit {

namespace {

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
  ParsedSource parsed;
  if (!ParseSource(source, &parsed, &error)) {
    errors->push_back(error);
    return false;
  }
  if (!AnalyzeSource(parsed, lock, out, errors)) {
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
  for (const MapEntry& entry : compiled.names) text += std::to_string(entry.id) + "=" + entry.name + "\n";
  return text;
}

const std::vector<BinaryOperator>& BinaryOperators() {
  // Each operator's symbol is the operator table's; its level is the
  // language's own.
  static const std::vector<BinaryOperator> operators = [] {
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

bool IsPlainName(const std::string& name) {
  if (name.empty() || !IsIdentifierStart(name[0]) || IsKeyword(name)) return false;
  return std::all_of(name.begin(), name.end(), IsIdentifierChar);
}

}  // namespace rulekit
