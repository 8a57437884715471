// ruletool asm: the text form to the rule data file.
#include <cstdio>

#include "Commands.h"
#include "FileIo.h"
#include "RuleBinary.h"
#include "RuleText.h"

namespace {

const char kAsmUsage[] =
    "usage: ruletool asm IN.txt -o OUT.dat\n"
    "\n"
    "Assembles the text form of rule data (docs/rule-text-format.md) into a rule\n"
    "data file. Errors are given as FILE:LINE:COLUMN: error: ..., and then no\n"
    "output file is written.\n";

}  // namespace

int RunAsm(const std::vector<std::string>& args) {
  std::string input;
  std::string output;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kAsmUsage, stdout);
      return kExitOk;
    }
    if (args[i] == "-o" && i + 1 < args.size()) {
      output = args[++i];
    } else if (input.empty() && !args[i].empty() && args[i][0] != '-') {
      input = args[i];
    } else {
      std::fprintf(stderr, "ruletool asm: unexpected argument '%s'\n%s", args[i].c_str(),
                   kAsmUsage);
      return kExitUsage;
    }
  }
  if (input.empty() || output.empty()) {
    std::fputs(kAsmUsage, stderr);
    return kExitUsage;
  }

  std::string text;
  if (!ruletool::ReadWholeFile(input, &text)) {
    std::fprintf(stderr, "ruletool asm: cannot read %s\n", input.c_str());
    return kExitUsage;
  }
  std::vector<ruletool::Rule> rules;
  ruletool::TextError error;
  if (!ruletool::ParseRuleText(text, &rules, &error)) {
    std::fprintf(stderr, "%s:%d:%d: error: %s\n", input.c_str(), error.line, error.column,
                 error.message.c_str());
    return kExitProblems;
  }
  if (!ruletool::WriteWholeFile(output, ruletool::Encode(rules))) {
    std::fprintf(stderr, "ruletool asm: cannot write %s\n", output.c_str());
    return kExitUsage;
  }
  return kExitOk;
}
