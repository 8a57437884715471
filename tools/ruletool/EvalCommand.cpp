// ruletool eval: a host of the rule module, as a real host would be: it loads
// the module's library (dlopen or LoadLibrary) and reaches it through the
// public header alone.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "HostLibrary.h"
#include "Installation.h"
#include "ORVRuleReader.h"
#include "ReportWatch.h"
#include "RuleTreeEvaluator.h"
#include "RuleVersion.h"
#include "TemporaryInstallation.h"
#include "eval/PlainEvaluator.h"
#include "host/Answers.h"
#include "host/ReservedValues.h"
#include "host/Trace.h"
#include "language/RuleLanguage.h"
#include "model/FileIo.h"
#include "model/RuleBinary.h"
#include "model/RuleDot.h"
#include "model/RuleMap.h"
#include "ruletest/Why.h"
#include "semantics/RuleAnalysis.h"

namespace {

const char kEvalUsage[] =
    "usage: ruletool eval [OPTIONS] [SOURCE.rules] [NAME...]\n"
    "\n"
    "Loads the rule module as a host does, has it load the installed rules and\n"
    "evaluates the named rules, or every name of the rule map when none is given.\n"
    "With SOURCE.rules, the installation is that source, compiled and installed\n"
    "for this run alone (a temporary folder that the registry names), and values\n"
    "may be given by the names that it declares (LinkSpeed=10000).\n"
    "  --registry FILE               the registry file to read (sets ORV_REGISTRY;\n"
    "                                Linux, where the registry is a file)\n"
    "  --library PATH                the library to load (default: " RULE_MODULE_FILE_NAME
    ")\n"
    "  --reserved ID[:INDEX]=NUMBER  the host's answer for a reserved value\n"
    "  --reserved ID[:INDEX]=list:V,V,...\n"
    "                                ... or a list of 16-bit values, also written\n"
    "                                0x1B4:0x42:0x1C0:0x7 or [0x1B4:0x42:*:*, ...]\n"
    "  --reserved NAME=VALUE         ... by the name that the source declares\n"
    "  --adapter FILE                the host's answers from a file: one per line,\n"
    "                                ID[:INDEX]=VALUE as for --reserved, then what\n"
    "                                the value stands for ('#' starts a comment\n"
    "                                line); the output names them first\n"
    "  --outside-domain              allow values outside their reserved values'\n"
    "                                declared domains (otherwise an error)\n"
    "  --json                        the answers as one JSON object: {\"loaded\": N,\n"
    "                                \"rules\": [{\"name\", \"kind\" (condition, number,\n"
    "                                list or false), \"value\" | \"list\" | \"reason\"}]}\n"
    "  --trace NAME                  show how NAME is evaluated: each node with its\n"
    "                                value (and its FILE:LINE:COL with a source),\n"
    "                                each host call, reference and stored value,\n"
    "                                and where a failed evaluation stopped\n"
    "  --explain NAME                the short form: NAME's answer and only the\n"
    "                                nodes that decided it, as test's why gives it\n"
    "  --source FILE                 the rule language source of the installation:\n"
    "                                the trace names rules and reserved values as\n"
    "                                it does (otherwise by id); its rules and\n"
    "                                names must be the installation's, or the\n"
    "                                records that differ are named and eval stops\n"
    "  --force                       with --source: go on when they differ\n"
    "  --dot                         with --trace: the trees that the evaluation\n"
    "                                entered instead, in Graphviz's DOT language,\n"
    "                                each node with its value (dot -Tsvg draws it)\n"
    "Conditions (rules whose tree answers 0 or 1) show as yes or no, numbers as\n"
    "their value. A reserved value without INDEX answers for every index; a later\n"
    "--reserved replaces an adapter file's answer. Numbers are decimal\n"
    "or 0x hex. A reserved value that a rule asks for and that is not given is an\n"
    "error. Before loading, ruletool checks what the module will read (the\n"
    "registry, its key and two values, both files) and names what is missing.\n"
    "Exit status: 0 all evaluated, 1 a rule failed, 2 usage or I/O error (an\n"
    "installation that cannot be read among them).\n";

// Reports reserved values that were asked for and not given, by the names
// that a source declares for them where it does.
void ReportMissing(const rulekit::RuleAnswer& answer, const rulekit::ReservedValues& values) {
  for (const auto& [id, index] : answer.missing) {
    std::string what = "reserved value " + std::to_string(id) + " index " + std::to_string(index);
    for (const auto& [name, declared] : values.declared) {
      if (declared.id == id && declared.index == static_cast<int>(index)) {
        what = name + " (" + what + ")";
        break;
      }
    }
    std::fprintf(stderr, "ruletool eval: %s asks for %s, not given\n", answer.name.c_str(),
                 what.c_str());
  }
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
    const char* value;
    const std::string* path;
    std::string* text;
  } files[] = {{"rule data file", "InstalledData", &installation.dataPath, data},
               {"rule map file", "InstalledMap", &installation.mapPath, map}};
  for (const auto& file : files) {
    std::string why;
    if (file.text != nullptr && !rulekit::ReadWholeFile(*file.path, file.text, &why)) {
      std::fprintf(stderr, "ruletool eval: cannot read the %s %s (the registry's %s): %s\n",
                   file.what, file.path->c_str(), file.value, why.c_str());
      return false;
    }
  }
  return true;
}

