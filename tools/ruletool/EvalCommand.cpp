// ruletool eval: a host of the rule module, as a real host would be: it loads
// the module's library (dlopen or LoadLibrary) and reaches it through the
// public header alone.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "FileIo.h"
#include "HostLibrary.h"
#include "Installation.h"
#include "ORVRuleReader.h"
#include "PlainEvaluator.h"
#include "RuleBinary.h"
#include "RuleTreeEvaluator.h"
#include "RuleMap.h"
#include "RuleVersion.h"
#include "ReportWatch.h"
#include "Trace.h"

namespace {

const char kEvalUsage[] =
    "usage: ruletool eval [OPTIONS] [NAME...]\n"
    "\n"
    "Loads the rule module as a host does, has it load the installed rules and\n"
    "evaluates the named rules, or every name of the rule map when none is given.\n"
    "  --registry FILE               the registry file to read (sets ORV_REGISTRY;\n"
    "                                Linux, where the registry is a file)\n"
    "  --library PATH                the library to load (default: " RULE_MODULE_FILE_NAME ")\n"
    "  --reserved ID[:INDEX]=NUMBER  the host's answer for a reserved value\n"
    "  --reserved ID[:INDEX]=list:V,V,...\n"
    "                                ... or a list of 16-bit values\n"
    "  --trace NAME                  show how NAME is evaluated: each node with its\n"
    "                                value, each host call, reference and stored\n"
    "                                value, and where a failed evaluation stopped\n"
    "A reserved value without INDEX answers for every index. Numbers are decimal\n"
    "or 0x hex. A reserved value that a rule asks for and that is not given is an\n"
    "error. Before loading, ruletool checks what the module will read (the\n"
    "registry, its key and two values, both files) and names what is missing.\n"
    "Exit status: 0 all evaluated, 1 a rule failed, 2 usage or I/O error (an\n"
    "installation that cannot be read among them).\n";

// The reserved values that the command line gives, keyed by id and index.
struct ReservedValues {
  struct Answer {
    bool isList = false;
    unsigned int number = 0;
    std::vector<unsigned short> list;
  };
  static constexpr int kAnyIndex = -1;
  std::map<std::pair<unsigned, int>, Answer> answers;
  std::set<std::pair<unsigned, unsigned>> missing;  // asked for, not given

  const Answer* Find(unsigned id, unsigned index) const {
    auto found = answers.find({id, static_cast<int>(index)});
    if (found == answers.end()) found = answers.find({id, kAnyIndex});
    return found == answers.end() ? nullptr : &found->second;
  }
};

void Callback(unsigned short id, unsigned char index, void* context, RuleResult* result) {
  auto* values = static_cast<ReservedValues*>(context);
  const ReservedValues::Answer* answer = values->Find(id, index);
  if (answer == nullptr) {
    values->missing.insert({id, index});
    result->eResultType = eNumber;  // answered so that the evaluation can go on
    result->ulNumber = 0;
    return;
  }
  if (answer->isList) {
    result->eResultType = eList;
    result->pList = answer->list.data();
    result->usCount = static_cast<unsigned short>(answer->list.size());
  } else {
    result->eResultType = eNumber;
    result->ulNumber = answer->number;
  }
}

bool ParseNumber(const std::string& text, unsigned long max, unsigned long* value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  *value = std::strtoul(text.c_str(), &end, 0);
  return *end == 0 && *value <= max;
}

// ID[:INDEX]=NUMBER or ID[:INDEX]=list:V,V,...
bool ParseReserved(const std::string& text, ReservedValues* values) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos) return false;
  const std::string key = text.substr(0, equals);
  const std::string answerText = text.substr(equals + 1);
  const size_t colon = key.find(':');
  unsigned long id = 0;
  unsigned long index = 0;
  if (!ParseNumber(key.substr(0, colon), 0xFFFF, &id)) return false;
  if (colon != std::string::npos && !ParseNumber(key.substr(colon + 1), 0xFF, &index)) return false;

  ReservedValues::Answer answer;
  if (answerText.rfind("list:", 0) == 0) {
    answer.isList = true;
    const std::string list = answerText.substr(5);
    for (size_t start = 0; !list.empty() && start <= list.size();) {
      size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      unsigned long v = 0;
      if (!ParseNumber(list.substr(start, comma - start), 0xFFFF, &v)) return false;
      answer.list.push_back(static_cast<unsigned short>(v));
      start = comma + 1;
    }
  } else {
    unsigned long v = 0;
    if (!ParseNumber(answerText, 0xFFFFFFFF, &v)) return false;
    answer.number = static_cast<unsigned int>(v);
  }
  const int slot = colon == std::string::npos ? ReservedValues::kAnyIndex : static_cast<int>(index);
  values->answers[{static_cast<unsigned>(id), slot}] = answer;
  return true;
}

