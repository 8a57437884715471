// ruletool: runs, inspects and builds the rule module's data.
#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "RuleVersion.h"

namespace {

void PrintUsage(FILE* out) {
  std::fputs(
      "usage: ruletool COMMAND [ARGS]\n"
      "\n"
      "commands:\n"
      "  eval    load the installed rules through " RULE_MODULE_FILE_NAME " and evaluate them\n"
      "  asm     assemble the text form of rule data into a rule data file\n"
      "  dump    print a rule data file in the text form\n"
      "  check   report every problem of a rule data file and its map\n"
      "  compile compile rule language source into an installation\n"
      "  decompile  print an installation as rule language source\n"
      "\n"
      "ruletool COMMAND --help describes a command; ruletool --version names the module.\n",
      out);
}

// Runs the command that `args` names.
int Dispatch(std::vector<std::string> args) {
  if (args.empty()) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "--help" || command == "-h") {
    PrintUsage(stdout);
    return kExitOk;
  }
  if (command == "--version") {
    std::printf("ruletool for %s %s (%s)\n", RULE_MODULE_DESCRIPTION, RULE_MODULE_VERSION,
                RULE_MODULE_FILE_NAME);
    return kExitOk;
  }
  if (command == "eval") return RunEval(args);
  if (command == "asm") return RunAsm(args);
  if (command == "dump") return RunDump(args);
  if (command == "check") return RunCheck(args);
  if (command == "compile") return RunCompile(args);
  if (command == "decompile") return RunDecompile(args);
  std::fprintf(stderr, "ruletool: unknown command '%s'\n", command.c_str());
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
