#include "language/RuleLanguage.h"

#include <algorithm>

#include "Operators.h"
#include "check/Check.h"
#include "language/Analysis.h"
#include "language/Lexer.h"
#include "language/Lints.h"
#include "language/Syntax.h"

namespace rulekit {

namespace {

// The first name that a rule or name statement writes on `line`, if any.
const NamedAt* NameOnLine(const ParsedSource& parsed, int line) {
  for (const RuleStatement& rule : parsed.rules) {
    for (const NamedAt& name : rule.names) {
      if (name.at.line == line) return &name;
    }
  }
  for (const NameStatement& statement : parsed.names) {
    if (statement.name.at.line == line) return &statement.name;
  }
  return nullptr;
}

// What check finds in the compiled installation, as warnings named by their
// kind, at the statements of the records and names concerned.
void CheckWarnings(const ParsedSource& parsed, const CompiledRules& compiled,
                   std::vector<Diagnostic>* out) {
  RuleMap map;
  map.entries = compiled.names;  // their lines are the source's
  for (const Finding& finding : CheckRules(compiled.records, &map)) {
    Diagnostic warning{1, 1, finding.message, -1, 1, Severity::kWarning, finding.kind};
    if (finding.record != nullptr) {
      const size_t index = static_cast<size_t>(finding.record - compiled.records.data());
      warning.rule = static_cast<int>(index);
      warning.line = parsed.rules[index].at.line;
      warning.column = parsed.rules[index].at.column;
      warning.length = 4;  // 'rule'
    } else if (finding.line > 0) {
      warning.line = finding.line;
      if (const NamedAt* name = NameOnLine(parsed, finding.line)) {
        warning.column = name->at.column;
        warning.length = name->length;
      }
    }
    out->push_back(warning);
  }
}

}  // namespace

bool CompileRules(const std::string& source, const IdLock& lock, CompiledRules* out,
                  std::vector<Diagnostic>* errors) {
  ParsedSource parsed;
  return CompileRules(source, lock, out, errors, &parsed);
}

bool CompileRules(const std::string& source, const IdLock& lock, CompiledRules* out,
                  std::vector<Diagnostic>* errors, ParsedSource* parsed) {
  *out = CompiledRules();
  errors->clear();
  *parsed = ParsedSource();
  const bool parsedWhole = ParseSource(source, parsed, errors);
  // A parse cut short after too many errors leaves nothing whole to check.
  if (errors->size() > kMaxErrors) return false;
  const bool meaningful = AnalyzeSource(*parsed, lock, parsedWhole, out, errors);
  LintSource(source, *parsed, *out, &out->diagnostics);
  // What check finds needs the whole installation: a broken statement's
  // record is missing from it.
  if (parsedWhole && meaningful) CheckWarnings(*parsed, *out, &out->diagnostics);
  SortBySource(&out->diagnostics);
  LimitErrors(errors);
  return errors->empty();
}

std::vector<Diagnostic> EveryDiagnostic(const std::vector<Diagnostic>& errors,
                                        const CompiledRules& compiled) {
  std::vector<Diagnostic> all = errors;
  for (const Diagnostic& d : compiled.diagnostics) {
    // How ids came about is news only of a source that compiles.
    if (errors.empty() || d.severity != Severity::kNote) all.push_back(d);
  }
  SortBySource(&all);
  return all;
}

SourceNames SourceNamesOf(const CompiledRules& compiled) {
  SourceNames names;
  for (const MapEntry& entry : compiled.names) names.rules.emplace(entry.id, entry.name);
  names.reserved = compiled.reservedNames;
  return names;
}

std::string MapText(const CompiledRules& compiled) {
  std::string text;
  for (const MapEntry& entry : compiled.names)
    text += std::to_string(entry.id) + "=" + entry.name + "\n";
  return text;
}

const std::vector<BinaryOperator>& BinaryOperators() {
  // Each operator's symbol is the operator table's; its level is the
  // language's own.
  static const std::vector<BinaryOperator> operators = [] {
    const std::pair<uint16_t, int> levels[] = {
        {kOpLazyOr, 1},      {kOpLazyAnd, 2},        {kOpBitOr, 3},    {kOpBitAnd, 4},
        {kOpEqual, 5},       {kOpNotEqual, 5},       {kOpLess, 6},     {kOpGreater, 6},
        {kOpLessOrEqual, 6}, {kOpGreaterOrEqual, 6}, {kOpPciMatch, 6}, {kOpAdd, 7},
        {kOpSubtract, 7},    {kOpMultiply, 8},       {kOpDivide, 8},
    };
    std::vector<BinaryOperator> table;
    for (const auto& [opcode, level] : levels)
      table.push_back({OperatorOf(opcode).symbol, opcode, level});
    return table;
  }();
  return operators;
}

const BinaryOperator* BinaryOperatorOf(uint16_t opcode) {
  for (const BinaryOperator& op : BinaryOperators()) {
    if (op.opcode == opcode) return &op;
  }
  return nullptr;
}

std::string NameText(const std::string& name) {
  if (IsPlainName(name)) return name;
  std::string out = "\"";
  for (unsigned char c : name) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x21 || c > 0x7E) {
      static const char kDigits[] = "0123456789abcdef";
      out += "\\x";
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool IsPlainName(const std::string& name) {
  if (name.empty() || !IsIdentifierStart(name[0]) || IsKeyword(name)) return false;
  return std::all_of(name.begin(), name.end(), IsIdentifierChar);
}

}  // namespace rulekit