// Reports reserved values that were asked for and not given; answers whether all were.
bool AllReservedGiven(const std::string& name, const ReservedValues& values) {
  for (const auto& [id, index] : values.missing) {
    std::fprintf(stderr, "ruletool eval: %s asks for reserved value %u index %u, not given\n",
                 name.c_str(), id, index);
  }
  return values.missing.empty();
}

void PrintResult(const std::string& name, const RuleResult& result, bool allGiven) {
  std::printf("%s: %s%s\n", name.c_str(), ruletool::Tracer::Describe(result).c_str(),
              allGiven ? "" : " (with missing reserved values taken as 0)");
}

// The installed rule data's bytes and the rule map's text, each when asked
// for; false, after naming what is missing in one line, when the registry,
// its key, a value or an asked-for file cannot be read.
bool ReadInstallation(std::string* data, std::string* map) {
  ruletool::Installation installation;
  std::string error;
  if (!ruletool::FindInstallation(&installation, &error)) {
    std::fprintf(stderr, "ruletool eval: %s\n", error.c_str());
    return false;
  }
  const struct {
    const char* what;
    const std::string* path;
    std::string* text;
  } files[] = {{"rule data file", &installation.dataPath, data},
               {"rule map file", &installation.mapPath, map}};
  for (const auto& file : files) {
    std::string why;
    if (file.text != nullptr && !ruletool::ReadWholeFile(*file.path, file.text, &why)) {
      std::fprintf(stderr, "ruletool eval: cannot read the %s %s (InstalledData/InstalledMap): %s\n",
                   file.what, file.path->c_str(), why.c_str());
      return false;
    }
  }
  return true;
}

// The installed rule data as the tools read it, and the rule id of `name`
// (-1 when the map names no such rule).
bool ReadInstalled(const std::string& name, ruletool::Decoded* decoded, int* ruleId) {
  std::string data;
  std::string map;
  if (!ReadInstallation(&data, &map)) return false;
  *decoded = ruletool::Decode(data);
  *ruleId = -1;
  for (const ruletool::MapEntry& entry : ruletool::DistinctNames(ruletool::ParseRuleMap(map))) {
    if (entry.name == name) *ruleId = entry.id;
  }
  return true;
}

// Evaluates `name` through the module's code linked into the tool for the
// answer, and through the plain evaluator for the account of how it came
// about, and prints both.
int Trace(const std::string& name, ReservedValues& values) {
  ruletool::ReportWatch watch;
  RuleReader* reader = GetRuleReader();
  const unsigned int count = reader->LoadRules();
  std::printf("%u rule name%s loaded\n", count, count == 1 ? "" : "s");
  RuleResult result = {};
  const bool answered = reader->EvaluateRule(name.c_str(), &values, &result, &Callback);

  ruletool::Decoded decoded;
  int ruleId = -1;
  if (!ReadInstalled(name, &decoded, &ruleId)) return kExitUsage;
  if (ruleId >= 0) {
    const ruletool::RuleSet rules = ruletool::EffectiveRules(decoded.rules);
    const auto steps = ruletool::WorstCaseSteps(rules);
    const auto worst = steps.find(static_cast<uint16_t>(ruleId));
    if (worst != steps.end() && worst->second > ruletool::kWorkBudget) {
      std::printf("rule %d may take %s, beyond the work budget of %llu steps: the module stops "
                  "it there and answers false; the trace shows at most %zu lines\n",
                  ruleId,
                  worst->second == ruletool::kUnbounded
                      ? "steps without end"
                      : ("up to " + std::to_string(worst->second) + " steps").c_str(),
                  static_cast<unsigned long long>(ruletool::kWorkBudget),
                  ruletool::Tracer::kMaxLines);
    }
    ruletool::Tracer tracer;
    ReservedValues traced = values;  // the account's own record of missing values
    ruletool::PlainEvaluator plain(rules, &Callback, RuleTreeEvaluator::kWorkBudget, &tracer);
    RuleResult account = {};
    plain.Evaluate(static_cast<uint16_t>(ruleId), &traced, account);
    std::fputs(tracer.Text(ruletool::Describe(plain.Failure())).c_str(), stdout);
  }
  int status = kExitOk;
  if (!answered) {
    std::printf("%s: false (%s)\n", name.c_str(),
                ruleId < 0 ? "no such rule" : "the evaluation cannot complete");
    status = kExitProblems;
  } else {
    const bool allGiven = AllReservedGiven(name, values);
    PrintResult(name, result, allGiven);
    if (!allGiven) status = kExitProblems;
  }
  std::fflush(stdout);
  std::fputs(ruletool::ReportsExplained(watch.Stop()), stderr);
  return status;
}

