// The playground's entry points into the toolchain and the module, compiled
// to WebAssembly. The page sends JSON and gets JSON back, through one call:
//   {"op": "lsp", "message": M}  the language server handles the protocol
//                                message M; the reply is what it sends back,
//                                diagnostics of every changed document included
//   {"op": "run", "source", "tests", "adapter", "rule"}
//                                compiles the source, installs it in the
//                                in-memory file system as an installer would,
//                                and has the module load and evaluate it as a
//                                host does: the test cases (each answer also
//                                by the plain evaluator) with their coverage,
//                                every rule for the adapter, one rule's trace
// Nothing here evaluates a rule itself: the answers are the module's.
#include <emscripten/emscripten.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ORVRuleReader.h"
#include "Operators.h"
#include "Report.h"
#include "host/Answers.h"
#include "host/RegistryText.h"
#include "host/ReservedValues.h"
#include "host/Trace.h"
#include "language/RuleLanguage.h"
#include "language/Syntax.h"
#include "lsp/LanguageServer.h"
#include "lsp/SourceDocument.h"
#include "model/FileIo.h"
#include "model/RuleBinary.h"
#include "model/RuleMap.h"
#include "ruletest/Coverage.h"
#include "ruletest/TestFile.h"
#include "ruletest/TestRunner.h"
#include "semantics/RuleAnalysis.h"