// What ruletool reads of the installation itself, besides the module: the
// rules, to tell conditions from numbers and to trace, and the map's names.
struct Installed {
  rulekit::Decoded decoded;
  rulekit::RuleSet rules;
  std::vector<rulekit::MapEntry> names;  // distinct, in the module's order
  rulekit::NamesById namesById;

  bool Read() {
    std::string data;
    std::string map;
    if (!ReadInstallation(&data, &map)) return false;
    decoded = rulekit::Decode(data);
    rules = rulekit::EffectiveRules(decoded.rules);
    names = rulekit::DistinctNames(rulekit::ParseRuleMap(map));
    for (const rulekit::MapEntry& entry : names) {
      namesById[entry.id].push_back(entry.name);
      idsByName.emplace(entry.name, entry.id);
    }
    return true;
  }

  // The rule id of `name`, or -1 when the map names no such rule.
  int IdOf(const std::string& name) const {
    const auto found = idsByName.find(name);
    return found == idsByName.end() ? -1 : found->second;
  }

  bool IsCondition(const std::string& name) const {
    const int id = IdOf(name);
    return id >= 0 && conditions.AnswersCondition(static_cast<uint16_t>(id));
  }

  std::map<std::string, uint16_t> idsByName;
  // What is known of the rules' kinds, found as they are asked about.
  mutable rulekit::ConditionFinder conditions{rules};

  Installed() = default;
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
};

// Says so before a trace when the rule may run past the work budget.
void WarnOverBudget(const Installed& installed, int ruleId) {
  const auto steps = rulekit::WorstCaseSteps(installed.rules);
  const auto worst = steps.find(static_cast<uint16_t>(ruleId));
  if (worst == steps.end() || worst->second <= kWorkBudget) return;
  std::printf(
      "rule %d may take %s, beyond the work budget of %llu steps: the module stops "
      "it there and answers false; the trace shows at most %zu lines\n",
      ruleId,
      worst->second == rulekit::kUnbounded
          ? "steps without end"
          : ("up to " + std::to_string(worst->second) + " steps").c_str(),
      static_cast<unsigned long long>(kWorkBudget), rulekit::Tracer::kMaxLines);
}

// How an evaluation is accounted for: every node (the trace), a picture of
// it, or only the nodes that decided the answer (the why). `source`, when
// it is the installation's own source, gives the nodes their places.
struct Account {
  enum Form { kTrace, kDot, kExplain } form = kTrace;
  const rulekit::CompiledRules* source = nullptr;
  std::string sourcePath;
};

