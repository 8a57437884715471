// ruletool: runs, inspects and builds the rule module's data.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "Commands.h"
#include "RuleVersion.h"

namespace {

using ruletool::Command;

// In the order of the list that the usage prints.
const Command* const kCommands[] = {
    &ruletool::kCommandEval,  &ruletool::kCommandAsm,     &ruletool::kCommandDump,
    &ruletool::kCommandCheck, &ruletool::kCommandCompile, &ruletool::kCommandDecompile,
    &ruletool::kCommandTest,  &ruletool::kCommandFmt,     &ruletool::kCommandDiff,
    &ruletool::kCommandSolve, &ruletool::kCommandImpact,  &ruletool::kCommandLsp,
};

void PrintUsage(FILE* out) {
  std::fputs("usage: ruletool COMMAND [ARGS]\n\ncommands:\n", out);
  for (const Command* command : kCommands) {
    std::fprintf(out, "  %-10s %s\n", command->name, command->summary);
  }
  std::fputs(
      "\nruletool COMMAND --help describes a command; ruletool --version names the module.\n", out);
}

// Parses a command's arguments by its entry, answers --help, checks what
// every command checks alike, and runs it.
int RunCommand(const Command& command, const std::vector<std::string>& args) {
  ruletool::Arguments parsed;
  if (!ruletool::ParseArguments(args, command.withValue, command.flags, command.name, command.usage,
                                &parsed)) {
    return kExitUsage;
  }
  if (parsed.help) {
    std::fputs(command.usage, stdout);
    return kExitOk;
  }
  bool complete = parsed.positional.size() >= command.minArguments &&
                  parsed.positional.size() <= command.maxArguments;
  for (const std::string& option : command.required)
    complete = complete && !parsed.Value(option).empty();
  if (!complete) {
    std::fputs(command.usage, stderr);
    return kExitUsage;
  }
  return command.run(parsed);
}

// Runs the command that `args` names.
int Dispatch(std::vector<std::string> args) {
  if (args.empty()) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const std::string name = args.front();
  args.erase(args.begin());
  if (name == "--help" || name == "-h") {
    PrintUsage(stdout);
    return kExitOk;
  }
  if (name == "--version") {
    std::printf("ruletool for %s %s (%s)\n", RULE_MODULE_DESCRIPTION, RULE_MODULE_VERSION,
                RULE_MODULE_FILE_NAME);
    return kExitOk;
  }
  for (const Command* command : kCommands) {
    if (name == command->name) return RunCommand(*command, args);
  }
  std::fprintf(stderr, "ruletool: unknown command '%s'\n", name.c_str());
  PrintUsage(stderr);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // Every way out says why: memory running out, or a fault of ruletool's
  // own, ends with a message and the status of an error.
  int status = kExitUsage;
  try {
    status = Dispatch(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    std::fputs("ruletool: out of memory\n", stderr);
    return kExitUsage;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ruletool: internal error: %s\n", error.what());
    return kExitUsage;
  }
  // Output that did not reach its file (a full disk, a closed pipe) is an
  // error, not a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "ruletool: cannot write the standard output: %s\n", std::strerror(errno));
    return kExitUsage;
  }
  return status;
}
