// ruletool: runs, inspects and builds the rule module's data.
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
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
