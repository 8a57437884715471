// The subcommands of ruletool. Each takes the arguments after its name and
// answers the process's exit code.
#ifndef RULETOOL_COMMANDS_H
#define RULETOOL_COMMANDS_H

#include <string>
#include <vector>

// Exit codes shared by every subcommand.
constexpr int kExitOk = 0;        // done, nothing wrong found
constexpr int kExitProblems = 1;  // done, and something was wrong
constexpr int kExitUsage = 2;     // bad arguments, or a file could not be read or written

int RunEval(const std::vector<std::string>& args);
int RunAsm(const std::vector<std::string>& args);
int RunDump(const std::vector<std::string>& args);
int RunCheck(const std::vector<std::string>& args);
int RunCompile(const std::vector<std::string>& args);
int RunDecompile(const std::vector<std::string>& args);

#endif  // RULETOOL_COMMANDS_H