// Evaluates `name` through the module's code linked into the tool for the
// answer, and through the plain evaluator for the account of how it came
// about, and prints both.
// As a picture, the account is the trees entered, in DOT, with each node's
// value, titled with the answer.
int Trace(const std::string& name, const Installed& installed, rulekit::ReservedValues& values,
          const ruletool::SourceNames& names, const Account& how) {
  const bool dot = how.form == Account::kDot;
  ruletool::ReportWatch watch;
  RuleReader* reader = GetRuleReader();
  const unsigned int count = reader->LoadRules();
  if (!dot) std::printf("%u rule name%s loaded\n", count, count == 1 ? "" : "s");
  RuleResult result = {};
  const bool evaluated =
      reader->EvaluateRule(name.c_str(), &values, &result, &rulekit::AnswerReserved);

  const int ruleId = installed.IdOf(name);
  // The source's records are the installation's, and know where each node
  // is written.
  const rulekit::RuleSet sourceRules =
      how.source != nullptr ? rulekit::EffectiveRules(how.source->records) : rulekit::RuleSet();
  const rulekit::RuleSet& rules = how.source != nullptr ? sourceRules : installed.rules;
  rulekit::Tracer tracer(names, how.source != nullptr ? how.sourcePath : "");
  const rulekit::CompiledRules unnamed;
  rulekit::WhyObserver why(rules, how.source != nullptr ? *how.source : unnamed,
                           how.source != nullptr ? how.sourcePath : "");
  const bool explain = how.form == Account::kExplain;
  // The account's own record of missing values; its lists stay readable for
  // the tracer's values until the picture is drawn.
  rulekit::ReservedValues traced = values;
  if (ruleId >= 0) {
    if (!dot) WarnOverBudget(installed, ruleId);
    rulekit::PlainObserver* observer = explain ? static_cast<rulekit::PlainObserver*>(&why)
                                               : static_cast<rulekit::PlainObserver*>(&tracer);
    rulekit::PlainEvaluator plain(rules, &rulekit::AnswerReserved, kWorkBudget, observer);
    RuleResult account = {};
    plain.Evaluate(static_cast<uint16_t>(ruleId), &traced, account);
    if (how.form == Account::kTrace)
      std::fputs(tracer.Text(rulekit::Describe(plain.Failure())).c_str(), stdout);
  }
  rulekit::RuleAnswer answer;
  answer.name = name;
  answer.whyNot = ruleId < 0 ? "no such rule" : "the evaluation cannot complete";
  answer.condition = installed.IsCondition(name);
  answer.Take(evaluated, result, values);
  ReportMissing(answer, values);
  if (dot) {
    std::vector<uint16_t> undrawn;
    const std::string picture = rulekit::TracePicture(tracer, installed.rules, installed.namesById,
                                                      names, answer, &undrawn);
    // A rule whose tree ruletool did not read whole (deeper than it
    // follows) has no picture; the module evaluated it all the same.
    for (uint16_t id : undrawn) {
      std::fprintf(stderr,
                   "ruletool eval: rule %u is not drawn: its tree is deeper than "
                   "ruletool follows (%u levels)\n",
                   id, rulekit::kMaxNesting);
    }
    std::fputs(picture.c_str(), stdout);
  } else {
    std::fputs(rulekit::PlainAnswer(answer).c_str(), stdout);
    if (explain && ruleId >= 0)
      std::printf("  why: %s\n", why.Explain(static_cast<uint16_t>(ruleId)).c_str());
  }
  std::fflush(stdout);
  std::fputs(ruletool::ReportsExplained(watch.Stop()), stderr);
  return evaluated && answer.missing.empty() ? kExitOk : kExitProblems;
}

// Evaluates each name through the loaded library, as a host does.
int Evaluate(const ruletool::Arguments& parsed, const std::vector<std::string>& positional,
             const Installed& installed, rulekit::ReservedValues& values) {
  HostLibrary library(parsed.Value("--library"));
  if (library.Reader() == nullptr) {
    std::fprintf(stderr, "ruletool eval: %s\n", library.Error().c_str());
    return kExitUsage;
  }
  const bool json = parsed.Has("--json");
  ruletool::ReportWatch watch;
  const unsigned int count = library.Reader()->LoadRules();
  if (!json) std::printf("%u rule name%s loaded\n", count, count == 1 ? "" : "s");
  std::vector<std::string> names = positional;
  if (names.empty() && count > 0) {
    for (const rulekit::MapEntry& entry : installed.names) names.push_back(entry.name);
  }

  int status = kExitOk;
  std::vector<rulekit::RuleAnswer> answers;
  for (const std::string& name : names) {
    rulekit::RuleAnswer answer;
    answer.name = name;
    answer.whyNot = "no such rule, or its evaluation cannot complete";
    answer.condition = installed.IsCondition(name);
    RuleResult result = {};
    values.missing.clear();
    answer.Take(
        library.Reader()->EvaluateRule(name.c_str(), &values, &result, &rulekit::AnswerReserved),
        result, values);
    ReportMissing(answer, values);
    if (!answer.answered || !answer.missing.empty()) status = kExitProblems;
    if (!json) std::fputs(rulekit::PlainAnswer(answer).c_str(), stdout);
    answers.push_back(std::move(answer));
  }
  if (json) std::fputs(rulekit::JsonAnswers(count, answers).c_str(), stdout);
  std::fflush(stdout);
  std::fputs(ruletool::ReportsExplained(watch.Stop()), stderr);
  return status;
}

