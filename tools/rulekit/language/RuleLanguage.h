// The rule language: rules written as named expressions, compiled to the
// records that the module loads. docs/rule-language.md describes it.
#ifndef RULEKIT_RULE_LANGUAGE_H
#define RULEKIT_RULE_LANGUAGE_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "diagnostics/Diagnostic.h"
#include "diagnostics/Warnings.h"
#include "language/Domains.h"
#include "model/RuleMap.h"
#include "model/RuleModel.h"

namespace rulekit {

// The ids that compile gave rules written without one, by name: kept in a
// file beside the source so that each rule keeps its id as others come and go.
using IdLock = std::map<std::string, uint16_t>;

// Where the source writes a name where it defines it: a rule's, a name
// statement's or a reserved value's.
struct DefinedAt {
  int line = 0;
  int column = 0;
  int length = 0;  // as written, quotes and all
};

struct CompiledRules {
  std::vector<Rule> records;    // in source order, each with its statement's line
  std::vector<MapEntry> names;  // the map's entries, in source order
  IdLock ids;                   // the lock, with the ids given now added
  bool idsAdded = false;        // whether compile gave any rule a new id
  std::map<ReservedKey, std::string> reservedNames;  // from the declarations
  std::set<ReservedKey> reservedLists;               // those declared `reserved list`
  std::map<ReservedKey, ReservedDomain> domains;     // what the host answers, where declared
  std::map<std::string, DefinedAt> definitions;      // every name, where first defined
  // Warnings and notes, in source order: the lints, what check finds in the
  // result, and how the ids came about (a name that takes a new id, a name
  // that a fixed id moved, names of the lock that the source no longer has).
  std::vector<Diagnostic> diagnostics;
};

// Every warning that compiling may give, by name, for -W options.
const std::vector<WarningInfo>& CompilerWarnings();

// Compiles `source`; false with `errors` (at least one, in source order, at
// most kMaxErrors and one that says so) when it holds any. Every statement
// that parsed is checked and linted also then: `out->diagnostics` holds the
// warnings of the whole source, errors or not.
// Ids for rules without one come from `lock` or are assigned (the lowest
// free id from 1000 up, never one that `lock` holds for another name).
bool CompileRules(const std::string& source, const IdLock& lock, CompiledRules* out,
                  std::vector<Diagnostic>* errors);

struct ParsedSource;
// The same, also giving the statements as parsed, for tools that need the
// places of names (the language server): `parsed` holds them whether or not
// the source compiles; its trees are the records' once it does.
bool CompileRules(const std::string& source, const IdLock& lock, CompiledRules* out,
                  std::vector<Diagnostic>* errors, ParsedSource* parsed);

// The names that the compiled source gives rules (the first of each id)
// and reserved values.
SourceNames SourceNamesOf(const CompiledRules& compiled);

// What a compile says, as a compiler prints it: the errors and warnings
// together in source order, and the notes of new ids when it compiled.
std::vector<Diagnostic> EveryDiagnostic(const std::vector<Diagnostic>& errors,
                                        const CompiledRules& compiled);

// The map file's text for the compiled names: one "ID=NAME" line each.
std::string MapText(const CompiledRules& compiled);

// Reads and writes the lock file: one "NAME ID" line per name.
bool ParseIdLock(const std::string& text, IdLock* lock);
std::string IdLockText(const IdLock& lock);

// The lock file of a source: beside it, its extension replaced by ".ids".
std::string IdLockPath(const std::string& source);
// Reads the lock file at `path` into `lock`; a missing file holds no ids.
// False, with `error` saying why, when the file cannot be read or holds
// lines other than "NAME ID".
bool ReadIdLockFile(const std::string& path, IdLock* lock, std::string* error);

// The language's binary operators: how each is written, its opcode, and its
// precedence level, from 1 (`||`, the loosest) to kBinaryLevels (`*` `/`).
// All group to the left.
struct BinaryOperator {
  const char* text;
  uint16_t opcode;
  int level;
};
constexpr int kBinaryLevels = 8;
const std::vector<BinaryOperator>& BinaryOperators();
// The binary operator of `opcode`, or null where the language has none.
const BinaryOperator* BinaryOperatorOf(uint16_t opcode);

// Whether the language writes `name` as it is: an identifier that is no
// keyword. Other names are written in quotes.
bool IsPlainName(const std::string& name);

// A name as the language writes it: bare when plain, else quoted, with \"
// \\ and \xHH for the bytes that need them.
std::string NameText(const std::string& name);

// Source for any records and map: each rule that the language expresses as
// an expression, the rest as the tree text form embedded. Compiling it gives
// the same records and the same names.
std::string DecompileRules(const std::vector<Rule>& records, const RuleMap& map);

}  // namespace rulekit

#endif  // RULEKIT_RULE_LANGUAGE_H
