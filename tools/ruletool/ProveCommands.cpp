// ruletool diff and solve, and check --deep: questions about every adapter,
// answered by the solver over the model of the module's evaluation, each
// counterexample confirmed by the module itself.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "Installation.h"
#include "ModuleHost.h"
#include "TemporaryInstallation.h"
#include "host/ReservedValues.h"
#include "language/RuleLanguage.h"
#include "model/FileIo.h"
#include "model/RuleBinary.h"
#include "model/RuleMap.h"
#include "model/TextHelpers.h"
#include "prove/RuleDiff.h"
#include "semantics/RuleAnalysis.h"

namespace {

// The defaults in this text are typed by hand: 600 has to follow kRunTimeLimitSeconds, and 10
// seconds and 8 values have to follow what ProveOptions starts with.
const char kDiffUsage[] =
    "usage: ruletool diff OLD NEW [--timeout SECONDS] [--time-limit SECONDS]\n"
    "                             [--max-list N] [--json] [--adapter-out DIR]\n"
    "                             [--library PATH]\n"
    "\n"
    "Says what a change of rule set does to every adapter. OLD and NEW are each\n"
    "a rule source (.rules), a rule data file (.dat, its map beside it with the\n"
    "extension .map) or a folder holding one of each. Rules are matched by name,\n"
    "and each gets one verdict:\n"
    "  same     proved equal for every host answer: the same outcome of\n"
    "           EvaluateRule, the same kind, the same number or list\n"
    "  differs  with a counterexample: the host's answers under which the two\n"
    "           sides differ, and what each answers; confirmed by evaluating\n"
    "           both sides through the module before it is printed\n"
    "  added, removed\n"
    "  unknown  the solver gave up, the rule may pass the work budget, or its\n"
    "           answer is made from where the module keeps a list\n"
    "The host is taken to answer each (reserved id, index) one way within an\n"
    "evaluation, with a number or a list of at most --max-list values.\n"
    "  --timeout SECONDS  for each rule, all its solver checks (default 10)\n"
    "  --time-limit SECONDS\n"
    "                     for the whole run (default 600): the rules that it\n"
    "                     leaves undecided are unknown\n"
    "  --max-list N       the longest list the host answers (default 8)\n"
    "  --adapter-out DIR  write each counterexample as DIR/NAME.adapter, for\n"
    "                     ruletool eval --adapter\n"
    "  --json             the verdicts as JSON\n"
    "Exit status: 0 all the same, 1 something differs (or is added or\n"
    "removed), 2 a rule left unknown with nothing found to differ, bad input\n"
    "or an internal error.\n";

const char kSolveUsage[] =
    "usage: ruletool solve SOURCE.rules EXPRESSION [--timeout SECONDS] [--max-list N]\n"
    "                      [--library PATH]\n"
    "(--timeout bounds every solver check together, 10 seconds by default.)\n"
    "\n"
    "Finds an adapter for which EXPRESSION, over the names of the source\n"
    "(IsServerAdapter && !SupportsJumboFrames), holds: completes with a number\n"
    "other than 0. It is printed as an adapter file, confirmed through the\n"
    "module; or the proof that none exists is said. Exit status: 0 an adapter\n"
    "was found, 1 none exists, 2 bad input, the solver gave up or an internal\n"
    "error.\n";

// The name of the rule that solve adds for its expression.
const char kQueryName[] = "solve-query";

// One side of a diff, read from what the command line names.
struct Side {
  // As the command line gave it, even where the data came from a file inside that folder.
  std::string path;
  std::string data;                                           // the rule data file's bytes
  std::string map;                                            // the map file's text
  // This and the lists, bits and domains below are filled from a source alone. A side read from a
  // .dat file leaves them empty, so it adds no names, hex or domains to the output.
  std::map<rulekit::ReservedKey, std::string> reservedNames;  // a source's declarations
  std::set<rulekit::ReservedKey> lists;                       // those declared lists
  rulekit::RuleSetSide model;  // the records and names, as the module reads them
  // Keyed by (reserved id, index); AsWritten looks here to choose between hex and decimal.
  std::set<std::pair<uint16_t, uint8_t>> readAsBits;                // a source's flags and versions
  std::map<rulekit::ReservedKey, rulekit::ReservedDomain> domains;  // what hosts answer
};

// A source is compiled and encoded, a .dat is read with its map, and both ways end in `data` and
// `map`. The model is then made from those two alone, so a source is compared by what its encoded
// form decodes to, and the same bytes are later installed for the module.
bool ReadSide(const std::string& path, Side* side) {
  side->path = path;
  namespace fs = std::filesystem;
  std::error_code failed;
  if (fs::path(path).extension() == ".rules") {
    std::string text;
    if (!ruletool::ReadInput("diff", path, &text)) return false;
    rulekit::IdLock lock;
    std::string error;
    if (!rulekit::ReadIdLockFile(rulekit::IdLockPath(path), &lock, &error)) {
      std::fprintf(stderr, "ruletool diff: %s\n", error.c_str());
      return false;
    }
    rulekit::CompiledRules compiled;
    std::vector<rulekit::Diagnostic> errors;
    if (!rulekit::CompileRules(text, lock, &compiled, &errors)) {
      ruletool::PrintDiagnostics(path, text, errors);
      return false;
    }
    side->data = rulekit::Encode(compiled.records);
    side->map = rulekit::MapText(compiled);
    side->reservedNames = compiled.reservedNames;
    side->lists = compiled.reservedLists;
    side->domains = compiled.domains;
    side->readAsBits = rulekit::ValuesReadAsBits(compiled.records);
  } else {
    std::string dataPath = path;
    // A path that cannot be examined counts as no folder, so it goes on as a data file and
    // ReadInput is what reports it.
    if (fs::is_directory(path, failed)) {
      dataPath.clear();
      size_t found = 0;
      for (const auto& entry : fs::directory_iterator(path, failed)) {
        if (entry.path().extension() != ".dat") continue;
        dataPath = entry.path().string();
        ++found;
      }
      // With two .dat files, dataPath would be whichever the iteration came to last, an order that
      // the file system decides; so exactly one is accepted.
      if (found != 1) {
        std::fprintf(stderr, "ruletool diff: %s holds %s .dat file: name the one meant\n",
                     path.c_str(), found == 0 ? "no" : "more than one");
        return false;
      }
    }
    // The extension is replaced, not added to: rules.dat leads to rules.map in the same folder.
    const std::string mapPath = fs::path(dataPath).replace_extension(".map").string();
    if (!ruletool::ReadInput("diff", dataPath, &side->data) ||
        !ruletool::ReadInput("diff", mapPath, &side->map)) {
      return false;
    }
  }
  rulekit::Decoded decoded = rulekit::Decode(side->data);
  // Damage ends the reading, so no verdict is given on part of a rule set. The index counts from 0
  // and the message from 1: damage.record 0 is printed as record 1.
  if (decoded.damaged) {
    std::fprintf(stderr, "ruletool diff: %s: record %zu is damaged (%s)\n", path.c_str(),
                 decoded.damage.record + 1, decoded.damage.what.c_str());
    return false;
  }
  side->model = {std::move(decoded.rules),
                 rulekit::DistinctNames(rulekit::ParseRuleMap(side->map))};
  return true;
}

// The order of the tests matters: `ok` comes first, since a failed evaluation has neither number
// nor list to show. The number 16 gives "number 16 (0x10)", and a list without values gives "list
// []".
std::string AnswerText(const rulekit::ModelAnswer& answer) {
  if (!answer.ok) return "false (the evaluation fails)";
  if (!answer.isList)
    return "number " + std::to_string(answer.number) + " (" + rulekit::Hex(answer.number) + ")";
  std::string list = "list [";
  for (size_t i = 0; i < answer.list.size(); ++i)
    list += (i == 0 ? "" : ", ") + rulekit::Hex(answer.list[i]);
  return list + "]";
}

// What the module answers for `name` under `adapter`.
rulekit::ModelAnswer ModuleAnswer(ruletool::ModuleHost& module, const std::string& name,
                                  const std::vector<std::string>& adapter) {
  // The lines come from the prover and not from a user, so parse diagnostics are dropped. The
  // callers compare the answer made here with the model's.
  rulekit::ReservedValues values;
  for (const std::string& line : adapter) {
    rulekit::Diagnostic ignored;
    rulekit::ParseReserved(line, &values, &ignored);
  }
  return rulekit::AnswerThrough(module, name, &values, rulekit::AnswerReserved);
}

// Evaluates `names` through the module with `side` installed, each under
// its adapter; false with `error` when the module could not be had.
bool EvaluateThroughModule(
    const Side& side, const std::string& library,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& cases,
    std::vector<rulekit::ModelAnswer>* answers, std::string* error) {
  // The installation has to come before Load, which finds the rules through the registry that
  // Install selects. Being declared first, it is also destroyed last: the library is closed before
  // the files go and ORV_REGISTRY gets its earlier value back.
  ruletool::TemporaryInstallation installation;
  if (!installation.Install(side.data, side.map, error)) return false;
  ruletool::ModuleHost module(library);
  if (!module.Load(error)) return false;
  // Answers are appended in the order of `cases`; RunDiff pairs them with its verdicts by
  // position.
  for (const auto& [name, adapter] : cases) answers->push_back(ModuleAnswer(module, name, adapter));
  return true;
}

// The time that a run of proofs takes at most, unless told otherwise.
constexpr double kRunTimeLimitSeconds = 600;

// The deadline is fixed at this call, not at the first proof: RunDiff reads its options first, so
// reading and compiling both sides uses up part of the limit. 1.5 seconds become 1500 ms, and a
// fraction of a millisecond is dropped. The steady clock keeps a change of the system time from
// moving the deadline.
rulekit::ProveOptions BoundedRun(double seconds) {
  rulekit::ProveOptions options;
  options.runDeadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  return options;
}

// Seconds from the option `name`, more than 0 and at most a day.
bool ReadSeconds(const char* command, const ruletool::Arguments& parsed, const char* name,
                 double* seconds) {
  // Without the option, the default that the caller put in `seconds` stays.
  if (!parsed.Has(name)) return true;
  char* end = nullptr;
  *seconds = std::strtod(parsed.Value(name).c_str(), &end);
  // Written as !(x > 0) so that "nan", which strtod accepts, is refused too: a comparison with it
  // is false. "inf" fails the bound of a day, an empty value reads as 0, and "5s" stops at the s.
  if (*end != 0 || !(*seconds > 0) || *seconds > 86400) {
    std::fprintf(stderr, "ruletool %s: %s takes seconds, more than 0\n", command, name);
    return false;
  }
  return true;
}

bool ReadProveOptions(const char* command, const ruletool::Arguments& parsed,
                      rulekit::ProveOptions* options) {
  double runSeconds = kRunTimeLimitSeconds;
  // Taken before BoundedRun replaces the whole of `options`, so that a timeout the caller had set
  // is kept when --timeout is absent. The other settings are written after that replacement for
  // the same reason.
  double ruleSeconds = options->timeoutMs / 1000.0;
  // The command table of solve has no --time-limit, so its run keeps the 600 seconds.
  if (!ReadSeconds(command, parsed, "--time-limit", &runSeconds) ||
      !ReadSeconds(command, parsed, "--timeout", &ruleSeconds)) {
    return false;
  }
  *options = BoundedRun(runSeconds);
  // The longest time that ReadSeconds lets through, a day, is 86400000 ms and fits in 32 bits.
  options->timeoutMs = static_cast<unsigned>(ruleSeconds * 1000);
  if (parsed.Has("--max-list")) {
    char* end = nullptr;
    const unsigned long length = std::strtoul(parsed.Value("--max-list").c_str(), &end, 10);
    // An empty value reads as 0 and is refused. So is "-1", which strtoul wraps round to a huge
    // number, over the upper bound.
    if (*end != 0 || length == 0 || length > rulekit::kMaxProofList) {
      std::fprintf(stderr, "ruletool %s: --max-list takes a length from 1 to %u\n", command,
                   rulekit::kMaxProofList);
      return false;
    }
    options->maxList = static_cast<unsigned>(length);
  }
  return true;
}

// The name that a side's source gives the reserved value of an adapter line
// ("ID:INDEX=VALUE"), the new side's first; "" for none.
std::string ReservedNameOf(const std::string& line, const Side& before, const Side& after) {
  unsigned id = 0;
  unsigned index = 0;
  // Matching ends at the "=", so the form of the value does not matter: "4:0=131073" and
  // "4:0=0x20001" both give id 4 and index 0. NamedAdapter relies on this, as it passes lines that
  // AsWritten has already changed.
  if (std::sscanf(line.c_str(), "%u:%u=", &id, &index) != 2) return "";
  for (const Side* side : {&after, &before}) {
    for (const auto& [key, name] : side->reservedNames) {
      if (std::get<0>(key) == id && std::get<1>(key) == index) return name;
    }
  }
  return "";
}

// The adapter's lines, each with the name of its value where a source gives
// one: in an adapter file as what the value stands for, on the screen in
// parentheses.
// A value that a source reads as bits is written in hex, as the source
// writes its masks and versions: "4:0=0x20001", not "4:0=131073".
std::string AsWritten(const std::string& line, const Side& before, const Side& after) {
  unsigned id = 0;
  unsigned index = 0;
  unsigned long value = 0;
  int end = 0;
  // %n stores how much was read and is not counted in the 3. "4:0=131073" is read to its end, 10
  // characters; "4:0=0x20001" stops after the 0, at 5 of 11, and is returned as it stands. A list
  // does not match %lu and is returned unchanged too.
  if (std::sscanf(line.c_str(), "%u:%u=%lu%n", &id, &index, &value, &end) != 3 ||
      static_cast<size_t>(end) != line.size() || line.find("=list:") != std::string::npos) {
    return line;
  }
  const std::pair<uint16_t, uint8_t> key{static_cast<uint16_t>(id), static_cast<uint8_t>(index)};
  // One side that reads the value as bits is enough, so a value that a single source masks is
  // shown in hex for both.
  if (before.readAsBits.count(key) == 0 && after.readAsBits.count(key) == 0) return line;
  return std::to_string(id) + ":" + std::to_string(index) + "=" + rulekit::Hex(value);
}

std::vector<std::string> NamedAdapter(const std::vector<std::string>& adapter, const Side& before,
                                      const Side& after, bool forFile) {
  std::vector<std::string> lines;
  for (const std::string& raw : adapter) {
    const std::string line = AsWritten(raw, before, after);
    const std::string name = ReservedNameOf(line, before, after);
    // For a value named N, a file gets "4:0=0x20001 N" and the screen "4:0=0x20001 (N)"; without a
    // name both get the bare line.
    lines.push_back(name.empty() ? line : forFile ? line + " " + name : line + " (" + name + ")");
  }
  return lines;
}

std::string AdapterFileText(const rulekit::RuleVerdict& verdict, const Side& before,
                            const Side& after) {
  // The answers quoted are the model's, which RunDiff has by then found equal to the module's.
  // They stand behind "#", apart from the lines that set values.
  std::string text = "# " + verdict.name + " differs: old " + AnswerText(verdict.before) +
                     ", new " + AnswerText(verdict.after) + "\n";
  for (const std::string& line : NamedAdapter(verdict.adapter, before, after, true))
    text += line + "\n";
  return text;
}

// "A, B and C".
std::string CommaList(const std::vector<std::string>& names) {
  std::string text;
  // The last name is tested after the first, so a single name gets no "and": one gives "A", two
  // give "A and B", and none gives "".
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

// ["A", "B"].
std::string JsonStrings(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i)
    out += (i == 0 ? "" : ", ") + rulekit::JsonString(texts[i]);
  return out + "]";
}

std::string JsonAnswer(const rulekit::ModelAnswer& answer) {
  // A failed evaluation is a kind of its own, the string "false", so a reader of the JSON can tell
  // it from the number 0.
  if (!answer.ok) return "{\"kind\": \"false\"}";
  if (!answer.isList)
    return "{\"kind\": \"number\", \"value\": " + std::to_string(answer.number) + "}";
  std::string list;
  // Decimal, where AnswerText uses hex, because JSON has no hex numbers.
  for (size_t i = 0; i < answer.list.size(); ++i)
    list += (i == 0 ? "" : ", ") + std::to_string(answer.list[i]);
  return "{\"kind\": \"list\", \"list\": [" + list + "]}";
}

// Declared ahead of its definition because the two functions that follow call it.
std::string DomainName(const std::pair<uint16_t, uint8_t>& key, const Side& before,
                       const Side& after);

// "LinkSpeed and PortCount".
std::string DomainNames(const std::vector<std::pair<uint16_t, uint8_t>>& keys, const Side& before,
                        const Side& after) {
  std::vector<std::string> names;
  for (const auto& key : keys) names.push_back(DomainName(key, before, after));
  return CommaList(names);
}

// What the proofs under `keys`' domains leave out: the hosts that leave a
// value unanswered where its domain allows it. "" when none do.
std::string UnansweredLeftOut(const std::vector<std::pair<uint16_t, uint8_t>>& keys,
                              const rulekit::ProveOptions& options, const Side& before,
                              const Side& after) {
  std::vector<std::string> names;
  for (const auto& key : keys) {
    // Looks in the options and not in the two sides, since the options hold the domains that the
    // proofs really used. A key without a domain there is passed over.
    const auto domain = options.domains.find(key);
    if (domain != options.domains.end() && domain->second.unanswered)
      names.push_back(DomainName(key, before, after));
  }
  // Begins with "; " because RunDiff appends it inside parentheses that already name the domains.
  return names.empty() ? ""
                       : "; hosts that leave " + CommaList(names) + " unanswered are not followed";
}

std::string DiffJson(const std::vector<rulekit::RuleVerdict>& verdicts,
                     const std::map<std::string, size_t>& counts,
                     const std::vector<std::string>& changedDomains, const Side& before,
                     const Side& after) {
  std::string out = "{\"changed_domains\": " + JsonStrings(changedDomains) + ", \"rules\": [";
  for (size_t i = 0; i < verdicts.size(); ++i) {
    const rulekit::RuleVerdict& v = verdicts[i];
    out += std::string(i == 0 ? "\n  " : ",\n  ") + "{\"name\": " + rulekit::JsonString(v.name) +
           ", \"verdict\": \"" + rulekit::VerdictName(v.verdict) + "\"";
    // The optional members are left out when empty, so a reader has to test for them and not
    // expect an empty string or list.
    if (!v.why.empty()) out += ", \"why\": " + rulekit::JsonString(v.why);
    if (!v.assumption.empty()) out += ", \"assumption\": " + rulekit::JsonString(v.assumption);
    if (!v.through.empty()) out += ", \"through\": " + JsonStrings(v.through);
    if (!v.domains.empty()) {
      std::vector<std::string> names;
      for (const auto& key : v.domains) names.push_back(DomainName(key, before, after));
      out += ", \"domains\": " + JsonStrings(names);
    }
    // Other verdicts have no counterexample, so an adapter and two answers beside them would mean
    // nothing.
    if (v.verdict == rulekit::Verdict::kDiffers) {
      out += ", \"adapter\": " + JsonStrings(v.adapter) + ", \"old\": " + JsonAnswer(v.before) +
             ", \"new\": " + JsonAnswer(v.after);
    }
    out += "}";
  }
  out += verdicts.empty() ? "]" : "\n]";
  out += ", \"summary\": {";
  bool first = true;
  // The map is sorted by name, so the summary runs added, differs, removed, same, unknown. RunDiff
  // puts all five in at 0, so a verdict that no rule got still appears.
  for (const auto& [name, count] : counts) {
    out += std::string(first ? "" : ", ") + "\"" + name + "\": " + std::to_string(count);
    first = false;
  }
  return out + "}}\n";
}

// The kinds that `side`'s source declares, for counterexamples that replay,
// and the domains that it declares, which the proofs hold to.
void DeclareKinds(const Side& side, rulekit::ProveOptions* options) {
  // Assignment overwrites, so with two calls the later side wins wherever both declare the same
  // (id, index), and what the earlier side alone declares stays. A value declared but not as a
  // list is entered as false, which differs from having no entry at all.
  for (const auto& [key, name] : side.reservedNames) {
    options->declaredLists[{std::get<0>(key), std::get<1>(key)}] = side.lists.count(key) != 0;
  }
  for (const auto& [key, domain] : side.domains)
    options->domains[{std::get<0>(key), std::get<1>(key)}] = domain;
}

// The reserved value's name on either side, or "ID:INDEX".
std::string DomainName(const std::pair<uint16_t, uint8_t>& key, const Side& before,
                       const Side& after) {
  for (const Side* side : {&after, &before}) {
    for (const auto& [reserved, name] : side->reservedNames) {
      if (std::get<0>(reserved) == key.first && std::get<1>(reserved) == key.second) return name;
    }
  }
  // A value that neither source names, as between two .dat files, appears by its numbers, such as
  // "4:0".
  return std::to_string(key.first) + ":" + std::to_string(key.second);
}

// The domains that the two sources declare differently, each as a line:
// what hosts answer has changed, and every verdict depends on it. The
// proofs take the new side's.
std::vector<std::string> ChangedDomains(const Side& before, const Side& after) {
  using Domain = const rulekit::ReservedDomain*;
  // Pairs the old and new domain of each key. The pointers lead into `before` and `after`, which
  // outlive the map, and a null one means that the side declares no domain for that key.
  std::map<std::pair<uint16_t, uint8_t>, std::pair<Domain, Domain>> sides;
  for (const auto& [key, domain] : before.domains)
    sides[{std::get<0>(key), std::get<1>(key)}].first = &domain;
  for (const auto& [key, domain] : after.domains)
    sides[{std::get<0>(key), std::get<1>(key)}].second = &domain;
  std::vector<std::string> lines;
  for (const auto& [key, domains] : sides) {
    const auto [was, is] = domains;
    // Equal answers on both sides are no change. A domain that one side alone declares is listed,
    // so comparing a .dat with a source that has domains lists each of them.
    if (was != nullptr && is != nullptr && was->SameAnswers(*is)) continue;
    lines.push_back("domain of " + DomainName(key, before, after) + " changed: old " +
                    (was == nullptr ? "none" : was->Text()) + ", new " +
                    (is == nullptr ? "none (any answer)" : is->Text()));
  }
  return lines;
}

// Runs in a fixed order: read both sides, prove, confirm each counterexample through the module,
// and only then write adapter files and print. A failure up to the confirmation therefore leaves
// standard output empty and no adapter file behind.
int RunDiff(const ruletool::Arguments& parsed) {
  rulekit::ProveOptions options;
  if (!ReadProveOptions("diff", parsed, &options)) return kExitUsage;
  Side before;
  Side after;
  if (!ReadSide(parsed.positional[0], &before) || !ReadSide(parsed.positional[1], &after))
    return kExitUsage;
  // The old side goes first so that the new one can overwrite it. Its domains outlast the clearing
  // below only where the new side declares no names, as with a .dat file.
  DeclareKinds(before, &options);
  // The new side's declarations win; where it is a source, its domains are
  // what hosts answer now.
  if (!after.reservedNames.empty()) options.domains.clear();
  DeclareKinds(after, &options);
  const std::vector<rulekit::RuleVerdict> verdicts =
      rulekit::DiffRuleSets(before.model, after.model, options);
  const std::vector<std::string> changedDomains = ChangedDomains(before, after);

  // Every counterexample through the module, both sides, before a word of it
  // is printed.
  std::vector<std::pair<std::string, std::vector<std::string>>> cases;
  // Filled in the order of the verdicts, which the loop that checks the answers depends on.
  for (const rulekit::RuleVerdict& v : verdicts) {
    if (v.verdict == rulekit::Verdict::kDiffers) cases.emplace_back(v.name, v.adapter);
  }
  std::vector<rulekit::ModelAnswer> oldAnswers;
  std::vector<rulekit::ModelAnswer> newAnswers;
  // Without a counterexample the module is not loaded at all, so a diff that finds no rule
  // differing does not need the library.
  if (!cases.empty()) {
    std::string error;
    const std::string library = parsed.Value("--library");
    // Each call installs its own side and undoes that on return, so the two rule sets are not
    // installed at the same time.
    if (!EvaluateThroughModule(before, library, cases, &oldAnswers, &error) ||
        !EvaluateThroughModule(after, library, cases, &newAnswers, &error)) {
      std::fprintf(stderr, "ruletool diff: %s\n", error.c_str());
      return kExitUsage;
    }
  }
  // Counts the differing rules alone: for verdicts same, differs, differs the last two take
  // answers 0 and 1. It must move on once for each of them, or later rules would be compared with
  // another rule's answers.
  size_t next = 0;
  for (const rulekit::RuleVerdict& v : verdicts) {
    if (v.verdict != rulekit::Verdict::kDiffers) continue;
    const rulekit::ModelAnswer& was = oldAnswers[next];
    const rulekit::ModelAnswer& is = newAnswers[next++];
    // A mismatch on either side ends the whole run, even if other counterexamples were confirmed:
    // the model that also proved rules the same then disagrees with the module.
    if (!SameAnswer(was, v.before) || !SameAnswer(is, v.after)) {
      std::fprintf(stderr,
                   "ruletool diff: internal error: rule %s: under the counterexample the model "
                   "says old %s, new %s; "
                   "the module answers old %s, new %s\n",
                   v.name.c_str(), AnswerText(v.before).c_str(), AnswerText(v.after).c_str(),
                   AnswerText(was).c_str(), AnswerText(is).c_str());
      return kExitUsage;
    }
  }

  // Starting all five at 0 makes the JSON summary complete.
  std::map<std::string, size_t> counts = {
      {"same", 0}, {"differs", 0}, {"added", 0}, {"removed", 0}, {"unknown", 0}};
  for (const rulekit::RuleVerdict& v : verdicts) ++counts[rulekit::VerdictName(v.verdict)];
  if (parsed.Has("--adapter-out")) {
    std::vector<rulekit::OutputFile> files;
    const std::filesystem::path folder = parsed.Value("--adapter-out");
    std::error_code ignored;
    // The error is ignored because a folder that could not be made shows up when WriteFiles tries
    // to write into it.
    std::filesystem::create_directories(folder, ignored);
    for (const rulekit::RuleVerdict& v : verdicts) {
      if (v.verdict == rulekit::Verdict::kDiffers) {
        // Rule r1 goes to DIR/r1.adapter.
        files.push_back(
            {(folder / (v.name + ".adapter")).string(), AdapterFileText(v, before, after)});
      }
    }
    std::string why;
    if (!rulekit::WriteFiles(files, &why)) {
      std::fprintf(stderr, "ruletool diff: cannot write %s\n", why.c_str());
      return kExitUsage;
    }
  }
  if (parsed.Has("--json")) {
    std::fputs(DiffJson(verdicts, counts, changedDomains, before, after).c_str(), stdout);
  } else {
    for (const std::string& line : changedDomains) std::printf("%s\n", line.c_str());
    for (const rulekit::RuleVerdict& v : verdicts) {
      // Builds the text after the rule's name. An unknown rule gets its reason and the others
      // their assumption, if there is one; "through ..." is then put in front and the domains at
      // the end. Domains are left out for unknown, where nothing was proved inside them.
      std::string said = v.verdict == rulekit::Verdict::kUnknown ? ": " + v.why
                         : v.assumption.empty()                  ? ""
                                                                 : " (" + v.assumption + ")";
      if (!v.through.empty()) said = " through " + CommaList(v.through) + said;
      if (!v.domains.empty() && v.verdict != rulekit::Verdict::kUnknown)
        said += " (inside the declared domains of " + DomainNames(v.domains, before, after) +
                UnansweredLeftOut(v.domains, options, before, after) + ")";
      // The verdict is padded to 8 characters and followed by a space, so names begin in the tenth
      // column; the nine spaces before "adapter:", "old:" and "new:" line up with that.
      std::printf("%-8s %s%s\n", rulekit::VerdictName(v.verdict), v.name.c_str(), said.c_str());
      if (v.verdict != rulekit::Verdict::kDiffers) continue;
      std::string adapter;
      for (const std::string& line : NamedAdapter(v.adapter, before, after, false)) {
        adapter += (adapter.empty() ? "" : "  ") + line;
      }
      // An empty adapter means that the difference needs no particular host value, hence "(any)".
      std::printf("         adapter: %s\n         old: %s\n         new: %s\n",
                  adapter.empty() ? "(any)" : adapter.c_str(), AnswerText(v.before).c_str(),
                  AnswerText(v.after).c_str());
    }
    std::printf("%zu rules: %zu same, %zu differ, %zu added, %zu removed, %zu unknown\n",
                verdicts.size(), counts["same"], counts["differs"], counts["added"],
                counts["removed"], counts["unknown"]);
  }
  // A difference found fails; a rule left undecided, and nothing found,
  // is work the tool could not do.
  if (counts["differs"] + counts["added"] + counts["removed"] != 0) return kExitProblems;
  // One rule that differs beside three unknown has already returned kExitProblems; three unknown
  // and nothing else end here with kExitUsage.
  return counts["unknown"] != 0 ? kExitUsage : kExitOk;
}

// Compiles the expression as an extra rule, has the solver look for host answers under which it
// holds, and confirms what it finds through the module before printing it.
int RunSolve(const ruletool::Arguments& parsed) {
  rulekit::ProveOptions options;
  if (!ReadProveOptions("solve", parsed, &options)) return kExitUsage;
  const std::string& path = parsed.positional[0];
  std::string text;
  if (!ruletool::ReadInput("solve", path, &text)) return kExitUsage;
  // The expression as one more rule of the source, named as no source can
  // name a rule.
  const std::string query =
      "\nrule \"" + std::string(kQueryName) + "\" = " + parsed.positional[1] + "\n";
  rulekit::IdLock lock;
  std::string error;
  rulekit::ReadIdLockFile(rulekit::IdLockPath(path), &lock, &error);
  rulekit::CompiledRules compiled;
  std::vector<rulekit::Diagnostic> errors;
  // Coming last, the query leaves the source's own line numbers as they are. The diagnostics get
  // the same joined text, so that one inside the expression finds its line.
  if (!rulekit::CompileRules(text + query, lock, &compiled, &errors)) {
    ruletool::PrintDiagnostics(path + " with the expression", text + query, errors);
    return kExitUsage;
  }
  // The id is assigned in compiling, so the query is looked up by its name.
  uint16_t id = 0;
  for (const rulekit::MapEntry& entry : compiled.names) {
    if (entry.name == kQueryName) id = entry.id;
  }
  const rulekit::RuleSet rules = rulekit::EffectiveRules(compiled.records);
  // Does for the one source here what DeclareKinds does for a side of a diff.
  for (const auto& [key, name] : compiled.reservedNames) {
    options.declaredLists[{std::get<0>(key), std::get<1>(key)}] =
        compiled.reservedLists.count(key) != 0;
  }
  for (const auto& [key, domain] : compiled.domains)
    options.domains[{std::get<0>(key), std::get<1>(key)}] = domain;
  std::vector<std::string> adapter;
  rulekit::ModelAnswer answer;
  bool proved = false;
  // A false answer has two meanings that `proved` tells apart: no adapter exists, which is a
  // result and exits with kExitProblems, or the search could not decide, which exits with
  // kExitUsage.
  if (!rulekit::FindHolding(rules, id, options, &adapter, &answer, &proved, &error)) {
    if (proved) {
      std::printf("no adapter: %s never holds, %s%s\n", parsed.positional[1].c_str(),
                  options.domains.empty() ? "whatever the host answers"
                                          : "for every answer inside the declared domains",
                  error.empty() ? "" : (", " + error).c_str());
      return kExitProblems;
    }
    std::fprintf(stderr, "ruletool solve: %s\n", error.c_str());
    return kExitUsage;
  }
  // Made by hand so that the helpers of diff can be used. The values must follow the order of
  // Side's fields. The model stays empty because EvaluateThroughModule installs `data` and `map`
  // alone, and these include the query rule, which the module can then evaluate by name.
  Side side{path,
            rulekit::Encode(compiled.records),
            rulekit::MapText(compiled),
            compiled.reservedNames,
            compiled.reservedLists,
            {},
            rulekit::ValuesReadAsBits(compiled.records),
            compiled.domains};
  std::vector<rulekit::ModelAnswer> confirmed;
  if (!EvaluateThroughModule(side, parsed.Value("--library"), {{kQueryName, adapter}}, &confirmed,
                             &error)) {
    std::fprintf(stderr, "ruletool solve: %s\n", error.c_str());
    return kExitUsage;
  }
  // One case went in, so after success there is exactly one answer to compare.
  if (!SameAnswer(confirmed[0], answer)) {
    std::fprintf(stderr,
                 "ruletool solve: internal error: the model says %s, the module answers %s\n",
                 AnswerText(answer).c_str(), AnswerText(confirmed[0]).c_str());
    return kExitUsage;
  }
  // The "#" keeps this line apart from the values, so the whole output can be saved as an adapter
  // file. The one source is passed below as both sides.
  std::printf("# %s holds: %s\n", parsed.positional[1].c_str(), AnswerText(answer).c_str());
  // As adapter file lines, for eval --adapter: each value named as the
  // source declares it.
  for (const std::string& line : NamedAdapter(adapter, side, side, true))
    std::printf("%s\n", line.c_str());
  return kExitOk;
}

}  // namespace