// The source at `path`, compiled with the ids of its lock file and the -W
// options given; its diagnostics are printed.
bool CompileSource(const std::string& path, const ruletool::Arguments& parsed,
                   rulekit::CompiledRules* compiled) {
  std::string text;
  if (!ruletool::ReadInput("eval", path, &text)) return false;
  ruletool::SourceCompile how;
  std::string ignored;
  rulekit::ReadIdLockFile(rulekit::IdLockPath(path), &how.lock, &ignored);
  how.quiet = true;  // eval writes no lock: new ids are no news here
  if (!ruletool::ReadWarningOptions("eval", parsed, &how.warnings)) return false;
  return ruletool::CompileAndReport(path, text, how, compiled);
}

// The names that a compiled source gives rules and reserved values, for the
// account and for the values given by name.
void TakeNames(const rulekit::CompiledRules& compiled, ruletool::SourceNames* names,
               rulekit::ReservedValues* values) {
  *names = rulekit::SourceNamesOf(compiled);
  values->declared = rulekit::DeclaredValues(compiled);
}

// Where the source given with --source and the installation disagree: rules
// that one side has and the other lacks or holds otherwise, names that
// name other rules. Names from a source that does not match would mislabel
// what the module answers.
std::vector<std::string> SourceMismatches(const rulekit::CompiledRules& compiled,
                                          const Installed& installed) {
  const rulekit::RuleSet source = rulekit::EffectiveRules(compiled.records);
  const rulekit::SourceNames names = rulekit::SourceNamesOf(compiled);
  const auto named = [&](uint16_t id) {
    const auto name = names.rules.find(id);
    return "rule " + std::to_string(id) +
           (name == names.rules.end() ? "" : " (" + name->second + ")");
  };
  const auto text = [](const rulekit::Rule& rule) {
    return std::to_string(rule.valueFlag) + " " + std::to_string(rule.value) + "\n" +
           (rule.root ? rulekit::WriteTree(*rule.root) : "");
  };
  std::vector<std::string> found;
  for (const auto& [id, rule] : source) {
    const auto there = installed.rules.find(id);
    if (there == installed.rules.end()) {
      found.push_back(named(id) + " is in the source, not in the installation");
    } else if (text(*rule) != text(*there->second)) {
      found.push_back(named(id) + " differs from the installation's");
    }
  }
  for (const auto& [id, rule] : installed.rules) {
    if (source.count(id) == 0)
      found.push_back("rule " + std::to_string(id) + " is in the installation, not in the source");
  }
  std::map<std::string, uint16_t> sourceIds;
  for (const rulekit::MapEntry& entry :
       rulekit::DistinctNames(rulekit::RuleMap{compiled.names, {}})) {
    sourceIds.emplace(entry.name, entry.id);
  }
  for (const rulekit::MapEntry& entry : installed.names) {
    const auto id = sourceIds.find(entry.name);
    if (id == sourceIds.end()) {
      found.push_back("'" + entry.name + "' names rule " + std::to_string(entry.id) +
                      " in the installation, nothing in the source");
    } else if (id->second != entry.id) {
      found.push_back("'" + entry.name + "' names rule " + std::to_string(entry.id) +
                      " in the installation, rule " + std::to_string(id->second) +
                      " in the source");
    }
  }
  return found;
}

// Says where the source and the installation disagree; false when they do
// and --force was not given.
bool SourceMatches(const std::string& path, const rulekit::CompiledRules& compiled,
                   const Installed& installed, bool force) {
  const std::vector<std::string> found = SourceMismatches(compiled, installed);
  if (found.empty()) return true;
  std::fprintf(stderr, "ruletool eval: %s: the source does not match the installation%s:\n",
               path.c_str(), force ? " (--force: its names are used all the same)" : "");
  constexpr size_t kShown = 10;
  for (size_t i = 0; i < found.size() && i < kShown; ++i)
    std::fprintf(stderr, "  %s\n", found[i].c_str());
  if (found.size() > kShown) std::fprintf(stderr, "  ... and %zu more\n", found.size() - kShown);
  if (!force)
    std::fprintf(
        stderr,
        "Its names would mislabel what the module answers; --force uses them all the same.\n");
  return force;
}

// Whether `argument` is a rule source to evaluate straight away.
bool IsSource(const std::string& argument) {
  return std::filesystem::path(argument).extension() == ".rules";
}

