// The commands of ruletool, as one table: each command's name, the line that
// lists it, its usage, the options it takes, how many arguments, and what
// it does once they are parsed. main.cpp reads the table to list, parse
// and dispatch; each command's file defines its entry.
#ifndef RULETOOL_COMMANDS_H
#define RULETOOL_COMMANDS_H

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "CommandLine.h"

// Exit codes shared by every subcommand.
constexpr int kExitOk = 0;        // done, nothing wrong found
constexpr int kExitProblems = 1;  // done, and something was wrong
constexpr int kExitUsage = 2;     // bad arguments, or a file could not be read or written

namespace ruletool {

// ruletool is built on rulekit: its names are ruletool's own.
using namespace rulekit;

constexpr size_t kAnyNumber = static_cast<size_t>(-1);

struct Command {
  const char* name;
  const char* summary;              // one line in the list of commands
  const char* usage;                // --help prints it; a usage error prints it after the problem
  std::set<std::string> withValue;  // options that take the next argument
  std::set<std::string> flags;      // options that take none
  std::set<std::string> required;   // options that must be given
  size_t minArguments;              // positional arguments
  size_t maxArguments;              // kAnyNumber: no limit
  int (*run)(const Arguments& arguments);
};

extern const Command kCommandEval;
extern const Command kCommandAsm;
extern const Command kCommandDump;
extern const Command kCommandCheck;
extern const Command kCommandCompile;
extern const Command kCommandDecompile;
extern const Command kCommandTest;
extern const Command kCommandFmt;
extern const Command kCommandImpact;
// On Z3; where ruletool is built without it, they say so.
extern const Command kCommandDiff;
extern const Command kCommandSolve;
// On nlohmann-json; where ruletool is built without it, it says so.
extern const Command kCommandLsp;

// check --deep of the source `text` at `path`, compiled: prints what the
// solver proves of each named rule (a condition that never or always holds,
// a reserved value read and never mattering), as the -W options say, adds
// how many it printed to `warned`, and answers how many of them -Werror
// made errors; -1, said, where ruletool is built without Z3.
int RunDeepCheck(const std::string& path, const std::string& text, const CompiledRules& compiled,
                 const WarningOptions& warnings, size_t* warned);

}  // namespace ruletool

#endif  // RULETOOL_COMMANDS_H
