// Reads arbitrary rule test files against the sample's rules: each must be
// refused with a position, or resolve against the source and run, every
// case giving a result, through the module's own code linked in and the
// plain evaluator. A file that reads is laid out as fmt lays it out, which
// must read again and stay as it is when laid out once more. The first line
// is read as a host's value too, as adapter files and --reserved give one.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzTarget.h"
#include "LinkedModule.h"
#include "language/RuleLanguage.h"
#include "model/FileIo.h"
#include "ruletest/TestFile.h"
#include "ruletest/TestRunner.h"

namespace {

// The sample's rules, compiled once, and the module's code that holds them.
struct Sample {
  rulekit::CompiledRules compiled;
  std::unique_ptr<LinkedModule> module;

  Sample() {
    std::string source;
    std::vector<rulekit::Diagnostic> errors;
    if (!rulekit::ReadWholeFile(SAMPLE_RULES, &source) ||
        !rulekit::CompileRules(source, {}, &compiled, &errors)) {
      std::abort();
    }
    module = std::make_unique<LinkedModule>(compiled);
  }
};

void CheckPosition(const rulekit::Diagnostic& error) {
  if (error.line < 1 || error.column < 1 || error.message.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sample sample;
  const std::string text(reinterpret_cast<const char*>(data), size);
  rulekit::TestValue value;
  rulekit::Diagnostic error;
  if (!rulekit::ParseHostValue(text.substr(0, text.find('\n')), &value, &error))
    CheckPosition(error);

  rulekit::TestFile file;
  if (!rulekit::ParseTestFile(text, &file, &error)) {
    CheckPosition(error);
    return 0;
  }
  std::string formatted;
  std::string again;
  if (!rulekit::FormatTestFile(text, &formatted, &error) ||
      !rulekit::FormatTestFile(formatted, &again, &error) || again != formatted) {
    std::abort();
  }
  rulekit::TestRunner runner;
  std::vector<rulekit::Diagnostic> errors;
  if (!runner.Prepare(file, sample.compiled, "adapter-rules.rules", &errors)) {
    for (const rulekit::Diagnostic& found : errors) CheckPosition(found);
    return 0;
  }
  size_t run = 0;
  for (const rulekit::TestCase& test : file.cases) {
    if (++run > 64) break;
    const rulekit::CaseResult result = runner.Run(test, *sample.module);
    // The module and the plain evaluator agree on every answer.
    if (!result.internalError.empty()) std::abort();
    for (const rulekit::ExpectationResult& expectation : result.expectations) {
      if (expectation.actual.empty() || (!expectation.passed && expectation.why.empty()))
        std::abort();
    }
  }
  return 0;
}
