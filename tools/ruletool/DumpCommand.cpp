// ruletool dump: a rule data file in the text form.
#include <cstdio>

#include "CommandLine.h"
#include "Commands.h"
#include "RuleBinary.h"
#include "RuleMap.h"
#include "RuleText.h"

namespace {

const char kDumpUsage[] =
    "usage: ruletool dump FILE.dat [--map FILE.map]\n"
    "\n"
    "Prints the rule data file in the text form, each record with its offset\n"
    "and, with a map, the names that the map gives it. The output assembles\n"
    "back to the same bytes. A damaged record is shown, commented out, up to the\n"
    "damage, with the offset and what is wrong. Exit status: 0 complete, 1 a\n"
    "damaged record, 2 usage or I/O error.\n";

}  // namespace

int RunDump(const std::vector<std::string>& args) {
  ruletool::Arguments parsed;
  if (!ruletool::ParseArguments(args, {"--map"}, {}, "dump", kDumpUsage, &parsed)) {
    return kExitUsage;
  }
  if (parsed.help) {
    std::fputs(kDumpUsage, stdout);
    return kExitOk;
  }
  if (parsed.positional.size() != 1) {
    std::fputs(kDumpUsage, stderr);
    return kExitUsage;
  }
  std::string bytes;
  ruletool::RuleMap map;
  if (!ruletool::ReadInput("dump", parsed.positional[0], &bytes) ||
      !ruletool::ReadMapOption("dump", parsed, &map)) {
    return kExitUsage;
  }
  ruletool::NamesById names;
  for (const ruletool::MapEntry& entry : ruletool::DistinctNames(map)) {
    names[entry.id].push_back(entry.name);
  }

  const ruletool::Decoded decoded = ruletool::Decode(bytes);
  std::fputs(ruletool::WriteRuleText(decoded.rules, parsed.Has("--map") ? &names : nullptr).c_str(),
             stdout);
  if (!decoded.damaged) return kExitOk;
  std::printf("%s# damaged record %zu at offset 0x%zx %s (stopped at offset 0x%zx):\n",
              decoded.rules.empty() ? "" : "\n", decoded.damage.record + 1,
              decoded.partial.offset, decoded.damage.what.c_str(), decoded.damage.offset);
  std::fputs(ruletool::WritePartialRule(decoded.partial).c_str(), stdout);
  return kExitProblems;
}