// Whether what the module is about to read is there: the registry, the key,
// both values and both files. Says what is missing, in one line, when not.
bool InstallationIsReadable() {
  std::string data;
  std::string map;
  return ReadInstallation(&data, &map);
}

// Every name that the installed rule map gives, in the module's order.
bool InstalledNames(std::vector<std::string>* names) {
  std::string text;
  if (!ReadInstallation(nullptr, &text)) return false;
  for (const ruletool::MapEntry& entry : ruletool::DistinctNames(ruletool::ParseRuleMap(text))) {
    names->push_back(entry.name);
  }
  return true;
}

}  // namespace

int RunEval(const std::vector<std::string>& args) {
  ruletool::Arguments parsed;
  if (!ruletool::ParseArguments(args, {"--registry", "--library", "--reserved", "--trace"}, {},
                                "eval", kEvalUsage, &parsed)) {
    return kExitUsage;
  }
  if (parsed.help) {
    std::fputs(kEvalUsage, stdout);
    return kExitOk;
  }
  ReservedValues values;
  for (const auto& [option, value] : parsed.options) {
    std::string error;
    if (option == "--registry" && !ruletool::SelectRegistry(value, &error)) {
      std::fprintf(stderr, "ruletool eval: %s\n", error.c_str());
      return kExitUsage;
    }
    if (option == "--reserved" && !ParseReserved(value, &values)) {
      std::fprintf(stderr, "ruletool eval: bad reserved value '%s'\n%s", value.c_str(), kEvalUsage);
      return kExitUsage;
    }
  }
  const std::string libraryPath = parsed.Value("--library");
  const std::string traced = parsed.Value("--trace");
  std::vector<std::string> names = parsed.positional;

  // A host cannot tell a missing installation from one that names no rule
  // (the module answers 0 for both); ruletool can, and says which.
  if (!InstallationIsReadable()) return kExitUsage;

  if (!traced.empty()) {
    if (!names.empty()) {
      std::fprintf(stderr, "ruletool eval: --trace takes one name\n%s", kEvalUsage);
      return kExitUsage;
    }
    return Trace(traced, values);
  }

  HostLibrary library(libraryPath);
  if (library.Reader() == nullptr) {
    std::fprintf(stderr, "ruletool eval: %s\n", library.Error().c_str());
    return kExitUsage;
  }
  ruletool::ReportWatch watch;
  const unsigned int count = library.Reader()->LoadRules();
  std::printf("%u rule name%s loaded\n", count, count == 1 ? "" : "s");
  if (names.empty() && count > 0 && !InstalledNames(&names)) return kExitUsage;

  int status = kExitOk;
  for (const std::string& name : names) {
    RuleResult result = {};
    values.missing.clear();
    if (!library.Reader()->EvaluateRule(name.c_str(), &values, &result, &Callback)) {
      std::printf("%s: false (no such rule, or its evaluation cannot complete)\n", name.c_str());
      status = kExitProblems;
      continue;
    }
    const bool allGiven = AllReservedGiven(name, values);
    if (!allGiven) status = kExitProblems;
    PrintResult(name, result, allGiven);
  }
  std::fflush(stdout);
  std::fputs(ruletool::ReportsExplained(watch.Stop()), stderr);
  return status;
}
