// The module's own code, linked in, as the host of compiled rules: what the
// real module answers, without a library to load. For the tests and the
// fuzzer of the test runner.
#ifndef TESTS_LINKED_MODULE_H
#define TESTS_LINKED_MODULE_H

#include <map>
#include <string>
#include <vector>

#include "language/RuleLanguage.h"
#include "ruletest/TestRunner.h"

class RuleTreeSet;

class LinkedModule final : public rulekit::RuleHost {
 public:
  // Loads the compiled records into a tree set of their own, kept for the
  // process: their trees stay in the arena.
  explicit LinkedModule(const rulekit::CompiledRules& compiled);

  // Evaluates by the map's name; the module's reports are caught through
  // its report hook as it makes them.
  bool Evaluate(const std::string& name, void* context, GetReservedValueProc callback,
                RuleResult* result, std::vector<std::string>* reports) override;

 private:
  RuleTreeSet* m_set = nullptr;  // null when the rules could not be written out
  std::map<std::string, uint16_t> m_ids;
};

#endif  // TESTS_LINKED_MODULE_H
