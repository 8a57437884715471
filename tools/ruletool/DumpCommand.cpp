// ruletool dump: a rule data file in the text form.
#include <cstdio>

#include "Commands.h"
#include "FileIo.h"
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
  std::string dataPath;
  std::string mapPath;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kDumpUsage, stdout);
      return kExitOk;
    }
    if (args[i] == "--map" && i + 1 < args.size()) {
      mapPath = args[++i];
    } else if (dataPath.empty() && !args[i].empty() && args[i][0] != '-') {
      dataPath = args[i];
    } else {
      std::fprintf(stderr, "ruletool dump: unexpected argument '%s'\n%s", args[i].c_str(),
                   kDumpUsage);
      return kExitUsage;
    }
  }
  if (dataPath.empty()) {
    std::fputs(kDumpUsage, stderr);
    return kExitUsage;
  }
  std::string bytes;
  if (!ruletool::ReadWholeFile(dataPath, &bytes)) {
    std::fprintf(stderr, "ruletool dump: cannot read %s\n", dataPath.c_str());
    return kExitUsage;
  }
  ruletool::NamesById names;
  if (!mapPath.empty()) {
    std::string text;
    if (!ruletool::ReadWholeFile(mapPath, &text)) {
      std::fprintf(stderr, "ruletool dump: cannot read %s\n", mapPath.c_str());
      return kExitUsage;
    }
    for (const ruletool::MapEntry& entry : ruletool::DistinctNames(ruletool::ParseRuleMap(text))) {
      names[entry.id].push_back(entry.name);
    }
  }

  const ruletool::Decoded decoded = ruletool::Decode(bytes);
  std::fputs(ruletool::WriteRuleText(decoded.rules, mapPath.empty() ? nullptr : &names).c_str(),
             stdout);
  if (!decoded.damaged) return kExitOk;
  std::printf("%s# damaged record %zu at offset 0x%zx %s (stopped at offset 0x%zx):\n",
              decoded.rules.empty() ? "" : "\n", decoded.damage.record + 1,
              decoded.partial.offset, decoded.damage.what.c_str(), decoded.damage.offset);
  std::fputs(ruletool::WritePartialRule(decoded.partial).c_str(), stdout);
  return kExitProblems;
}
