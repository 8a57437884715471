// The argument handling that ruletool's commands share.
#ifndef RULETOOL_COMMAND_LINE_H
#define RULETOOL_COMMAND_LINE_H

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "language/RuleLanguage.h"
#include "model/RuleMap.h"

namespace ruletool {

// ruletool is built on rulekit: its names are ruletool's own.
using namespace rulekit;

struct Arguments {
  bool help = false;
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // in order; flags have ""

  bool Has(const std::string& option) const;
  // The last value given for `option`, or "".
  std::string Value(const std::string& option) const;
};

// Splits `args` into options (those in `withValue` take the next argument)
// and positional arguments. On an unknown option or a missing value, prints
// the problem and `usage` for `command` to standard error and answers false.
bool ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& withValue,
                    const std::set<std::string>& flags, const char* command, const char* usage,
                    Arguments* parsed);

// Reads a whole input file; on failure says so for `command` and answers false.
bool ReadInput(const char* command, const std::string& path, std::string* bytes);

// Prints the diagnostics of the source `text` at `path` to standard error.
void PrintDiagnostics(const std::string& path, const std::string& text,
                      const std::vector<Diagnostic>& diagnostics,
                      const std::map<std::string, std::string>& otherFiles = {});

// Takes the -W options of a command that has "-W" among its flags; on a
// name that no warning has, says so and answers false.
bool ReadWarningOptions(const char* command, const Arguments& arguments, WarningOptions* options);

// How a command compiles a source: with the ids of `lock`, the warnings as
// the -W options say, without the notes when quiet. `missingLock`, when
// not empty, is the lock file that does not exist, and draws a warning.
struct SourceCompile {
  IdLock lock;
  WarningOptions warnings;
  bool quiet = false;
  std::string missingLock;
};

// Compiles the source `text` at `path` and prints every error, warning and
// note in source order; false when it holds an error, a warning that
// -Werror makes one included.
bool CompileAndReport(const std::string& path, const std::string& text, const SourceCompile& how,
                      CompiledRules* compiled);

// Reads the source at `path` for a command that writes nothing: its text,
// its lock file, the -W options given, and no notes of new ids. False, said,
// when a file cannot be read or an option is wrong.
bool ReadSourceToCompile(const char* command, const std::string& path, const Arguments& arguments,
                         std::string* text, SourceCompile* how);

// Compiles the rule source that --source names, with its lock file, for
// the names that it gives; its errors and warnings are printed. True with
// nothing done without --source.
bool ReadSourceOption(const char* command, const Arguments& arguments, CompiledRules* compiled);

// Reads the rule map that --map names into *map (nothing without --map).
bool ReadMapOption(const char* command, const Arguments& arguments, RuleMap* map);

}  // namespace ruletool

#endif  // RULETOOL_COMMAND_LINE_H
