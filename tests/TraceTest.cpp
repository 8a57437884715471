// eval --trace's account of an evaluation: values, host calls, references,
// stored values, and where a failed evaluation stopped.
#include "Trace.h"

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "RuleDataBuilder.h"
#include "RuleTreeSet.h"

namespace {

using namespace fixture;

void AnswerSeven(unsigned short, unsigned char, void*, RuleResult* result) {
  result->eResultType = eNumber;
  result->ulNumber = 7;
}

// The trace of rule 1 in `bytes`, and whether the evaluation completed.
std::string TraceOf(const Bytes& bytes, bool* completed) {
  RuleTreeSet* saved = RuleTreeSet::ReplaceInstanceForTesting(LoadForever(bytes));
  ruletool::Tracer tracer;
  RuleTreeEvaluator evaluator(&AnswerSeven, &tracer);
  RuleResult result = {};
  *completed = evaluator.EvaluateTree(SBasicType<unsigned short>(1), nullptr, result);
  RuleTreeSet::ReplaceInstanceForTesting(saved);
  return tracer.Text();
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

}  // namespace
