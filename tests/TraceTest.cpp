// eval --trace's account of an evaluation: values, host calls, references,
// stored values, and where a failed evaluation stopped.
#include <gtest/gtest.h>

#include <algorithm>

#include "RuleDataBuilder.h"
#include "host/Trace.h"
#include "model/RuleBinary.h"
#include "model/RuleDot.h"

namespace {

using namespace fixture;

void AnswerSeven(unsigned short, unsigned char, void*, RuleResult* result) {
  result->eResultType = eNumber;
  result->ulNumber = 7;
}

// The trace of rule 1 in `bytes`, and whether the evaluation completed.
std::string TraceOf(const Bytes& bytes, bool* completed) {
  const rulekit::Decoded decoded = rulekit::Decode(bytes);
  const rulekit::RuleSet rules = rulekit::EffectiveRules(decoded.rules);
  rulekit::Tracer tracer;
  rulekit::PlainEvaluator evaluator(rules, &AnswerSeven, 1000000, &tracer);
  RuleResult result = {};
  *completed = evaluator.Evaluate(1, nullptr, result);
  return tracer.Text(rulekit::Describe(evaluator.Failure()));
}

TEST(TraceTest, ShowsValuesHostCallsReferencesAndStoredValues) {
  bool completed = false;
  const std::string trace =
      TraceOf(Tree(1, Node(Op(0, 261), Leaf(Reserved(4, 0, 2)), Leaf(Ref(2)))) +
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
            static_cast<long>(rulekit::Tracer::kMaxLines + 1));
  EXPECT_NE(trace.find("the trace stops here"), std::string::npos);
  EXPECT_NE(trace.find("[depth 31] "), std::string::npos);
  EXPECT_EQ(trace.find(std::string(2 * rulekit::Tracer::kMaxIndent + 1, ' ')), std::string::npos);
}

// The picture of an evaluation: each rule entered in a box of its own, each
// node with the value it yielded (literals show theirs already), a lazy
// operator's unevaluated child marked, left before right, and a dashed arrow
// from each reference to the root of its rule; references and reserved
// values are named as the source names them.
TEST(TraceTest, ThePictureShowsEachNodeWithItsValueAndItsName) {
  const rulekit::Decoded decoded =
      rulekit::Decode(Tree(1, Node(Op(1, 280), Leaf(Ref(2)), Leaf(Reserved(3, 0, 0)))) +
                      Tree(2, Node(Op(0, 265), Leaf(Reserved(4, 0, 0)), Leaf(Num(5)))));
  const rulekit::RuleSet rules = rulekit::EffectiveRules(decoded.rules);
  rulekit::Tracer tracer;
  rulekit::PlainEvaluator evaluator(rules, &AnswerSeven, 1000000, &tracer);
  RuleResult result = {};
  ASSERT_TRUE(evaluator.Evaluate(1, nullptr, result));
  std::vector<const rulekit::Rule*> entered;
  for (uint16_t id : tracer.RulesEntered()) entered.push_back(rules.at(id));
  const rulekit::NodeValues values = tracer.Values();
  const rulekit::NamesById names = {{1, {"Either"}}};
  rulekit::SourceNames source;
  source.rules = {{2, "Fast"}};
  source.reserved = {{{4, 0, 0}, "Speed"}};
  EXPECT_EQ(rulekit::DotGraph(entered, &names, &source, &values, "Either: yes"),
            "digraph rules {\n"
            "  ordering=out;\n"
            "  node [shape=box, fontname=\"monospace\"];\n"
            "  label=\"Either: yes\";\n"
            "  labelloc=t;\n"
            "  subgraph cluster_1_0 {\n"
            "    label=\"rule 1\\nEither\";\n"
            "    n0 [label=\"or-lazy\\n= number 1 (0x1)\"];\n"
            "    n0 -> n2 [label=left];\n"
            "    n0 -> n3 [label=right];\n"
            "    n2 [label=\"ref 2 (Fast)\\n= number 1 (0x1)\"];\n"
            "    n3 [label=\"reserved id=3 index=0 tag=0\\n(not evaluated)\"];\n"
            "  }\n"
            "  subgraph cluster_2_1 {\n"
            "    label=\"rule 2\";\n"
            "    n1 [label=\"gt\\n= number 1 (0x1)\"];\n"
            "    n1 -> n4 [label=left];\n"
            "    n1 -> n5 [label=right];\n"
            "    n4 [label=\"reserved id=4 index=0 tag=0 (Speed)\\n= number 7 (0x7)\"];\n"
            "    n5 [label=\"number 5\"];\n"
            "  }\n"
            "  n2 -> n1 [style=dashed, constraint=false];\n"
            "}\n");
}

}  // namespace
