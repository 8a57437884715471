// eval --trace's account of an evaluation: values, host calls, references,
// stored values, and where a failed evaluation stopped.
#include "Trace.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "RuleBinary.h"
#include "RuleDataBuilder.h"

namespace {

using namespace fixture;

void AnswerSeven(unsigned short, unsigned char, void*, RuleResult* result) {
  result->eResultType = eNumber;
  result->ulNumber = 7;
}

// The trace of rule 1 in `bytes`, and whether the evaluation completed.
std::string TraceOf(const Bytes& bytes, bool* completed) {
  const ruletool::Decoded decoded = ruletool::Decode(bytes);
  const ruletool::RuleSet rules = ruletool::EffectiveRules(decoded.rules);
  ruletool::Tracer tracer;
  ruletool::PlainEvaluator evaluator(rules, &AnswerSeven, 1000000, &tracer);
  RuleResult result = {};
  *completed = evaluator.Evaluate(1, nullptr, result);
  return tracer.Text(ruletool::Describe(evaluator.Failure()));
}

TEST(TraceTest, ShowsValuesHostCallsReferencesAndStoredValues) {
  bool completed = false;
  const std::string trace = TraceOf(
      Tree(1, Node(Op(0, 261), Leaf(Reserved(4, 0, 2)), Leaf(Ref(2)))) +
          TreeWithValue(2, 9, Leaf(Num(4))),
      &completed);
  EXPECT_TRUE(completed);
  EXPECT_EQ(trace,
            "rule 1\n"
            "  add  -> number 16 (0x10)\n"
            "    reserved id=4 index=2  -> number 7 (0x7)\n"
            "      host answered reserved id=4 index=2: number 7 (0x7)\n"
            "    ref 2  -> number 9 (0x9)\n"
            "      enters rule 2\n"
            "      number 4  -> number 4 (0x4)\n"
            "      stored value 9 of rule 2 replaces the number\n");
}

TEST(TraceTest, NamesTheNodeWhereAFailedEvaluationStopped) {
  bool completed = true;
  const std::string trace =
      TraceOf(Tree(1, Node(Op(0, 261), Leaf(Num(1)), Leaf(Ref(5)))), &completed);
  EXPECT_FALSE(completed);
  EXPECT_EQ(trace,
            "rule 1\n"
            "  add  -> failed\n"
            "    number 1  -> number 1 (0x1)\n"
            "    ref 5  -> FAILED here: the rule has no tree\n"
            "      enters rule 5\n");
}

// A cycle of references is shown once, with where and why the evaluation
// gave up, in a handful of lines.
TEST(TraceTest, ACycleOfReferencesIsShownOnceAndStops) {
  bool completed = true;
  const std::string trace = TraceOf(Tree(1, Leaf(Ref(2))) + Tree(2, Leaf(Ref(1))), &completed);
  EXPECT_FALSE(completed);
  EXPECT_LT(std::count(trace.begin(), trace.end(), '\n'), 12) << trace;
  EXPECT_NE(trace.find("a cycle: 1 -> 2 -> 1 -> 2 -> 1 -> ..."), std::string::npos) << trace;
  EXPECT_NE(trace.find("this account gave up at nesting depth"), std::string::npos) << trace;
}

// Work without end that is no cycle is cut after kMaxLines, and deep lines
// say their depth rather than indent further.
TEST(TraceTest, AnEvaluationThatGoesOnAndOnIsCut) {
  bool completed = true;
  const std::string trace = TraceOf(SharedReferenceChain(40), &completed);
  EXPECT_FALSE(completed);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'),
            static_cast<long>(ruletool::Tracer::kMaxLines + 1));
  EXPECT_NE(trace.find("the trace stops here"), std::string::npos);
  EXPECT_NE(trace.find("[depth 31] "), std::string::npos);
  EXPECT_EQ(trace.find(std::string(2 * ruletool::Tracer::kMaxIndent + 1, ' ')), std::string::npos);
}

}  // namespace
