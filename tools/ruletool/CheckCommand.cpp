// ruletool check: every problem of a rule data file and its map.
#include <cstdio>

#include "Check.h"
#include "Commands.h"
#include "FileIo.h"

namespace {

const char kCheckUsage[] =
    "usage: ruletool check FILE.dat [--map FILE.map] [--json]\n"
    "\n"
    "Reports every problem found, each with its offset in the rule data file or\n"
    "its line in the map: damaged records, duplicate rule ids, operators without\n"
    "a child they evaluate, unknown operand modes, opcodes that write nothing,\n"
    "references to rules without a tree, reference cycles, PCI lists that are\n"
    "not whole groups of four, stored values that hide a list; with a map: names\n"
    "whose rule has no tree, trees that no name reaches, repeated names, text\n"
    "that holds no entry, names over 255 bytes. --json prints the findings as\n"
    "JSON. Exit status: 0 clean, 1 problems found, 2 usage or I/O error.\n";

}  // namespace

int RunCheck(const std::vector<std::string>& args) {
  std::string dataPath;
  std::string mapPath;
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kCheckUsage, stdout);
      return kExitOk;
    }
    if (args[i] == "--map" && i + 1 < args.size()) {
      mapPath = args[++i];
    } else if (args[i] == "--json") {
      json = true;
    } else if (dataPath.empty() && !args[i].empty() && args[i][0] != '-') {
      dataPath = args[i];
    } else {
      std::fprintf(stderr, "ruletool check: unexpected argument '%s'\n%s", args[i].c_str(),
                   kCheckUsage);
      return kExitUsage;
    }
  }
  if (dataPath.empty()) {
    std::fputs(kCheckUsage, stderr);
    return kExitUsage;
  }
  std::string bytes;
  if (!ruletool::ReadWholeFile(dataPath, &bytes)) {
    std::fprintf(stderr, "ruletool check: cannot read %s\n", dataPath.c_str());
    return kExitUsage;
  }
  ruletool::RuleMap map;
  if (!mapPath.empty()) {
    std::string text;
    if (!ruletool::ReadWholeFile(mapPath, &text)) {
      std::fprintf(stderr, "ruletool check: cannot read %s\n", mapPath.c_str());
      return kExitUsage;
    }
    map = ruletool::ParseRuleMap(text);
  }

  const std::vector<ruletool::Finding> findings =
      ruletool::CheckRuleData(bytes, mapPath.empty() ? nullptr : &map);
  if (json) {
    std::fputs(ruletool::FindingsJson(findings).c_str(), stdout);
  } else {
    for (const ruletool::Finding& f : findings) {
      if (f.line != 0) {
        std::printf("%s:%d: %s: %s\n", mapPath.c_str(), f.line, f.kind.c_str(), f.message.c_str());
      } else {
        std::printf("%s:0x%lx: %s: %s\n", dataPath.c_str(), static_cast<unsigned long>(f.offset),
                    f.kind.c_str(), f.message.c_str());
      }
    }
    if (findings.empty()) std::printf("%s: clean\n", dataPath.c_str());
  }
  return findings.empty() ? kExitOk : kExitProblems;
}