// Asks the solver about each named rule and reports what it finds as diagnostics on the source.
// Adds the number of findings left after `warnings` to `warned` and returns how many of them are
// errors.
int ruletool::RunDeepCheck(const std::string& path, const std::string& text,
                           const CompiledRules& compiled, const WarningOptions& warnings,
                           size_t* warned) {
  const rulekit::RuleSet rules = rulekit::EffectiveRules(compiled.records);
  // Made once from the whole rule set and asked again for each name.
  rulekit::ConditionFinder conditions(rules);
  // What hosts answer, as the source declares it: a condition that holds
  // for every answer inside the domains always holds.
  rulekit::ProveOptions deepOptions = BoundedRun(kRunTimeLimitSeconds);
  for (const auto& [key, domain] : compiled.domains)
    deepOptions.domains[{std::get<0>(key), std::get<1>(key)}] = domain;
  const rulekit::SourceNames names = rulekit::SourceNamesOf(compiled);
  std::vector<Diagnostic> found;
  for (const MapEntry& entry : rulekit::DistinctNames(RuleMap{compiled.names, {}})) {
    const bool condition = conditions.AnswersCondition(entry.id);
    // At the name, where the source defines it.
    const auto defined = compiled.definitions.find(entry.name);
    // A name without a recorded definition is reported at the line that its map entry gives.
    const rulekit::DefinedAt at = defined != compiled.definitions.end()
                                      ? defined->second
                                      : rulekit::DefinedAt{entry.line, 1, 4};
    for (const std::string& finding :
         rulekit::DeepFindings(rules, entry.id, condition, deepOptions, names)) {
      // Each finding starts as a warning of the kind "deep"; Apply, which runs later, may treat it
      // otherwise.
      found.push_back({at.line, at.column, "'" + entry.name + "': " + finding, -1, at.length,
                       Severity::kWarning, "deep"});
    }
  }
  // Findings are gathered name by name, so they are sorted to print in the order of the source.
  rulekit::SortBySource(&found);
  warnings.Apply(&found);
  PrintDiagnostics(path, text, found);
  *warned += found.size();
  // No finding was created as an error, so those counted here are the ones that Apply raised.
  return static_cast<int>(std::count_if(found.begin(), found.end(), [](const Diagnostic& d) {
    return d.severity == Severity::kError;
  }));
}

// Exactly two arguments, OLD and NEW, which is why RunDiff indexes both without a test.
const ruletool::Command ruletool::kCommandDiff = {
    "diff",     "say, proved, what a rule set change does to every adapter",
    kDiffUsage, {"--timeout", "--time-limit", "--max-list", "--adapter-out", "--library"},
    {"--json"},  // flags
    {},          // required
    2,          2,
    RunDiff,
};

// Exactly two arguments again: an expression with spaces has to reach the program as one, so the
// shell needs quotes around it.
const ruletool::Command ruletool::kCommandSolve = {
    "solve",     "find an adapter for which an expression holds, or prove there is none",
    kSolveUsage, {"--timeout", "--max-list", "--library"},  // options with a value
    {},                                                     // flags
    {},                                                     // required
    2,           2,
    RunSolve,
};
