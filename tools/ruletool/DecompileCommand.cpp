// ruletool decompile: any installation as rule language source.
#include <cstdio>

#include "CommandLine.h"
#include "Commands.h"
#include "language/RuleLanguage.h"
#include "model/RuleBinary.h"

namespace {

// Decodes a rule data file and prints its rules as rule language source, with the names of the map
// if one is given. Decoding keeps the records that precede a damaged one, so a damaged file still
// gives source on standard output, while the damage goes to standard error and into the exit
// status.
const char kDecompileUsage[] =
    "usage: ruletool decompile FILE.dat [--map FILE.map]\n"
    "\n"
    "Prints rule language source (docs/rule-language.md) for a rule data file\n"
    "and its map: each rule that the language expresses as an expression, the\n"
    "rest in the tree text form, embedded. Compiling the output gives the same\n"
    "rule data bytes and the same names. Exit status: 0 done, 1 a damaged\n"
    "record (the records before it are printed), 2 usage or I/O error.\n";

int RunDecompile(const ruletool::Arguments& parsed) {
  std::string bytes;
  rulekit::RuleMap map;
  // Without --map this succeeds and leaves the map empty, so the rules are printed with no names
  // from a map.
  if (!ruletool::ReadInput("decompile", parsed.positional[0], &bytes) ||
      !ruletool::ReadMapOption("decompile", parsed, &map)) {
    return kExitUsage;
  }
  const rulekit::Decoded decoded = rulekit::Decode(bytes);
  std::printf("# Decompiled by ruletool from %s.\n\n", parsed.positional[0].c_str());
  std::fputs(rulekit::DecompileRules(decoded.rules, map).c_str(), stdout);
  if (!decoded.damaged) return kExitOk;
  // The index counts from 0 and the message from 1: damage at index 2 is reported as record 3,
  // after two printed records.
  std::fprintf(stderr, "ruletool decompile: record %zu %s; the records before it are printed\n",
               decoded.damage.record + 1, decoded.damage.what.c_str());
  return kExitProblems;
}

}  // namespace

const ruletool::Command ruletool::kCommandDecompile = {
    "decompile",
    "print an installation as rule language source",
    kDecompileUsage,
    {"--map"},  // options with a value
    {},         // flags
    {},         // required
    1,
    1,
    RunDecompile,
};
