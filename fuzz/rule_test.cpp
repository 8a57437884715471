// Reads arbitrary rule test files against the sample's rules: each must be
// refused with a position, or resolve against the source and run, every
// case giving a result, through the module's own code linked in and the
// plain evaluator. The first line is read as a host's value too, as adapter
// files and --reserved give one.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "FuzzTarget.h"
#include "Report.h"
#include "RuleTreeEvaluator.h"
#include "RuleTreeSet.h"
#include "format/FileIo.h"
#include "format/RuleBinary.h"
#include "language/RuleLanguage.h"
#include "verify/TestFile.h"
#include "verify/TestRunner.h"

namespace {

// The sample's rules, compiled once, loaded into the module's tree set.
struct Sample {
  rulekit::CompiledRules compiled;
  RuleTreeSet* set = nullptr;
  std::map<std::string, uint16_t> ids;

  Sample() {
    std::string source;
    std::vector<rulekit::SourceError> errors;
    if (!rulekit::ReadWholeFile(SAMPLE_RULES, &source) ||
        !rulekit::CompileRules(source, {}, &compiled, &errors)) {
      std::abort();
    }
    const std::string bytes = rulekit::Encode(compiled.records);
    FILE* stream = StreamOver(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    set = new RuleTreeSet(stream);
    std::fclose(stream);
    for (const rulekit::MapEntry& entry : compiled.names) ids.emplace(entry.name, entry.id);
  }
};

class LinkedModule final : public rulekit::RuleHost {
 public:
  explicit LinkedModule(const Sample& sample) : m_sample(sample) {}
  // The module's reports, caught through its hook as it makes them.
  bool Evaluate(const std::string& name, void* context, GetReservedValueProc callback, RuleResult* result,
                std::vector<std::string>* reports) override {
    static std::vector<std::string>* caught;
    caught = reports;
    const ReportHook before = SetReportHook([](const char* condition, const char*, int) {
      caught->push_back(condition);
    });
    const auto id = m_sample.ids.find(name);
    RuleTreeEvaluator evaluator(callback);
    const bool answered =
        id != m_sample.ids.end() && evaluator.EvaluateTree(m_sample.set->Find(id->second), context, *result);
    SetReportHook(before);
    return answered;
  }

 private:
  const Sample& m_sample;
};

void CheckPosition(const rulekit::SourceError& error) {
  if (error.line < 1 || error.column < 1 || error.message.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Sample sample;
  const std::string text(reinterpret_cast<const char*>(data), size);
  rulekit::TestValue value;
  rulekit::SourceError error;
  if (!rulekit::ParseHostValue(text.substr(0, text.find('\n')), &value, &error)) CheckPosition(error);

  rulekit::TestFile file;
  if (!rulekit::ParseTestFile(text, &file, &error)) {
    CheckPosition(error);
    return 0;
  }
  rulekit::TestRunner runner;
  std::vector<rulekit::SourceError> errors;
  if (!runner.Prepare(file, sample.compiled, "adapter-rules.rules", &errors)) {
    for (const rulekit::SourceError& found : errors) CheckPosition(found);
    return 0;
  }
  LinkedModule module(sample);
  size_t run = 0;
  for (const rulekit::TestCase& test : file.cases) {
    if (++run > 64) break;
    const rulekit::CaseResult result = runner.Run(test, module);
    // The module and the plain evaluator agree on every answer.
    if (!result.internalError.empty()) std::abort();
    for (const rulekit::ExpectationResult& expectation : result.expectations) {
      if (expectation.actual.empty() || (!expectation.passed && expectation.why.empty())) std::abort();
    }
  }
  return 0;
}
