// ruletool dump: a rule data file in the text form.
#include <cstdio>
#include <cstdlib>

#include "CommandLine.h"
#include "Commands.h"
#include "model/RuleBinary.h"
#include "model/RuleDot.h"
#include "model/RuleMap.h"
#include "model/RuleText.h"
#include "model/TextHelpers.h"
#include "semantics/RuleAnalysis.h"

namespace {

// Prints a rule data file as text or, with --dot, as a graph of its trees. RunDump collects names
// from the map or from a compiled source into one RuleMap, decodes the bytes and then takes one of
// the two forms; RulesToDraw picks the trees for the graph. Damage does not stop the output:
// complete records are still shown, and the exit status is then 1.
const char kDumpUsage[] =
    "usage: ruletool dump FILE.dat [--map FILE.map | --source SOURCE.rules]\n"
    "                    [--dot [--rule ID|NAME]]\n"
    "\n"
    "Prints the rule data file in the text form, each record with its offset\n"
    "and, with a map, the names that the map gives it. The output assembles\n"
    "back to the same bytes. A damaged record is shown, commented out, up to the\n"
    "damage, with the offset and what is wrong.\n"
    "  --dot      draw the trees instead, in Graphviz's DOT language (dot -Tsvg\n"
    "             makes a picture): each rule's tree in a box, a dashed arrow from\n"
    "             each reference to the rule it names\n"
    "  --rule ID  with --dot, only the rule ID and the rules that it reaches;\n"
    "             with --map or --source, a name names the rule too\n"
    "  --source SOURCE.rules\n"
    "             the rule language source of the file: its names serve as the\n"
    "             map, and the pictures name references and reserved values\n"
    "Exit status: 0 complete, 1 a damaged record, 2 usage or I/O error.\n";

// The rules to draw: all complete records, or the one named and those it
// reaches through references (each once, the file's last record of an id).
bool RulesToDraw(const rulekit::Decoded& decoded, const std::string& ruleOption,
                 const rulekit::RuleMap* map, std::vector<const rulekit::Rule*>* rules) {
  if (ruleOption.empty()) {
    // These point into decoded.rules, so the decoded data has to outlive the list and stay
    // unchanged while it is in use.
    for (const rulekit::Rule& rule : decoded.rules) rules->push_back(&rule);
    return true;
  }
  const rulekit::RuleSet set = rulekit::EffectiveRules(decoded.rules);
  // An id, or a name of the map, as the module reads it: its first entry wins.
  char* end = nullptr;
  // Base 0 follows the C prefixes: 31 and 0x1F are the same rule, and 010 is rule 8.
  unsigned long id = std::strtoul(ruleOption.c_str(), &end, 0);
  // An id must use up the whole option and begin with a digit. So 12ab is looked up as a name, and
  // -1, which strtoul would accept and wrap around, is not an id.
  const bool byId = *end == 0 && ruleOption[0] >= '0' && ruleOption[0] <= '9';
  bool named = false;
  if (!byId && map != nullptr) {
    for (const rulekit::MapEntry& entry : rulekit::DistinctNames(*map)) {
      if (entry.name != ruleOption) continue;
      id = entry.id;
      named = true;
      break;
    }
  }
  // The range is tested before the cast, which would cut 65537 down to 1 and find the wrong rule.
  if ((!byId && !named) || id > 0xFFFF || set.count(static_cast<uint16_t>(id)) == 0) {
    std::fprintf(stderr, "ruletool dump: the file holds no rule %s%s\n", ruleOption.c_str(),
                 !byId && map == nullptr ? " (a name needs --map or --source)" : "");
    return false;
  }
  const uint16_t first = static_cast<uint16_t>(id);
  *rules = rulekit::RulesReached(set, first);
  return true;
}

int RunDump(const ruletool::Arguments& parsed) {
  std::string bytes;
  rulekit::RuleMap map;
  if (!ruletool::ReadInput("dump", parsed.positional[0], &bytes) ||
      !ruletool::ReadMapOption("dump", parsed, &map)) {
    return kExitUsage;
  }
  rulekit::CompiledRules compiled;
  // Both options fill the same map, and the names of the source would replace those read from the
  // file.
  if (parsed.Has("--source") && parsed.Has("--map")) {
    std::fprintf(stderr, "ruletool dump: --source gives the names; it takes no --map\n%s",
                 kDumpUsage);
    return kExitUsage;
  }
  // Also false when the source has errors, so these end in the usage exit code and not in 1, which
  // here means a damaged record.
  if (!ruletool::ReadSourceOption("dump", parsed, &compiled)) return kExitUsage;
  const bool named = parsed.Has("--map") || parsed.Has("--source");
  if (parsed.Has("--source")) map.entries = compiled.names;
  const rulekit::SourceNames sourceNames = rulekit::SourceNamesOf(compiled);
  rulekit::NamesById names;
  // One rule can have several names, so each id gets a list, in the order of the map.
  for (const rulekit::MapEntry& entry : rulekit::DistinctNames(map)) {
    names[entry.id].push_back(entry.name);
  }

  const rulekit::Decoded decoded = rulekit::Decode(bytes);
  if (parsed.Has("--dot")) {
    std::vector<const rulekit::Rule*> rules;
    // The null map matters for the message: it lets RulesToDraw add that a name needs --map or
    // --source.
    if (!RulesToDraw(decoded, parsed.Value("--rule"), named ? &map : nullptr, &rules))
      return kExitUsage;
    std::fputs(rulekit::DotGraph(rules, named ? &names : nullptr, &sourceNames, nullptr).c_str(),
               stdout);
    return decoded.damaged ? kExitProblems : kExitOk;
  }
  // Reached only without --dot, as the branch above has returned.
  if (parsed.Has("--rule")) {
    std::fprintf(stderr, "ruletool dump: --rule goes with --dot\n%s", kDumpUsage);
    return kExitUsage;
  }
  std::fputs(rulekit::WriteRuleText(decoded.rules, named ? &names : nullptr).c_str(), stdout);
  if (!decoded.damaged) return kExitOk;
  // The blank line sets the notice off from the records, and is left out when there are none. Of
  // the two offsets, the first is where the damaged record starts, the second where decoding gave
  // up.
  std::printf("%s# damaged record %zu at offset %s %s (stopped at offset %s):\n",
              decoded.rules.empty() ? "" : "\n", decoded.damage.record + 1,
              rulekit::Offset(decoded.partial.offset).c_str(), decoded.damage.what.c_str(),
              rulekit::Offset(decoded.damage.offset).c_str());
  std::fputs(rulekit::WritePartialRule(decoded.partial).c_str(), stdout);
  return kExitProblems;
}

}  // namespace

// With no -W among the flags, ParseArguments refuses such options, and a --source is compiled with
// the default warnings.
const ruletool::Command ruletool::kCommandDump = {
    "dump",     "print a rule data file in the text form",
    kDumpUsage, {"--map", "--rule", "--source"},  // options with a value
    {"--dot"},                                    // flags
    {},                                           // required
    1,          1,
    RunDump,
};