namespace {

using nlohmann::json;

// Where the page's installation lives in the in-memory file system.
const char kFolder[] = "/playground";
// The names that the page's files have in messages, as the page shows them.
const char kSourceName[] = "rules.rules";
const char kAdapterName[] = "adapter.txt";

// The module as the page reaches it: the one reader of the library linked in,
// with the reports of each evaluation caught through the report hook.
class PageModule final : public rulekit::RuleHost {
 public:
  bool Evaluate(const std::string& name, void* context, GetReservedValueProc callback,
                RuleResult* result, std::vector<std::string>* reports) override {
    static std::vector<std::string>* caught;
    caught = reports;
    const ReportHook before = SetReportHook(
        [](const char* condition, const char*, int) { caught->push_back(condition); });
    const bool answered = GetRuleReader()->EvaluateRule(name.c_str(), context, result, callback);
    SetReportHook(before);
    return answered;
  }
};

// A language position (line and byte column from 1) as the protocol's, which
// the page's editor takes.
json Place(const rulekit::SourceDocument& text, int line, int column) {
  const rulekit::LspPosition at = text.FromSource(line, column);
  return {{"line", at.line}, {"character", at.character}};
}

json RangeJson(const rulekit::SourceDocument& text, int line, int column, int length) {
  return {{"start", Place(text, line, column)},
          {"end", Place(text, line, column + (length > 0 ? length : 1))}};
}

// Diagnostics of a file that the language server does not hold (the test
// file, the adapter file), in the protocol's form.
json DiagnosticsJson(const rulekit::SourceDocument& text,
                     const std::vector<rulekit::Diagnostic>& diagnostics) {
  json out = json::array();
  for (const rulekit::Diagnostic& diagnostic : diagnostics) {
    json notes = json::array();
    for (const rulekit::DiagnosticNote& note : diagnostic.notes)
      notes.push_back({{"message", note.message}, {"file", note.path}, {"line", note.line}});
    out.push_back(
        {{"range", RangeJson(text, diagnostic.line, diagnostic.column, diagnostic.length)},
         {"severity", diagnostic.severity == rulekit::Severity::kError ? 1 : 2},
         {"message", diagnostic.message},
         {"notes", notes}});
  }
  return out;
}

// Installs the compiled rules in the in-memory file system and names them in
// the registry file that the module reads; false with `error`.
bool Install(const rulekit::CompiledRules& compiled, std::string* error) {
  const std::string folder = kFolder;
  const std::string data = folder + "/rules.dat";
  const std::string map = folder + "/rules.map";
  const std::string registry = folder + "/registry.reg";
  std::error_code failed;
  std::filesystem::create_directories(folder, failed);
  if (!rulekit::WriteFiles({{data, rulekit::Encode(compiled.records)},
                            {map, rulekit::MapText(compiled)},
                            {registry, rulekit::RegistryText(data, map)}},
                           error))
    return false;
  setenv("ORV_REGISTRY", registry.c_str(), 1);
  return true;
}

// Nodes never reached and branches never taken, as marks on the source.
json CoverageJson(const rulekit::Coverage& coverage, const rulekit::ParsedSource& parsed,
                  const rulekit::SourceDocument& text) {
  const rulekit::Coverage::Totals totals = coverage.Total();
  json marks = json::array();
  for (const rulekit::Coverage::RuleCount& rule : coverage.Rules()) {
    for (const rulekit::Coverage::NodeCount& count : rule.nodes) {
      if (count.node->line <= 0) continue;
      std::vector<std::string> missed;
      if (count.hits == 0) missed.push_back("never reached");
      for (const rulekit::Coverage::Branch& branch : count.branches)
        if (!branch.taken && count.hits != 0) missed.push_back("'" + branch.name + "' never taken");
      if (missed.empty()) continue;
      const rulekit::SourceRange range = rulekit::RangeOf(parsed, *count.node);
      json what = json::array();
      for (const std::string& text : missed) what.push_back(text);
      marks.push_back({{"rule", rule.name},
                       {"start", Place(text, range.begin.line, range.begin.column)},
                       {"end", Place(text, range.end.line, range.end.column)},
                       {"missed", what}});
    }
  }
  return {{"percent", totals.Percent()},           {"nodes", totals.nodes},
          {"nodesHit", totals.nodesHit},           {"branches", totals.branches},
          {"branchesTaken", totals.branchesTaken}, {"marks", marks},
          {"text", coverage.Text(kSourceName)}};
}

json CaseJson(const rulekit::CaseResult& result) {
  json expectations = json::array();
  for (const rulekit::ExpectationResult& e : result.expectations) {
    json one = {{"rule", e.expectation->subject.name},
                {"expected", rulekit::TestValueText(e.expectation->value)},
                {"actual", e.actual},
                {"passed", e.passed}};
    if (!e.why.empty()) one["why"] = e.why;
    expectations.push_back(one);
  }
  json problems = json::array();
  if (!result.internalError.empty()) problems.push_back("internal error: " + result.internalError);
  for (const std::string& problem : result.problems) problems.push_back(problem);
  return {{"name", result.test->name},
          {"line", result.test->line},
          {"passed", result.passed},
          {"expectations", expectations},
          {"problems", problems}};
}

// The test file's cases, run against the installed rules with coverage.
json RunTests(const std::string& tests, const rulekit::CompiledRules& compiled,
              const rulekit::ParsedSource& parsed, const rulekit::SourceDocument& sourceText) {
  const rulekit::SourceDocument text(tests);
  rulekit::TestFile file;
  rulekit::Diagnostic error;
  if (!rulekit::ParseTestFile(tests, &file, &error))
    return {{"diagnostics", DiagnosticsJson(text, {error})}};
  rulekit::TestRunner runner;
  std::vector<rulekit::Diagnostic> errors;
  if (!runner.Prepare(file, compiled, kSourceName, &errors))
    return {{"diagnostics", DiagnosticsJson(text, errors)}};
  rulekit::Coverage coverage(runner.Rules(), compiled);
  PageModule module;
  json cases = json::array();
  size_t passed = 0;
  for (const rulekit::TestCase& test : file.cases) {
    const rulekit::CaseResult result = runner.Run(test, module, &coverage);
    passed += result.passed;
    cases.push_back(CaseJson(result));
  }
  return {{"diagnostics", json::array()},
          {"passed", passed},
          {"failed", file.cases.size() - passed},
          {"cases", cases},
          {"coverage", CoverageJson(coverage, parsed, sourceText)}};
}

// The adapter's values, by name where the source declares them.
bool ReadAdapter(const std::string& adapter, const rulekit::CompiledRules& compiled,
                 rulekit::ReservedValues* values, json* diagnostics) {
  values->declared = rulekit::DeclaredValues(compiled);
  std::string error;
  if (!rulekit::ReadAdapterText(adapter, kAdapterName, values, &error)) {
    *diagnostics = json::array({{{"message", error}}});
    return false;
  }
  *diagnostics = json::array();
  return true;
}

// Every rule of the map as the module answers it for the adapter, in the form
// of `ruletool eval --json`, with what the plain evaluator answers beside it.
json Answers(unsigned loaded, const std::vector<rulekit::MapEntry>& names,
             rulekit::ReservedValues& values, const rulekit::RuleSet& rules,
             rulekit::ConditionFinder& conditions) {
  std::vector<rulekit::RuleAnswer> answers;
  json plain = json::array();
  for (const rulekit::MapEntry& entry : names) {
    rulekit::RuleAnswer answer;
    answer.name = entry.name;
    answer.whyNot = "no such rule, or its evaluation cannot complete";
    answer.condition = conditions.AnswersCondition(entry.id);
    RuleResult result = {};
    values.missing.clear();
    answer.Take(GetRuleReader()->EvaluateRule(entry.name.c_str(), &values, &result,
                                              &rulekit::AnswerReserved),
                result, values);
    rulekit::RuleAnswer oracle = answer;
    rulekit::ReservedValues again = values;
    rulekit::PlainEvaluator evaluator(rules, &rulekit::AnswerReserved, kWorkBudget);
    RuleResult plainResult = {};
    oracle.Take(evaluator.Evaluate(entry.id, &again, plainResult), plainResult, again);
    plain.push_back(rulekit::PlainAnswer(oracle));
    answers.push_back(std::move(answer));
  }
  json out = json::parse(rulekit::JsonAnswers(loaded, answers));
  json text = json::array();
  for (size_t i = 0; i < answers.size(); ++i) {
    const std::string line = rulekit::PlainAnswer(answers[i]);
    text.push_back(line);
    out["rules"][i]["agrees"] = line == plain[i].get<std::string>();
  }
  out["text"] = text;
  return out;
}

// One rule's evaluation as the tracer saw it: the text and the picture.
json TraceJson(const std::string& name, const std::vector<rulekit::MapEntry>& mapNames,
               const rulekit::CompiledRules& compiled, const rulekit::RuleSet& rules,
               rulekit::ConditionFinder& conditions, const rulekit::ReservedValues& values) {
  int id = -1;
  rulekit::NamesById namesById;
  for (const rulekit::MapEntry& entry : mapNames) {
    namesById[entry.id].push_back(entry.name);
    if (entry.name == name) id = entry.id;
  }
  if (id < 0) return {{"rule", name}, {"text", "no rule is named " + name + "\n"}, {"dot", ""}};
  const rulekit::SourceNames names = rulekit::SourceNamesOf(compiled);
  rulekit::Tracer tracer(names, kSourceName);
  rulekit::ReservedValues traced = values;
  rulekit::PlainEvaluator evaluator(rules, &rulekit::AnswerReserved, kWorkBudget, &tracer);
  RuleResult result = {};
  const bool completed = evaluator.Evaluate(static_cast<uint16_t>(id), &traced, result);
  rulekit::RuleAnswer answer;
  answer.name = name;
  answer.whyNot = "the evaluation cannot complete";
  answer.condition = conditions.AnswersCondition(static_cast<uint16_t>(id));
  answer.Take(completed, result, traced);
  // The source's records are the rules traced: every tree entered is drawn.
  std::vector<uint16_t> undrawn;
  return {{"rule", name},
          {"text", tracer.Text(rulekit::Describe(evaluator.Failure()))},
          {"dot", rulekit::TracePicture(tracer, rules, namesById, names, answer, &undrawn)}};
}

json Run(const json& request) {
  const std::string source = request.value("source", "");
  rulekit::CompiledRules compiled;
  rulekit::ParsedSource parsed;
  std::vector<rulekit::Diagnostic> errors;
  if (!rulekit::CompileRules(source, rulekit::IdLock(), &compiled, &errors, &parsed))
    return {{"compiled", false}};
  std::string error;
  if (!Install(compiled, &error)) return {{"compiled", true}, {"installError", error}};
  const unsigned loaded = GetRuleReader()->LoadRules();
  const rulekit::RuleSet rules = rulekit::EffectiveRules(compiled.records);
  const rulekit::SourceDocument sourceText(source);
  json reply = {{"compiled", true}, {"loaded", loaded}};
  reply["tests"] = RunTests(request.value("tests", ""), compiled, parsed, sourceText);
  rulekit::ReservedValues values;
  json adapterDiagnostics;
  if (ReadAdapter(request.value("adapter", ""), compiled, &values, &adapterDiagnostics)) {
    // The map's names as the module reads them: the first entry of a name wins.
    const std::vector<rulekit::MapEntry> names =
        rulekit::DistinctNames(rulekit::RuleMap{compiled.names, {}});
    rulekit::ConditionFinder conditions(rules);
    reply["answers"] = Answers(loaded, names, values, rules, conditions);
    reply["trace"] =
        TraceJson(request.value("rule", ""), names, compiled, rules, conditions, values);
  }
  reply["adapterDiagnostics"] = adapterDiagnostics;
  return reply;
}

rulekit::LanguageServer& Server() {
  static rulekit::LanguageServer server;
  return server;
}

json Lsp(const json& message) {
  std::vector<json> out;
  Server().Handle(message, &out);
  Server().PublishDue(rulekit::LanguageServer::Clock::time_point::max(), &out);
  return out;
}

}  // namespace

// The page's one call: a request as JSON text, the reply as JSON text, kept
// until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* orv_playground(const char* request) {
  static std::string reply;
  json answer;
  try {
    const json parsed = json::parse(request);
    const std::string op = parsed.value("op", "");
    if (op == "lsp") {
      answer = Lsp(parsed.at("message"));
    } else if (op == "run") {
      answer = Run(parsed);
    } else {
      answer = {{"error", "no such request: " + op}};
    }
  } catch (const std::exception& failure) {
    answer = {{"error", failure.what()}};
  }
  reply = answer.dump(-1, ' ', false, json::error_handler_t::replace);
  return reply.c_str();
}
