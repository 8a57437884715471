// ruletool check: every problem of a rule data file and its map.
#include <cstdio>
#include <filesystem>

#include "CommandLine.h"
#include "Commands.h"
#include "check/Check.h"
#include "model/RuleModel.h"
#include "model/TextHelpers.h"

namespace {

// Checks either a rule data file or a rule language source, told apart by the extension of the
// path. RunCheck sends a .rules path to CheckSource, which compiles in memory and can go on to the
// solver; other paths are read as bytes and given to CheckRuleData with the optional map. The two
// differ in what fails: one finding is enough for a data file, while a source with nothing but
// warnings still exits with 0.
const char kCheckUsage[] =
    "usage: ruletool check FILE.dat [--map FILE.map] [--json]\n"
    "       ruletool check SOURCE.rules [--deep] [-W...]\n"
    "\n"
    "A rule language source is compiled, and nothing is written: its errors,\n"
    "warnings and notes are given as compile gives them, with the -W options\n"
    "that compile takes. --deep also asks the solver, for each named rule,\n"
    "whether a condition never holds or always holds, and whether a reserved\n"
    "value that it reads never changes its answer ([-Wdeep]).\n"
    "\n"
    "Rule data: every problem found is reported, each with its offset in the rule data file or\n"
    "its line in the map: a file without records, damaged records, duplicate\n"
    "rule ids, operators without a child they evaluate, unknown operand modes,\n"
    "opcodes that write nothing, references to rules without a tree, reference\n"
    "cycles, PCI lists that are not whole groups of four, stored values that\n"
    "hide a list, rules that may pass the work budget; with a map: names\n"
    "whose rule has no tree, trees that no name reaches, repeated names, text\n"
    "that holds no entry, names over 255 bytes. --json prints the findings as\n"
    "JSON. Exit status: 0 clean (a source: or warnings only), 1 problems found\n"
    "(a source: errors, -Werror's included), 2 usage or I/O error.\n";

// A source: what compiling it says, and nothing written.
int CheckSource(const std::string& path, const ruletool::Arguments& parsed) {
  std::string text;
  ruletool::SourceCompile how;
  if (!ruletool::ReadSourceToCompile("check", path, parsed, &text, &how)) return kExitUsage;
  rulekit::CompiledRules compiled;
  if (!ruletool::CompileAndReport(path, text, how, &compiled)) return kExitProblems;
  // Counting the whole list works because ReadSourceToCompile set quiet, which drops the notes,
  // and an error would have returned above.
  size_t warnings = compiled.diagnostics.size();  // what is left of them is warnings
  if (parsed.Has("--deep")) {
    // Adds its own warnings to the count, so two from the compile and one from the solver make 3
    // and the clean line stays away. Its result is the number of errors, negative where there is
    // no solver.
    const int deep = ruletool::RunDeepCheck(path, text, compiled, how.warnings, &warnings);
    if (deep < 0) return kExitUsage;
    if (deep > 0) return kExitProblems;
  }
  // Warnings alone fail nothing, as they fail no compile; -Werror makes
  // them errors.
  if (warnings == 0) std::printf("%s: clean\n", path.c_str());
  return kExitOk;
}

int RunCheck(const ruletool::Arguments& parsed) {
  const std::string& dataPath = parsed.positional[0];
  // Only the last extension counts: a.v2.rules is a source, a.rules.dat is rule data.
  if (std::filesystem::path(dataPath).extension() == ".rules") return CheckSource(dataPath, parsed);
  // ParseArguments files every -W option under this one name, so the test also catches -Werror and
  // -Wno-NAME.
  if (parsed.Has("-W")) {
    std::fprintf(stderr, "ruletool check: -W options go with a rule language source\n");
    return kExitUsage;
  }
  const std::string mapPath = parsed.Value("--map");
  std::string bytes;
  rulekit::RuleMap map;
  if (!ruletool::ReadInput("check", dataPath, &bytes) ||
      !ruletool::ReadMapOption("check", parsed, &map)) {
    return kExitUsage;
  }

  // ReadMapOption also succeeds without --map and then leaves the map empty. The null pointer
  // keeps that case apart from a map file that holds no entries.
  const std::vector<rulekit::Finding> findings =
      rulekit::CheckRuleData(bytes, parsed.Has("--map") ? &map : nullptr);
  if (parsed.Has("--json")) {
    std::fputs(rulekit::FindingsJson(findings).c_str(), stdout);
  } else {
    for (const rulekit::Finding& f : findings) {
      if (f.line != 0) {
        std::printf("%s:%d: %s: %s\n", mapPath.c_str(), f.line, f.kind.c_str(), f.message.c_str());
      } else {
        // Offsets in decimal, as the module's reports give them, hex beside.
        std::printf("%s:%s: %s: %s\n", dataPath.c_str(),
                    rulekit::Offset(static_cast<uint64_t>(f.offset)).c_str(), f.kind.c_str(),
                    f.message.c_str());
      }
    }
    // Said in the text form alone, so that standard output under --json holds nothing but the
    // JSON.
    if (findings.empty()) std::printf("%s: clean\n", dataPath.c_str());
  }
  return findings.empty() ? kExitOk : kExitProblems;
}

}  // namespace

const ruletool::Command ruletool::kCommandCheck = {
    "check",
    "report every problem of a rule data file and its map",
    kCheckUsage,
    {"--map"},                   // options with a value
    {"--json", "--deep", "-W"},  // flags; -W: every -W option
    {},                          // required
    1,
    1,
    RunCheck,
};