int RunEval(const ruletool::Arguments& parsed) {
  // A source first: SOURCE.rules installs it for this run, in memory as far
  // as ruletool is concerned; --source names what an installation holds.
  std::vector<std::string> positional = parsed.positional;
  std::string sourcePath = parsed.Value("--source");
  const bool fromSource = !positional.empty() && IsSource(positional.front());
  if (fromSource) {
    if (parsed.Has("--source") || parsed.Has("--registry")) {
      std::fprintf(
          stderr,
          "ruletool eval: SOURCE.rules is the installation: it takes no --source or --registry\n%s",
          kEvalUsage);
      return kExitUsage;
    }
    sourcePath = positional.front();
    positional.erase(positional.begin());
  }
  rulekit::CompiledRules compiled;
  ruletool::SourceNames names;
  rulekit::ReservedValues values;
  values.outsideDomainAllowed = parsed.Has("--outside-domain");
  if (!sourcePath.empty()) {
    if (!CompileSource(sourcePath, parsed, &compiled)) return kExitUsage;
    TakeNames(compiled, &names, &values);
  }
  for (const auto& [option, value] : parsed.options) {
    std::string error;
    if (option == "--registry" && !ruletool::SelectRegistry(value, &error)) {
      std::fprintf(stderr, "ruletool eval: %s\n", error.c_str());
      return kExitUsage;
    }
    if (option == "--adapter" && !rulekit::ReadAdapterFile(value, &values, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return kExitUsage;
    }
    rulekit::Diagnostic problem;
    if (option == "--reserved" && !rulekit::ParseReserved(value, &values, &problem)) {
      std::fprintf(stderr, "ruletool eval: --reserved %s: at %d: %s\n", value.c_str(),
                   problem.column, problem.message.c_str());
      return kExitUsage;
    }
  }
  const bool explain = parsed.Has("--explain");
  const std::string traced = explain ? parsed.Value("--explain") : parsed.Value("--trace");
  const bool dot = parsed.Has("--dot");
  if (explain && parsed.Has("--trace")) {
    std::fprintf(stderr, "ruletool eval: --explain and --trace are two forms of one account\n%s",
                 kEvalUsage);
    return kExitUsage;
  }
  if (!traced.empty() && (!positional.empty() || parsed.Has("--json"))) {
    std::fprintf(stderr, "ruletool eval: --trace and --explain take one name, and show no JSON\n%s",
                 kEvalUsage);
    return kExitUsage;
  }
  if (dot && (traced.empty() || explain)) {
    std::fprintf(stderr, "ruletool eval: --dot goes with --trace\n%s", kEvalUsage);
    return kExitUsage;
  }

  ruletool::TemporaryInstallation installation;
  if (fromSource) {
    std::string error;
    if (!installation.Install(rulekit::Encode(compiled.records), rulekit::MapText(compiled),
                              &error)) {
      std::fprintf(stderr, "ruletool eval: %s\n", error.c_str());
      return kExitUsage;
    }
  }
  // A host cannot tell a missing installation from one that names no rule
  // (the module answers 0 for both); ruletool can, and says which.
  Installed installed;
  if (!installed.Read()) return kExitUsage;
  if (!fromSource && !sourcePath.empty() &&
      !SourceMatches(sourcePath, compiled, installed, parsed.Has("--force"))) {
    return kExitUsage;
  }

  if (parsed.Has("--adapter") && !parsed.Has("--json") && !dot) {
    std::fputs(rulekit::AdapterText(parsed.Value("--adapter"), values, names.reserved).c_str(),
               stdout);
  }
  Account how;
  how.form = explain ? Account::kExplain : dot ? Account::kDot : Account::kTrace;
  // Only a source that is the installation places its nodes.
  if (fromSource || (!sourcePath.empty() && SourceMismatches(compiled, installed).empty())) {
    how.source = &compiled;
    how.sourcePath = sourcePath;
  }
  if (!traced.empty()) return Trace(traced, installed, values, names, how);
  return Evaluate(parsed, positional, installed, values);
}

}  // namespace

const ruletool::Command ruletool::kCommandEval = {
    "eval",
    "load the installed rules through " RULE_MODULE_FILE_NAME " and evaluate them",
    kEvalUsage,
    {"--registry", "--library", "--reserved", "--trace", "--explain", "--adapter",
     "--source"},                                              // options with a value
    {"--json", "--dot", "--force", "--outside-domain", "-W"},  // flags; -W: every -W option
    {},                                                        // required
    0,
    ruletool::kAnyNumber,
    RunEval,
};
