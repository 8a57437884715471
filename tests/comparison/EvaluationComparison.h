// The module's evaluator and the plain one, run side by side on the same rule
// data and the same host, and compared: the whole result record, the host's
// calls with their arguments, the reports, the failures.
#ifndef TESTS_EVALUATION_COMPARISON_H
#define TESTS_EVALUATION_COMPARISON_H

#include <cstdint>
#include <string>

namespace comparison {

struct Outcome {
  size_t evaluations = 0;  // rule evaluations compared
  size_t skipped = 0;      // evaluations that the plain evaluator cannot answer for
  std::string difference;  // empty when the two agree on everything
};

// Loads `bytes` into the module and into the record model, checks that both
// keep the same rules, then evaluates every rule (and one id without a tree)
// with both, under a host whose answers follow from `seed` and a work budget
// of `budget` steps.
Outcome CompareEvaluations(const std::string& bytes, uint32_t seed, uint32_t budget);

}  // namespace comparison

#endif  // TESTS_EVALUATION_COMPARISON_H
