// ruletool impact: what a new release changes for the adapters known in the
// field. Every adapter of the fleet file is evaluated through the module, as
// a host loads it, for the old release and then for the new one; each rule
// that changes is shown with how many adapters change, from what to what.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "HostLibrary.h"
#include "ReportWatch.h"
#include "RuleVersion.h"
#include "TemporaryInstallation.h"
#include "host/Fleet.h"
#include "host/ReservedValues.h"
#include "model/RuleBinary.h"
#include "model/TextHelpers.h"
#include "semantics/RuleAnalysis.h"

namespace {

const char kImpactUsage[] =
    "usage: ruletool impact [OPTIONS] OLD.rules NEW.rules --fleet FILE\n"
    "\n"
    "Evaluates every rule of both releases for every adapter of the fleet file,\n"
    "through the module loaded as a host loads it, and prints each rule that\n"
    "changes: how many adapters change, grouped by their old and new answers,\n"
    "with the names of a few of each group. A fleet file lists one adapter a\n"
    "line: its name, then values as adapter files write them (ID[:INDEX]=VALUE\n"
    "or NAME=VALUE); a file named .csv has a header row (name, then the\n"
    "reserved values) and a row per adapter. Adapters with a value outside its\n"
    "declared domain (the new release's) are named.\n"
    "  --fleet FILE    the adapters\n"
    "  --json          the whole table as one JSON object: {\"adapters\": N,\n"
    "                  \"rules\": [{\"name\", \"changed\", \"groups\": [{\"old\", \"new\",\n"
    "                  \"adapters\", \"names\"}]}], \"outside_domains\": [...]}\n"
    "  --library PATH  the library to load (default: " RULE_MODULE_FILE_NAME
    ")\n"
    "Exit status: 0 no adapter changes, 1 some do, 2 bad input.\n";

// The adapters outside the declared domains that the output names, at most.
constexpr size_t kOutsideNamed = 10;

// One side of the comparison. The conditions pointer is not owned: it stays null until RunImpact
// has compiled both releases and points it at a local finder, and IsCondition dereferences it
// unchecked.
struct Release {
  std::string path;
  rulekit::CompiledRules compiled;
  rulekit::ConditionFinder* conditions = nullptr;
};

bool Compile(const std::string& path, const ruletool::Arguments& parsed, Release* release) {
  std::string text;
  ruletool::SourceCompile how;
  if (!ruletool::ReadSourceToCompile("impact", path, parsed, &text, &how)) return false;
  release->path = path;
  return ruletool::CompileAndReport(path, text, how, &release->compiled);
}

// The reserved values that the fleet's values may name: the new release's
// declarations, and the old one's that it dropped.
std::map<std::string, rulekit::ReservedValues::Declared> Declarations(const Release& before,
                                                                      const Release& after) {
  // The new release goes in first, and emplace never replaces an entry. If both releases declare a
  // name with different domains, the new one's is kept and the old one's ignored; a name that only
  // the old release declares is still added.
  std::map<std::string, rulekit::ReservedValues::Declared> declared =
      rulekit::DeclaredValues(after.compiled);
  for (const auto& [name, value] : rulekit::DeclaredValues(before.compiled))
    declared.emplace(name, value);
  return declared;
}

// The rule names of both releases: the new one's in its order, then those
// that it removed.
std::vector<std::string> RuleNames(const Release& before, const Release& after) {
  // With C, A, D in the new release and A, B, C in the old, the result is C, A, D, B. A position
  // in this list is the rule index used in both passes and in the output, so a name must not
  // appear twice.
  std::vector<std::string> names;
  std::map<std::string, bool> seen;
  for (const Release* release : {&after, &before}) {
    for (const rulekit::MapEntry& entry :
         rulekit::DistinctNames(rulekit::RuleMap{release->compiled.names, {}})) {
      if (seen.emplace(entry.name, true).second) names.push_back(entry.name);
    }
  }
  return names;
}

// Totals of one run over the fleet. While the run goes on, adapters is also the index of the
// current adapter. The outside list stops at kOutsideNamed entries, but outsideCount goes on
// counting.
struct Pass {
  uint64_t adapters = 0;
  uint64_t missing = 0;  // adapters that lack a value that a rule asks for
  std::vector<std::string> outside;
  uint64_t outsideCount = 0;
};

// Installs `release`, loads the module, and evaluates every rule for each
// adapter of the fleet, handing each answer's key to `take(adapter, rule,
// key, name)`. False with `error`.
template <typename Take>
bool RunPass(const Release& release, const ruletool::Arguments& parsed,
             const std::map<std::string, rulekit::ReservedValues::Declared>& declared,
             const std::vector<std::string>& rules, rulekit::AnswerKeys* keys, Pass* pass,
             Take take, std::string* error) {
  // Declared ahead of the library so that it is destroyed after it: the installed files outlast
  // the library object that works from them.
  ruletool::TemporaryInstallation installation;
  if (!installation.Install(rulekit::Encode(release.compiled.records),
                            rulekit::MapText(release.compiled), error))
    return false;
  HostLibrary library(parsed.Value("--library"));
  if (library.Reader() == nullptr) {
    *error = library.Error();
    return false;
  }
  // Starts before LoadRules and stops after the last adapter, so reports from loading as well as
  // from evaluating fall within the watch.
  ruletool::ReportWatch watch;
  RuleReader* reader = library.Reader();
  reader->LoadRules();
  // Each pass opens the fleet file anew and reads it from the top, so an adapter has the same
  // index in both passes as long as the file does not change in between.
  rulekit::FleetReader fleet(parsed.Value("--fleet"), declared);
  if (!fleet.Open(error)) return false;
  rulekit::FleetAdapter adapter;
  while (fleet.Next(&adapter, error)) {
    // Cleared per adapter, so that after the rule loop it tells only what this adapter's
    // evaluations lacked.
    adapter.values.missing.clear();
    for (size_t rule = 0; rule < rules.size(); ++rule) {
      // Zeroed so that Key gets defined contents even when the module gives no answer.
      RuleResult result = {};
      const bool answered = reader->EvaluateRule(rules[rule].c_str(), &adapter.values, &result,
                                                 &rulekit::AnswerReserved);
      take(pass->adapters, rule, keys->Key(answered, result), adapter.name);
    }
    // Adds 1 at most: an adapter that lacks three values still counts once.
    pass->missing += !adapter.values.missing.empty();
    // Only the first value outside its domain is shown beside the adapter's name, even when there
    // are several.
    if (!adapter.outside.empty()) {
      ++pass->outsideCount;
      if (pass->outside.size() < kOutsideNamed)
        pass->outside.push_back(adapter.name + " (" + adapter.outside.front() + ")");
    }
    ++pass->adapters;
  }
  // Goes to stderr, so that with --json standard output holds nothing but the object.
  std::fputs(ruletool::ReportsExplained(watch.Stop()), stderr);
  // Next returns false both at the end of the fleet and on a bad line, and only the error text
  // tells them apart. The caller must therefore pass in an empty string.
  return error->empty();
}

// Asked of each release separately, since a rule may answer a condition in one and not in the
// other. The first entry with the name decides, and a name that the release lacks gives false.
bool IsCondition(const Release& release, const std::string& name) {
  for (const rulekit::MapEntry& entry : release.compiled.names) {
    if (entry.name == name) return release.conditions->AnswersCondition(entry.id);
  }
  return false;
}

// Unlike the text output, this lists every rule, including those with a changed count of 0.
std::string Json(const rulekit::Impact& impact, const rulekit::AnswerKeys& keys,
                 const Release& before, const Release& after, const Pass& pass) {
  using rulekit::JsonString;
  std::string out = "{\"adapters\": " + std::to_string(pass.adapters) + ", \"rules\": [";
  for (size_t rule = 0; rule < impact.Rules().size(); ++rule) {
    const std::string& name = impact.Rules()[rule];
    out += std::string(rule == 0 ? "\n  " : ",\n  ") + "{\"name\": " + JsonString(name) +
           ", \"changed\": " + std::to_string(impact.Changed(rule)) + ", \"groups\": [";
    bool first = true;
    for (const rulekit::ImpactGroup& group : impact.Groups(rule)) {
      std::string names;
      for (const std::string& adapter : group.names)
        names += (names.empty() ? "" : ", ") + JsonString(adapter);
      out += std::string(first ? "" : ", ") +
             "{\"old\": " + JsonString(keys.Text(group.before, IsCondition(before, name))) +
             ", \"new\": " + JsonString(keys.Text(group.after, IsCondition(after, name))) +
             ", \"adapters\": " + std::to_string(group.adapters) + ", \"names\": [" + names + "]}";
      first = false;
    }
    out += "]}";
  }
  std::string outside;
  for (const std::string& adapter : pass.outside)
    outside += (outside.empty() ? "" : ", ") + JsonString(adapter);
  return out + "\n], \"outside_domains\": " + std::to_string(pass.outsideCount) +
         ", \"outside_named\": [" + outside +
         "], \"missing_values\": " + std::to_string(pass.missing) + "}\n";
}

// Only for words that take a plain "s": 1 gives "1 adapter", 0 gives "0 adapters".
std::string Plural(uint64_t count, const char* one) {
  return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

// Rules that no adapter sees change are only counted, for the closing line, while the others get a
// heading and a line per group.
void PrintText(const rulekit::Impact& impact, const rulekit::AnswerKeys& keys,
               const Release& before, const Release& after, const Pass& pass,
               const std::string& fleet) {
  std::printf("%s over %s, for the %s of %s\n", after.path.c_str(), before.path.c_str(),
              Plural(pass.adapters, "adapter").c_str(), fleet.c_str());
  size_t unchanged = 0;
  for (size_t rule = 0; rule < impact.Rules().size(); ++rule) {
    const std::string& name = impact.Rules()[rule];
    const uint64_t changed = impact.Changed(rule);
    if (changed == 0) {
      ++unchanged;
      continue;
    }
    // uint64_t is a different type from one platform to another, so the cast makes the argument
    // match %llu.
    std::printf("%s: %llu of %s change\n", name.c_str(), static_cast<unsigned long long>(changed),
                Plural(pass.adapters, "adapter").c_str());
    for (const rulekit::ImpactGroup& group : impact.Groups(rule)) {
      std::string names;
      for (const std::string& adapter : group.names) names += (names.empty() ? "" : ", ") + adapter;
      // A group keeps only some of its adapters' names. With 12 adapters and names a, b and c
      // kept, the line ends in "a, b, c, ...".
      if (group.adapters > group.names.size()) names += ", ...";
      std::printf("  %s -> %s: %s (%s)\n",
                  keys.Text(group.before, IsCondition(before, name)).c_str(),
                  keys.Text(group.after, IsCondition(after, name)).c_str(),
                  Plural(group.adapters, "adapter").c_str(), names.c_str());
    }
  }
  std::printf("%s unchanged for every adapter\n", Plural(unchanged, "rule").c_str());
  if (pass.outsideCount > 0) {
    std::string named;
    for (const std::string& adapter : pass.outside) named += (named.empty() ? "" : ", ") + adapter;
    if (pass.outsideCount > pass.outside.size()) named += ", ...";
    std::printf("%s outside the declared domains: %s\n",
                Plural(pass.outsideCount, "adapter").c_str(), named.c_str());
  }
  if (pass.missing > 0) {
    std::printf("%s lack a value that a rule asks for; the module was answered 0\n",
                Plural(pass.missing, "adapter").c_str());
  }
}

// Compiles both releases, runs the old one and then the new one over the fleet, and prints the
// comparison. Bad input of any kind ends in kExitUsage before anything reaches the report.
int RunImpact(const ruletool::Arguments& parsed) {
  Release before;
  Release after;
  if (!Compile(parsed.positional[0], parsed, &before) ||
      !Compile(parsed.positional[1], parsed, &after))
    return kExitUsage;
  // The finders are built over these rule sets, and the releases point to the finders, so all four
  // stay in this frame until the output has been printed.
  const rulekit::RuleSet oldRules = rulekit::EffectiveRules(before.compiled.records);
  const rulekit::RuleSet newRules = rulekit::EffectiveRules(after.compiled.records);
  rulekit::ConditionFinder oldConditions(oldRules);
  rulekit::ConditionFinder newConditions(newRules);
  before.conditions = &oldConditions;
  after.conditions = &newConditions;
  const auto declared = Declarations(before, after);
  rulekit::Impact impact(RuleNames(before, after));
  // Shared by both passes, so that old and new keys can be compared with each other and turned
  // back into text by the same object.
  rulekit::AnswerKeys keys;
  Pass oldPass;
  Pass newPass;
  std::string error;
  // The old pass has to finish first. AddOld gets bare keys, placed only by their order: adapter
  // by adapter, and rule by rule within each. With 3 rules, the key for adapter 2 and rule 1, both
  // counted from 0, is number 2 * 3 + 1 = 7. AddNew is given both indexes. If the old pass fails,
  // the new one does not run.
  const bool ran =
      RunPass(
          before, parsed, declared, impact.Rules(), &keys, &oldPass,
          [&](uint64_t, size_t, uint32_t key, const std::string&) { impact.AddOld(key); },
          &error) &&
      RunPass(
          after, parsed, declared, impact.Rules(), &keys, &newPass,
          [&](uint64_t adapter, size_t rule, uint32_t key, const std::string& name) {
            impact.AddNew(adapter, rule, key, name);
          },
          &error);
  if (!ran) {
    std::fprintf(stderr, "ruletool impact: %s\n", error.c_str());
    return kExitUsage;
  }
  if (parsed.Has("--json")) {
    // Both forms of output take their totals from the new pass, so a missing value that only the
    // old release's rules ask for is not counted.
    std::fputs(Json(impact, keys, before, after, newPass).c_str(), stdout);
  } else {
    PrintText(impact, keys, before, after, newPass, parsed.Value("--fleet"));
  }
  // Only changed answers set the exit status; adapters outside their domains or lacking values do
  // not.
  for (size_t rule = 0; rule < impact.Rules().size(); ++rule) {
    if (impact.Changed(rule) > 0) return kExitProblems;
  }
  return kExitOk;
}

}  // namespace

// Exactly two positional arguments, since RunImpact indexes both without a check. --fleet is
// listed twice, as an option that takes a value and as a required one, because each pass opens its
// value directly.
const ruletool::Command ruletool::kCommandImpact = {
    "impact",
    "what a new release changes for the adapters of a fleet file, through the module",
    kImpactUsage,
    {"--fleet", "--library"},
    {"--json", "-W"},
    {"--fleet"},
    2,
    2,
    RunImpact,
};
