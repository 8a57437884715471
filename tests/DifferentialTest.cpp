// The module's compiled evaluation against the plain evaluator over the
// record model, on random rule sets: every answer, host call, report and
// failure must agree.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "EvaluationComparison.h"
#include "RandomRules.h"
#include "model/OperatorNames.h"
#include "model/RuleBinary.h"

namespace {

TEST(DifferentialTest, CompiledEvaluationAgreesWithThePlainOneOnRandomRules) {
  size_t evaluations = 0;
  size_t skipped = 0;
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    fixture::RandomRuleSet random(seed);
    const std::string bytes = rulekit::Encode(random.Make());
    // Small budgets, so that cycles and exponential trees end within them;
    // enough for the deep spines to complete now and then.
    const comparison::Outcome outcome =
        comparison::CompareEvaluations(bytes, seed, 50 + seed % 1200);
    ASSERT_EQ(outcome.difference, "") << "seed " << seed;
    evaluations += outcome.evaluations;
    skipped += outcome.skipped;
  }
  std::printf("%zu evaluations compared, %zu without a comparable answer\n", evaluations, skipped);
  // Answers that depend on a list's address are rare; a plain evaluator that
  // could answer for nothing would compare nothing.
  EXPECT_GT(evaluations, 20000u);
  EXPECT_LE(skipped * 100, evaluations) << "at most 1 in 100 evaluations without a comparison";
}

}  // namespace
