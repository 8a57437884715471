// The module's compiled evaluation against the plain evaluator over the
// record model, on random rule sets: every answer, host call, report and
// failure must agree.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "EvaluationComparison.h"
#include "RandomRules.h"
#include "RuleDataBuilder.h"
#include "RuleTreeSet.h"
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

// Small programs copied in place of their references when the rules are
// loaded evaluate as the references did, step for step: at every budget,
// each rule's answer, host calls, reports and failure are those of the plain
// evaluator, which follows the references. The rules hold each way that a
// copy is made, and references that stay.
TEST(DifferentialTest, CopiedProgramsEvaluateAsTheirReferencesDid) {
  using namespace fixture;
  const Bytes add = Op(0, 261);
  const Bytes rules =
      // A chain of three, the middle one storing a value, as operands.
      Tree(1, Node(add, Leaf(Ref(2)), Leaf(Num(1)))) +
      TreeWithValue(2, 7, Node(add, Leaf(Ref(3)), Leaf(Reserved(2, 0, 0)))) +
      Tree(3, Leaf(Reserved(3, 0, 1))) +
      // A list whose rule stores a value, which the list becomes.
      TreeWithValue(4, 9, Leaf(List({1, 2, 3, 4}))) +
      Tree(5, Node(add, Leaf(Ref(4)), Leaf(Ref(4)))) +
      // At a root: into the host's record, then the referring rule's value;
      // and such a copy, of a list that becomes 9, again as an operand.
      Tree(6, Leaf(Ref(3))) + TreeWithValue(7, 5, Leaf(Ref(2))) +
      Tree(16, Node(add, Leaf(Ref(17)), Leaf(Num(1)))) + Tree(17, Leaf(Ref(4))) +
      // An operand mode that reports, and a PCI match of a copied list.
      Tree(8, Node(Op(9, 261), Leaf(Num(1)), Leaf(Num(2)))) +
      Tree(9, Node(Op(0, 271), Leaf(Reserved(1, 0, 0)), Leaf(Ref(10)))) +
      Tree(10, Leaf(List({0x1B4, 0xFFFF, 2, 3}))) +
      Tree(11, Node(Op(0, 265), Leaf(Ref(8)), Leaf(Ref(9)))) +
      // A cycle, and a lazy rule, which is never copied, around copies.
      Tree(12, Node(add, Leaf(Ref(13)), Leaf(Num(1)))) +
      Tree(13, Node(add, Leaf(Ref(12)), Leaf(Num(1)))) +
      Tree(14, Node(Op(0, 279), Leaf(Reserved(2, 0, 0)), Leaf(Ref(1)))) +
      Tree(15, Node(Op(1, 280), Leaf(Ref(14)), Leaf(Ref(1))));
  for (uint32_t budget = 1; budget <= 40; ++budget) {
    const comparison::Outcome outcome = comparison::CompareEvaluations(rules, budget, budget);
    ASSERT_EQ(outcome.difference, "") << "budget " << budget;
  }
  const RuleTreeSet* set = LoadForever(rules);
  const struct {
    unsigned id;
    const char* listing;
  } copies[] = {
      // The chain, copied whole.
      {1,
       "inline charge 2, inline charge 3, reserved 3.1, reserved 2.0, add, inline-end, add 1 >, "
       "return 0"},
      // A list that becomes its rule's value, twice.
      {5,
       "inline charge 2, list 4, inline-end, inline charge 2, list 4, inline-end, add >, return 0"},
      // At a root, into the host's record.
      {7,
       "inline charge 1, inline charge 3, reserved 3.1, reserved 2.0, add >, inline-end >, "
       "return 5"},
      // A copy of a copy at a root, as an operand: the list becomes 9.
      {16, "inline charge 2, inline charge 1, list 4, inline-end, add 1 >, return 0"},
      // A report and a match.
      {11,
       "inline charge 2, report-mode, number 0, add 0, inline charge 3, reserved 1.0, "
       "inline charge 2, list 4, pci-match, gt >, return 0"},
      // A cycle: the copy of 13 keeps its reference back.
      {12, "inline charge 2, ref 12 found charge 2, add 1, add 1 >, return 0"},
      {13, "ref 12 found charge 2, add 1 >, return 0"},
      // Into a lazy unit, whose jumps span the copy.
      {14,
       "reserved 2.0, lazy-first 9, inline charge 1, inline charge 2, inline charge 3, "
       "reserved 3.1, reserved 2.0, add, inline-end, add 1 >, unit-return charge 1, "
       "and-lazy 9 >, lazy-finish >, return 0"},
  };
  for (const auto& c : copies) EXPECT_EQ(ListingOf(*set, c.id), c.listing) << "rule " << c.id;
}

}  // namespace
