// ruletool asm: the text form to the rule data file.
#include <cstdio>

#include "CommandLine.h"
#include "Commands.h"
#include "model/FileIo.h"
#include "model/RuleBinary.h"
#include "model/RuleText.h"

namespace {

// Parses the text form into rules in memory, encodes them and writes the bytes as one file. The
// output is not touched until the whole text has parsed, so an error in the text leaves an
// existing OUT.dat as it was.
const char kAsmUsage[] =
    "usage: ruletool asm IN.txt -o OUT.dat\n"
    "\n"
    "Assembles the text form of rule data (docs/rule-text-format.md) into a rule\n"
    "data file. Errors are given as FILE:LINE:COLUMN: error: ..., and then no\n"
    "output file is written. Exit status: 0 assembled, 1 an error in the text,\n"
    "2 usage or I/O error.\n";

int RunAsm(const ruletool::Arguments& parsed) {
  const std::string output = parsed.Value("-o");
  // Indexing without a size test relies on the entry below, which asks for exactly one positional
  // argument and makes -o required.
  const std::string& input = parsed.positional[0];

  std::string text;
  if (!ruletool::ReadInput("asm", input, &text)) return kExitUsage;
  std::vector<rulekit::Rule> rules;
  rulekit::TextError error;
  if (!rulekit::ParseRuleText(text, &rules, &error)) {
    // The parser hands back a single error, so a text with several mistakes shows them one run at
    // a time.
    ruletool::PrintDiagnostics(input, text, {{error.line, error.column, error.message}});
    return kExitProblems;
  }
  std::string why;
  if (!rulekit::WriteWholeFile(output, rulekit::Encode(rules), &why)) {
    std::fprintf(stderr, "ruletool asm: cannot write %s\n", why.c_str());
    return kExitUsage;
  }
  return kExitOk;
}

}  // namespace

const ruletool::Command ruletool::kCommandAsm = {
    "asm",     "assemble the text form of rule data into a rule data file",
    kAsmUsage, {"-o"},  // options with a value
    {},                 // flags
    {"-o"},             // required
    1,         1,
    RunAsm,
};
