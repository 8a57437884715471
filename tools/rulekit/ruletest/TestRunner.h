// Runs the cases of a test file against its compiled source: each expected
// rule is evaluated by the real module, through a host that the caller
// gives, and by the plain evaluator, which must agree; then the answer is
// held to what the case expects.
#ifndef RULEKIT_TEST_RUNNER_H
#define RULEKIT_TEST_RUNNER_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ORVRuleReader.h"
#include "eval/PlainEvaluator.h"
#include "language/RuleLanguage.h"
#include "model/RuleModel.h"
#include "ruletest/TestFile.h"

namespace rulekit {

// The module as a host reaches it, loaded with the compiled rules.
class RuleHost {
 public:
  // Evaluates rule `name` as EvaluateRule does, into `result`, which starts
  // as the caller left it; the conditions that the module reported during
  // the evaluation go to `reports`, in order.
  virtual bool Evaluate(const std::string& name, void* context, GetReservedValueProc callback,
                        RuleResult* result, std::vector<std::string>* reports) = 0;

 protected:
  ~RuleHost() = default;
};

// What one expectation found.
struct ExpectationResult {
  const TestStatement* expectation;
  bool passed = false;
  std::string actual;  // as a test would write it
  std::string why;     // for a failure: the part of the evaluation that decided the answer
};

struct CaseResult {
  const TestCase* test = nullptr;
  bool passed = false;
  std::vector<ExpectationResult> expectations;
  std::vector<std::string> problems;  // besides the expectations: values not given, reports
  std::string internalError;          // the module and the plain evaluator disagree
};

class TestRunner {
 public:
  // Resolves the file's names against the compiled source: each given names
  // a declared reserved value (or is raw) and has a value of its kind, each
  // expectation names a rule and a value of its kind. False with `errors` at
  // their positions in the test file.
  // `sourcePath` names the source in the explanations' positions.
  bool Prepare(const TestFile& file, const CompiledRules& compiled, const std::string& sourcePath,
               std::vector<Diagnostic>* errors);
  // A given value outside its reserved value's declared domain is an error
  // of Prepare, unless it is allowed here (before Prepare): to test what
  // the rules do with an answer that hosts do not give.
  void AllowOutsideDomain(bool allowed) { m_outsideDomainAllowed = allowed; }

  // Runs one case of the prepared file; `coverage`, when given, watches its
  // plain evaluations.
  CaseResult Run(const TestCase& test, RuleHost& module, PlainObserver* coverage = nullptr) const;

  // The compiled rules that the module keeps, by id.
  const RuleSet& Rules() const { return m_rules; }

 private:
  struct Reserved {
    uint16_t id;
    uint8_t index;
    bool isList;
    const ReservedDomain* domain;  // null where none is declared
  };
  bool Resolve(const TestStatement& given, std::vector<Diagnostic>* errors);
  bool InsideDomain(const TestStatement& given, const Reserved& reserved,
                    std::vector<Diagnostic>* errors) const;
  // Evaluates one expected rule by both evaluators under the case's
  // `answers`, adds the module's reports to `reports`, and notes in
  // `result` where the two disagree.
  ExpectationResult Check(const TestStatement& expectation, void* answers, RuleHost& module,
                          PlainObserver* coverage, std::vector<std::string>* reports,
                          CaseResult* result) const;
  bool CheckExpectation(const TestStatement& expectation, std::vector<Diagnostic>* errors);

  const TestFile* m_file = nullptr;
  const CompiledRules* m_compiled = nullptr;
  std::string m_sourcePath;
  RuleSet m_rules;
  std::map<std::string, Reserved> m_reserved;  // declared, by name
  std::map<std::string, uint16_t> m_ruleIds;   // the map's names
  std::set<std::string> m_conditions;          // rules that answer 0 or 1
  bool m_outsideDomainAllowed = false;
};

}  // namespace rulekit

#endif  // RULEKIT_TEST_RUNNER_H
