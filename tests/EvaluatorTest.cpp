// The evaluator on trees built from bytes and loaded as real rule data is.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <map>
#include <thread>
#include <vector>

#include "AllocationHook.h"
#include "ReportCapture.h"
#include "RuleDataBuilder.h"
#include "RuleTreeEvaluator.h"
#include "RuleTreeSet.h"

namespace {

using namespace fixture;

// A host that answers reserved ids from a script and records every call.
struct ScriptedHost {
  struct Call {
    unsigned id;
    unsigned index;
    void* context;
    unsigned kindOnEntry;
  };
  std::map<unsigned, RuleResult> answers;                 // an id missing here is left unfilled
  std::map<unsigned, std::vector<unsigned short>> lists;  // the host's own list storage
  std::vector<Call> calls;

  void AnswerNumber(unsigned id, unsigned int number) {
    RuleResult r = {};
    r.eResultType = eNumber;
    r.ulNumber = number;
    answers[id] = r;
  }
  void AnswerList(unsigned id, const std::vector<unsigned short>& values) {
    lists[id] = values;
    RuleResult r = {};
    r.eResultType = eList;
    r.pList = lists[id].data();
    r.usCount = static_cast<unsigned short>(values.size());
    answers[id] = r;
  }
  std::vector<unsigned> CalledIds() const {
    std::vector<unsigned> ids;
    for (const Call& call : calls) ids.push_back(call.id);
    return ids;
  }

  // The callback: `context` is the host itself.
  static void Callback(unsigned short id, unsigned char index, void* context, RuleResult* result) {
    auto* host = static_cast<ScriptedHost*>(context);
    host->calls.push_back({id, index, context, result->eResultType});
    auto found = host->answers.find(id);
    if (found == host->answers.end()) return;
    result->eResultType = found->second.eResultType;
    if (found->second.eResultType == eList) {
      result->pList = found->second.pList;
      result->usCount = found->second.usCount;
    } else {
      result->ulNumber = found->second.ulNumber;
    }
  }
};

// Loads the rule data into the one rule tree set for the test's duration.
class EvaluatorTest : public testing::Test {
 protected:
  void SetUp() override { m_saved = RuleTreeSet::ReplaceInstanceForTesting(nullptr); }
  void TearDown() override { RuleTreeSet::ReplaceInstanceForTesting(m_saved); }

  void LoadRules(const Bytes& bytes) { RuleTreeSet::ReplaceInstanceForTesting(LoadForever(bytes)); }

  // Evaluates rule `id` into `record`, which starts as the host left it.
  bool Evaluate(unsigned id, RuleResult& record, GetReservedValueProc callback) {
    RuleTreeEvaluator evaluator(callback);
    return evaluator.EvaluateTree(SBasicType<unsigned short>(static_cast<unsigned short>(id)),
                                  &host, record);
  }
  bool Evaluate(unsigned id, RuleResult& record) {
    return Evaluate(id, record, &ScriptedHost::Callback);
  }

  // A host record with recognisable content in every field.
  static RuleResult HostRecord() {
    RuleResult record;
    record.eResultType = 0x55;
    record.pList = nullptr;
    record.ulNumber = 0xDEADBEEF;
    record.usCount = 0x1234;
    return record;
  }

  ScriptedHost host;

 private:
  RuleTreeSet* m_saved = nullptr;
};

Bytes Binary(unsigned opcode, uint32_t left, uint32_t right, unsigned mode = 0) {
  return Node(Op(mode, opcode), Leaf(Num(left)), Leaf(Num(right)));
}
Bytes Unary(unsigned opcode, uint32_t operand, unsigned mode = 1) {
  return LeftOnly(Op(mode, opcode), Leaf(Num(operand)));
}

struct NumberCase {
  const char* name;
  Bytes root;
  unsigned int expected;  // 0xDEADBEEF: the host's former number, kept
};

TEST_F(EvaluatorTest, OpcodesComputeUnsigned32BitNumbers) {
  const NumberCase cases[] = {
      {"number leaf", Leaf(Num(7)), 7},
      {"add wraps", Binary(261, 0xFFFFFFFF, 2), 1},
      {"subtract wraps", Binary(262, 1, 2), 0xFFFFFFFF},
      {"multiply keeps low 32 bits", Binary(263, 65536, 65536), 0},
      {"divide truncates", Binary(264, 7, 2), 3},
      {"divide is unsigned", Binary(264, 0xFFFFFFFF, 2), 0x7FFFFFFF},
      {"greater is unsigned", Binary(265, 0xFFFFFFFF, 1), 1},
      {"less is unsigned", Binary(266, 0xFFFFFFFF, 1), 0},
      {"greater on equals", Binary(265, 4, 4), 0},
      {"less on equals", Binary(266, 4, 4), 0},
      {"greater or equal on equals", Binary(267, 4, 4), 1},
      {"less or equal on equals", Binary(268, 4, 4), 1},
      {"greater or equal", Binary(267, 3, 4), 0},
      {"less or equal", Binary(268, 5, 4), 0},
      {"equal", Binary(269, 9, 9), 1},
      {"equal differs", Binary(269, 9, 8), 0},
      {"not equal", Binary(270, 9, 8), 1},
      {"bitwise and", Binary(272, 0xF0F0, 0xFF00), 0xF000},
      {"bitwise or", Binary(273, 0xF0F0, 0x0F00), 0xFFF0},
      {"not of 5", Unary(274, 5), 0},
      {"not of 0", Unary(274, 0), 1},
      {"complement", Unary(275, 0), 0xFFFFFFFF},
      {"lazy and of 3 and 7", Binary(279, 3, 7, 1), 7},
      {"lazy and of 0", Binary(279, 0, 7, 1), 0},
      {"lazy or of 0 and 9", Binary(280, 0, 9, 1), 9},
      {"lazy or of 2 and 0", Binary(280, 2, 0, 1), 0},
      {"lazy or of 1", Binary(280, 1, 9, 1), 1},
      {"lazy and, mode 0", Binary(279, 3, 7, 0), 7},
      {"276 keeps the number", Binary(276, 1, 2), 0xDEADBEEF},
      {"277 keeps the number", Binary(277, 1, 2), 0xDEADBEEF},
      {"278 keeps the number", Binary(278, 1, 2), 0xDEADBEEF},
      {"opcode 100 keeps the number", Binary(100, 1, 2), 0xDEADBEEF},
      {"opcode 300 keeps the number", Binary(300, 1, 2), 0xDEADBEEF},
      {"mode 1 leaves the right operand 0", Binary(261, 5, 9, 1), 5},
      {"mode 2 leaves the right operand 0", Binary(273, 5, 9, 2), 5},
      {"mode 3 evaluates both", Binary(262, 9, 5, 3), 4},
  };
  for (const NumberCase& c : cases) {
    LoadRules(Tree(1, c.root));
    RuleResult record = HostRecord();
    ASSERT_TRUE(Evaluate(1, record)) << c.name;
    EXPECT_EQ(record.eResultType, eNumber) << c.name;
    EXPECT_EQ(record.ulNumber, c.expected) << c.name;
    EXPECT_EQ(record.usCount, 0x1234) << c.name << ": usCount untouched";
  }
}

struct ReportedCase {
  const char* name;
  Bytes root;
  unsigned int expected;
  const char* report;
};

TEST_F(EvaluatorTest, ReportedOperandsGiveTheirDecidedAnswers) {
  const Bytes list = Leaf(List({1, 2, 3, 4}));
  const ReportedCase cases[] = {
      {"divide by 0 writes 0", Binary(264, 7, 0), 0, "0 != result2.ulNumber"},
      {"divide under mode 1", Binary(264, 7, 3, 1), 0, "0 != result2.ulNumber"},
      {"equal with a list keeps the number", Node(Op(0, 269), list, Leaf(Num(1))), 0xDEADBEEF,
       "false"},
      {"not equal with a list keeps the number", Node(Op(0, 270), Leaf(Num(1)), list), 0xDEADBEEF,
       "false"},
      {"match with a number writes 0", Node(Op(0, 271), Leaf(Num(1)), list), 0, "false"},
      {"mode 4 evaluates no child", Node(Op(4, 261), Leaf(Reserved(1, 0, 0)), Leaf(Num(2))), 0,
       "false"},
      {"mode 255 evaluates no child", Node(Op(255, 262), Leaf(Num(1)), Leaf(Num(2))), 0, "false"},
  };
  for (const ReportedCase& c : cases) {
    LoadRules(Tree(1, c.root));
    host.calls.clear();
    ReportCapture reports;
    RuleResult record = HostRecord();
    ASSERT_TRUE(Evaluate(1, record)) << c.name;
    EXPECT_EQ(record.eResultType, eNumber) << c.name;
    EXPECT_EQ(record.ulNumber, c.expected) << c.name;
    EXPECT_EQ(reports.Lines(),
              std::vector<std::string>{std::string(c.report) + " @ Src/RuleTreeEvaluator.cpp"})
        << c.name;
    EXPECT_TRUE(host.calls.empty()) << c.name;
  }
}

// Rule 40: and-lazy(gt(reserved 2, 100), not(reserved 3)).
Bytes Rule40(unsigned rootMode, bool storesNine = false) {
  const Bytes root =
      Node(Op(rootMode, 279), Node(Op(0, 265), Leaf(Reserved(2, 0, 0)), Leaf(Num(100))),
           LeftOnly(Op(1, 274), Leaf(Reserved(3, 0, 0))));
  return storesNine ? TreeWithValue(40, 9, root) : Tree(40, root);
}

struct ExpressionCase {
  const char* name;
  Bytes rules;
  unsigned int id2;  // the host's answer for reserved id 2 (id 3 answers 0)
  std::vector<unsigned> calls;
  unsigned int expected;
};

TEST_F(EvaluatorTest, WorkedExpressionCallsTheHostInOrder) {
  const ExpressionCase cases[] = {
      {"150 > 100, then not 0", Rule40(1), 150, {2, 3}, 1},
      {"50 decides alone", Rule40(1), 50, {2}, 0},
      {"mode 0 evaluates the right child twice", Rule40(0), 150, {2, 3, 3}, 1},
      {"stored value replaces the number", Rule40(1, true), 150, {2, 3}, 9},
      {"stored value after a decided and", Rule40(1, true), 50, {2}, 9},
      {"stored value under mode 0", Rule40(0, true), 150, {2, 3, 3}, 9},
  };
  for (const ExpressionCase& c : cases) {
    LoadRules(c.rules);
    host = ScriptedHost();
    host.AnswerNumber(2, c.id2);
    host.AnswerNumber(3, 0);
    RuleResult record = HostRecord();
    ASSERT_TRUE(Evaluate(40, record)) << c.name;
    EXPECT_EQ(host.CalledIds(), c.calls) << c.name;
    EXPECT_EQ(record.eResultType, eNumber) << c.name;
    EXPECT_EQ(record.ulNumber, c.expected) << c.name;
  }
}

struct MatchCase {
  const char* name;
  std::vector<unsigned short> probe;
  Bytes list;
  unsigned int expected;
};

TEST_F(EvaluatorTest, PciIdentityMatchTriesWholeGroupsWithWildcards) {
  const Bytes worked = Leaf(
      List({0x1B4, 0x41, 0xFFFF, 0xFFFF, 0x1B4, 0x42, 0xFFFF, 0x100, 0xFFFF, 0x42, 0x1B4, 0xFFFF}));
  const MatchCase cases[] = {
      {"third group matches", {0x1B4, 0x42, 0x1B4, 0x101}, worked, 1},
      {"probe wildcard matches the first group", {0xFFFF, 0x41, 0, 0}, worked, 1},
      {"no group agrees", {0x1B5, 0x43, 0x1B4, 0x101}, worked, 0},
      {"empty list", {1, 2, 3, 4}, Leaf(List({})), 0},
      {"trailing partial group never matches", {1, 2, 3, 4}, Leaf(List({9, 9, 9, 9, 1, 2, 3})), 0},
      {"probe of three values never matches",
       {0xFFFF, 0xFFFF, 0xFFFF},
       Leaf(List({1, 2, 3, 4})),
       0},
      {"empty probe never matches", {}, Leaf(List({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})), 0},
      {"longer probe uses its first four", {1, 2, 3, 4, 5}, Leaf(List({1, 2, 3, 4})), 1},
  };
  for (const MatchCase& c : cases) {
    LoadRules(Tree(1, Node(Op(0, 271), Leaf(Reserved(7, 0, 0)), c.list)));
    host = ScriptedHost();
    host.AnswerList(7, c.probe);
    RuleResult record = HostRecord();
    ASSERT_TRUE(Evaluate(1, record)) << c.name;
    EXPECT_EQ(record.eResultType, eNumber) << c.name;
    EXPECT_EQ(record.ulNumber, c.expected) << c.name;
  }
}

TEST_F(EvaluatorTest, PciIdentityMatchOfTheLongestListEndsInsideIt) {
  // 65,535 values: 16,383 whole groups and a partial one; the index must not wrap.
  Bytes list = U8(3) + U16(65535);
  for (unsigned i = 0; i < 65535; ++i) list += U16(i < 65532 ? 1 : 0xFFFF);
  LoadRules(Tree(1, Node(Op(0, 271), Leaf(Reserved(7, 0, 0)), U8(0) + U8(0) + list)));
  host.AnswerList(7, {2, 2, 2, 2});
  RuleResult record = HostRecord();
  ASSERT_TRUE(Evaluate(1, record));
  EXPECT_EQ(record.ulNumber, 0u);
}

TEST_F(EvaluatorTest, NullProbeAddressNeverMatches) {
  LoadRules(Tree(1, Node(Op(0, 271), Leaf(Reserved(7, 0, 0)), Leaf(List({1, 2, 3, 4})))));
  RuleResult nullList = {};
  nullList.eResultType = eList;
  nullList.pList = nullptr;
  nullList.usCount = 4;
  host.answers[7] = nullList;
  RuleResult record = HostRecord();
  ASSERT_TRUE(Evaluate(1, record));
  EXPECT_EQ(record.ulNumber, 0u);
}

TEST_F(EvaluatorTest, ListResultsPointIntoTheTokenAndAreNeverCopied) {
  LoadRules(Tree(1, Leaf(List({1, 2, 3, 4, 5, 6, 7, 8}))) + Tree(2, Leaf(List({}))) +
            TreeWithValue(3, 6, Leaf(List({1, 2, 3, 4}))));
  // The list's values, where the load put them.
  const unsigned short* values =
      AddressAfter<const unsigned short>(RuleTreeSet::GetInstance()->Find(1)->GetProgram());
  RuleResult first = HostRecord();
  RuleResult second = HostRecord();
  ASSERT_TRUE(Evaluate(1, first));
  ASSERT_TRUE(Evaluate(1, second));
  EXPECT_EQ(first.eResultType, eList);
  EXPECT_EQ(first.usCount, 8);
  EXPECT_EQ(first.pList, values);
  EXPECT_EQ(first.pList[7], 8);
  EXPECT_EQ(second.pList, first.pList);

  RuleResult empty = HostRecord();
  ASSERT_TRUE(Evaluate(2, empty));
  EXPECT_EQ(empty.eResultType, eList);
  EXPECT_EQ(empty.usCount, 0);
  EXPECT_EQ(empty.pList, nullptr);

  RuleResult hidden = HostRecord();
  ASSERT_TRUE(Evaluate(3, hidden));
  EXPECT_EQ(hidden.eResultType, eNumber) << "a stored value makes the list a number";
  EXPECT_EQ(hidden.ulNumber, 6u);
  EXPECT_EQ(hidden.usCount, 4) << "and leaves the list's count";
}

TEST_F(EvaluatorTest, HostListIsHandedBackAsItIs) {
  const std::vector<unsigned short> values = {0x1B4, 0x42, 0xFFFF, 0xFFFF, 5};
  LoadRules(Tree(1, Leaf(Reserved(4, 0, 3))));
  host.AnswerList(4, values);
  RuleResult record = HostRecord();
  ASSERT_TRUE(Evaluate(1, record));
  EXPECT_EQ(record.eResultType, eList);
  EXPECT_EQ(record.pList, host.lists[4].data());
  EXPECT_EQ(record.usCount, 5);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].index, 3u);
}

struct ReferenceCase {
  const char* name;
  Bytes rules;
  unsigned int expected;
};

TEST_F(EvaluatorTest, ReferencesEvaluateTheOtherRuleWithItsStoredValue) {
  const Bytes twelve = TreeWithValue(12, 9, Leaf(Num(4)));
  const ReferenceCase cases[] = {
      {"stored value of the referenced rule", Tree(1, Leaf(Ref(12))) + twelve, 9},
      {"the referring rule's own stored value wins", TreeWithValue(1, 5, Leaf(Ref(12))) + twelve,
       5},
      {"reference inside an expression",
       Tree(1, Node(Op(0, 261), Leaf(Num(1)), Leaf(Ref(12)))) + twelve, 10},
      {"stored value 0 keeps the root's number", U16(1) + U8(1) + U32(0) + Leaf(Num(8)), 8},
      {"reference to a later record", Tree(1, Leaf(Ref(2))) + Tree(2, Leaf(Num(3))), 3},
  };
  for (const ReferenceCase& c : cases) {
    LoadRules(c.rules);
    RuleResult record = HostRecord();
    ASSERT_TRUE(Evaluate(1, record)) << c.name;
    EXPECT_EQ(record.ulNumber, c.expected) << c.name;
  }
}

TEST_F(EvaluatorTest, ContextReachesEveryCallbackUnchanged) {
  LoadRules(Tree(1, Node(Op(0, 261), Leaf(Reserved(1, 0, 0)), Leaf(Ref(2)))) +
            Tree(2, Leaf(Reserved(2, 0, 0))));
  host.AnswerNumber(1, 1);
  host.AnswerNumber(2, 2);
  RuleResult record = HostRecord();
  ASSERT_TRUE(Evaluate(1, record));
  EXPECT_EQ(record.ulNumber, 3u);
  ASSERT_EQ(host.calls.size(), 2u);
  for (const ScriptedHost::Call& call : host.calls) {
    EXPECT_EQ(call.context, &host);
    EXPECT_EQ(call.kindOnEntry, eNoResult) << "the record is marked before the host is called";
  }
}

TEST_F(EvaluatorTest, HostThatFillsNothingIsReported) {
  LoadRules(Tree(1, Leaf(Reserved(9, 0, 0))));
  ReportCapture reports;
  RuleResult record = HostRecord();
  ASSERT_TRUE(Evaluate(1, record));
  EXPECT_EQ(record.eResultType, eNoResult);
  EXPECT_EQ(reports.Lines(),
            std::vector<std::string>{"result.eResultType != 125 @ Src/RuleTreeEvaluator.cpp"});
}

struct FailureCase {
  const char* name;
  Bytes rules;
  std::vector<unsigned> calls;  // host calls made before the failure
  EvaluationFailure failure;
};

// A chain of `depth` lazy ands under mode 0, each evaluating its right child
// twice: 2^depth evaluations of the deepest.
Bytes LazyChain(unsigned depth) {
  return depth == 0 ? Leaf(Num(1)) : Node(Op(0, 279), Leaf(Num(1)), LazyChain(depth - 1));
}

TEST_F(EvaluatorTest, EvaluationsThatCannotCompleteFail) {
  const Bytes reserved = Leaf(Reserved(1, 0, 0));
  const FailureCase cases[] = {
      {"no tree for the id", Tree(2, Leaf(Num(1))), {}, EvaluationFailure::kNoTree},
      {"reference to an id without a tree", Tree(1, Leaf(Ref(99))), {}, EvaluationFailure::kNoTree},
      {"mode 0 without a right child",
       Tree(1, LeftOnly(Op(0, 261), reserved)),
       {1},
       EvaluationFailure::kMissingChild},
      {"mode 1 without a left child",
       Tree(1, RightOnly(Op(1, 274), reserved)),
       {},
       EvaluationFailure::kMissingChild},
      {"mode 3 without children", Tree(1, Leaf(Op(3, 261))), {}, EvaluationFailure::kMissingChild},
      {"lazy and reaching a missing right child",
       Tree(1, LeftOnly(Op(1, 279), reserved)),
       {1},
       EvaluationFailure::kMissingChild},
      {"rule that refers to itself", Tree(1, Leaf(Ref(1))), {}, EvaluationFailure::kWorkBudget},
      {"rules that refer to each other",
       Tree(1, Node(Op(0, 261), Leaf(Num(1)), Leaf(Ref(2)))) + Tree(2, Leaf(Ref(1))),
       {},
       EvaluationFailure::kWorkBudget},
      {"40 lazy ands under mode 0", Tree(1, LazyChain(40)), {}, EvaluationFailure::kWorkBudget},
      {"64 rules each referring twice to the next",
       SharedReferenceChain(64),
       {},
       EvaluationFailure::kWorkBudget},
  };
  for (const FailureCase& c : cases) {
    LoadRules(c.rules);
    host = ScriptedHost();
    host.AnswerNumber(1, 2);  // reserved 1: a left value that does not decide a lazy and
    RuleResult record = HostRecord();
    RuleTreeEvaluator evaluator(&ScriptedHost::Callback);
    EXPECT_FALSE(evaluator.EvaluateTree(SBasicType<unsigned short>(1), &host, record)) << c.name;
    EXPECT_EQ(evaluator.GetFailure(), c.failure) << c.name;
    EXPECT_EQ(host.CalledIds(), c.calls) << c.name;
  }
}

// Each operator, reserved value, list and reference takes one step, a PCI
// match one more for each group it compares beyond the first; numbers take
// none. An evaluation of exactly its steps completes, one step less fails.
TEST_F(EvaluatorTest, WorkBudgetCountsStepsAndStopsOneBeyond) {
  const Bytes probe = Leaf(List({0x1B4, 0x42, 0x1C0, 0x7}));
  LoadRules(
      Tree(1, Node(Op(0, 261), LeftOnly(Op(1, 274), Leaf(Reserved(1, 0, 0))), Leaf(Ref(2)))) +
      Tree(2, Leaf(List({1, 2, 3, 4}))) + Tree(3, Binary(261, 1, 2)) +
      Tree(4, Node(Op(0, 271), probe, Leaf(List({1, 1, 1, 1, 2, 2, 2, 2, 0x1B4, 0x42, 0, 0})))) +
      Tree(5, Node(Op(0, 271), probe, Leaf(List({0x1B4, 0x42, 0x1C0, 0x7, 2, 2, 2, 2})))) +
      Tree(6, Node(Op(0, 271), probe, Leaf(List({1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3})))) +
      Tree(7, Node(Op(0, 271), probe, Leaf(List({1, 1, 1, 1, 0x1B4, 0x42, 0xFFFF, 7})))) +
      Tree(8, Node(Op(0, 271), probe,
                   Leaf(List({1, 1, 1,      1,    2,     2, 2,     2,    3,     3,
                              3, 3, 0xFFFF, 0x42, 0x1C0, 7, 0x1B4, 0x42, 0x1C0, 7})))) +
      Tree(9, Node(Op(0, 271), probe,
                   Leaf(List({1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 0x1B4})))) +
      Tree(10, Node(Op(0, 261), Leaf(Reserved(1, 0, 0)), Binary(263, 2, 3))));
  host.AnswerNumber(1, 0);
  const struct {
    unsigned rule;
    uint32_t steps;
    const char* what;
  } cases[] = {
      {1, 5, "add(not(reserved 1), ref 2) and rule 2, a list"},
      {3, 1, "one operator over two numbers"},
      {4, 5, "a match found in its third group: two lists, the match and two groups more"},
      {5, 3, "a match found in its first group"},
      {6, 5, "a match of three groups that finds nothing"},
      {7, 4, "a match found in its second group"},
      {8, 6, "a match found in its fourth group of five, not in the fifth that agrees too"},
      {9, 6, "a match of four groups and a partial one that finds nothing"},
      {10, 3, "reserved 1 plus a product of numbers: the product's step, then the sum's"},
  };
  for (const auto& c : cases) {
    for (uint32_t budget : {c.steps, c.steps - 1}) {
      if (budget == 0) continue;
      RuleTreeEvaluator::SetWorkBudgetForTesting(budget);
      RuleResult record = HostRecord();
      RuleTreeEvaluator evaluator(&ScriptedHost::Callback);
      EXPECT_EQ(evaluator.EvaluateTree(SBasicType<unsigned short>(c.rule), &host, record),
                budget == c.steps)
          << c.what << ", budget " << budget;
    }
  }
  RuleTreeEvaluator::SetWorkBudgetForTesting(0);
}

// Matches compare groups four at a time where they can: whichever group
// agrees first answers, and the steps count the groups up to it.
TEST_F(EvaluatorTest, PciIdentityMatchFindsTheFirstAgreeingGroupWhereverItLies) {
  const std::vector<unsigned short> identity = {0x1B4, 0x42, 0x1C0, 0x7};
  constexpr unsigned kGroups = 9;  // two runs of four, then one
  for (unsigned first = 0; first < kGroups; ++first) {
    for (bool nextAgreesToo : {false, true}) {
      std::vector<unsigned short> values;
      for (unsigned g = 0; g < kGroups; ++g) {
        const bool agrees = g == first || (nextAgreesToo && g == first + 1);
        // The groups that differ do so in one position only, each in turn.
        std::vector<unsigned short> group = identity;
        if (!agrees) group[g % 4] = 0x99;
        if (agrees && g % 2 == 1) group[g % 4] = 0xFFFF;
        values.insert(values.end(), group.begin(), group.end());
      }
      LoadRules(Tree(1, Node(Op(0, 271), Leaf(ListOf(identity)), Leaf(ListOf(values)))));
      const uint32_t steps = 3 + first;  // two lists, the match and the groups after the first
      for (uint32_t budget : {steps, steps - 1}) {
        RuleTreeEvaluator::SetWorkBudgetForTesting(budget);
        RuleResult record = HostRecord();
        RuleTreeEvaluator evaluator(&ScriptedHost::Callback);
        const bool completed = evaluator.EvaluateTree(SBasicType<unsigned short>(1), &host, record);
        EXPECT_EQ(completed, budget == steps) << "group " << first << ", budget " << budget;
        if (completed) {
          EXPECT_EQ(record.ulNumber, 1u) << "group " << first;
        }
      }
    }
  }
  RuleTreeEvaluator::SetWorkBudgetForTesting(0);
}

// The callback evaluates rules itself: the nested evaluations share the
// outermost one's budget, and nest at most kMaxNestedEvaluations deep.
struct ReenteringHost {
  unsigned depth = 0;
  unsigned deepest = 0;
  bool refused = false;  // a nested evaluation answered false
  static void Callback(unsigned short, unsigned char, void* context, RuleResult* result) {
    auto* self = static_cast<ReenteringHost*>(context);
    self->deepest = std::max(self->deepest, ++self->depth);
    RuleTreeEvaluator nested(&Callback);
    RuleResult inner = {};
    if (!nested.EvaluateTree(SBasicType<unsigned short>(1), context, inner)) self->refused = true;
    --self->depth;
    result->eResultType = eNumber;
    result->ulNumber = self->depth;
  }
};

TEST_F(EvaluatorTest, ReentrantEvaluationsShareTheBudgetAndNestBoundedly) {
  LoadRules(Tree(1, Leaf(Reserved(1, 0, 0))));
  ReenteringHost reentering;
  RuleTreeEvaluator evaluator(&ReenteringHost::Callback);
  RuleResult record = HostRecord();
  EXPECT_TRUE(evaluator.EvaluateTree(SBasicType<unsigned short>(1), &reentering, record));
  EXPECT_EQ(reentering.deepest, RuleTreeEvaluator::kMaxNestedEvaluations);
  EXPECT_TRUE(reentering.refused);

  // Each nested evaluation takes one step: with a budget of 3, the fourth
  // level finds it spent.
  RuleTreeEvaluator::SetWorkBudgetForTesting(3);
  reentering = ReenteringHost();
  RuleTreeEvaluator budgeted(&ReenteringHost::Callback);
  EXPECT_TRUE(budgeted.EvaluateTree(SBasicType<unsigned short>(1), &reentering, record));
  EXPECT_EQ(reentering.deepest, 3u);
  RuleTreeEvaluator::SetWorkBudgetForTesting(0);
}

// A callback that evaluates rule `nestedRule` once, from the outermost
// evaluation, and answers 1 whatever that gave.
struct NestingOnceHost {
  unsigned short nestedRule = 0;
  unsigned depth = 0;
  bool nestedCompleted = true;
  static void Callback(unsigned short, unsigned char, void* context, RuleResult* result) {
    auto* self = static_cast<NestingOnceHost*>(context);
    if (self->depth++ == 0) {
      RuleTreeEvaluator nested(&Callback);
      RuleResult inner = {};
      self->nestedCompleted =
          nested.EvaluateTree(SBasicType<unsigned short>(self->nestedRule), context, inner);
    }
    --self->depth;
    result->eResultType = eNumber;
    result->ulNumber = 1;
  }
};

// A nested evaluation that runs out of budget leaves it spent for the one
// that waits on it, however its steps are counted: ten adds folded into one
// number cost as ten operators do, and both end the outer evaluation at its
// next charge. One whose steps were all taken before it asked completes.
TEST_F(EvaluatorTest, ANestedEvaluationOutOfBudgetLeavesItSpentForTheOneWaiting) {
  Bytes folded = Leaf(Num(1));
  Bytes unfolded = Leaf(Reserved(2, 0, 0));
  for (int i = 0; i < 10; ++i) {
    folded = Node(Op(0, 261), folded, Leaf(Num(1)));
    unfolded = Node(Op(0, 261), unfolded, Leaf(Num(1)));
  }
  LoadRules(Tree(1, Node(Op(0, 261), Leaf(Reserved(1, 0, 0)), Leaf(Ref(4)))) + Tree(2, folded) +
            Tree(3, unfolded) + Tree(4, Leaf(Num(5))) +
            Tree(5, Node(Op(0, 261), Leaf(Reserved(1, 0, 0)), Leaf(Num(5)))));
  const struct {
    unsigned short outer;
    unsigned short nested;
    bool completes;
    const char* what;
  } cases[] = {
      {1, 2, false, "ten folded adds, then the outer reference's charge"},
      {1, 3, false, "ten adds, then the outer reference's charge"},
      {5, 2, true, "ten folded adds, the outer add's step taken before"},
  };
  // Seven steps: the outer reserved value and reference (or add) at its
  // entry, five left for the nested.
  RuleTreeEvaluator::SetWorkBudgetForTesting(7);
  for (const auto& c : cases) {
    NestingOnceHost nesting;
    nesting.nestedRule = c.nested;
    RuleTreeEvaluator evaluator(&NestingOnceHost::Callback);
    RuleResult record = HostRecord();
    EXPECT_EQ(evaluator.EvaluateTree(SBasicType<unsigned short>(c.outer), &nesting, record),
              c.completes)
        << c.what;
    EXPECT_FALSE(nesting.nestedCompleted) << c.what;
  }
  RuleTreeEvaluator::SetWorkBudgetForTesting(0);
}

// A callback that leaves without returning: it evaluates rule 1 again from
// inside until `leaveAt` evaluations are under way, then jumps back to where
// the test set `back`, skipping their frames and clean-ups as longjmp or a
// foreign compiler's unwinder does.
struct LeavingHost {
  std::jmp_buf back;
  unsigned depth = 0;
  unsigned leaveAt = 3;
  static void Callback(unsigned short, unsigned char, void* context, RuleResult* result) {
    auto* self = static_cast<LeavingHost*>(context);
    if (++self->depth == self->leaveAt) std::longjmp(self->back, 1);
    RuleTreeEvaluator nested(&Callback);
    RuleResult inner = {};
    nested.EvaluateTree(SBasicType<unsigned short>(1), self, inner);
    result->eResultType = eNumber;
    result->ulNumber = 1;
  }
};

// Runs `body` on a thread of its own that ends when it returns, as a
// library's thread does: the thread's end is also told to the evaluator as
// the loader tells a Windows library, since a program that links the module
// itself gets no such notification.
template <typename Body>
void OnAThreadOfItsOwn(Body body) {
  std::thread([&] {
    body();
    RuleTreeEvaluator::OnLibraryEntry(DLL_THREAD_DETACH);
  }).join();
}

// Evaluations that a callback left without returning leave nothing behind on
// the thread: neither their nesting nor their budget, and their stacks' heap
// is kept for the next evaluation at their depth, not lost.
TEST_F(EvaluatorTest, CallbacksThatLeaveWithoutReturningLeaveTheThreadSound) {
  // 100 operators down to the reserved value: the stack is on the heap when
  // the host is asked.
  Bytes deep = Leaf(Reserved(1, 0, 0));
  for (int i = 0; i < 100; ++i) deep = Node(Op(0, 261), Leaf(Num(1)), deep);
  // Rules 2 to 19 each add the next to itself: 3 * (2^17 - 1) steps, over
  // a third of the budget, so that two evaluations in a row need the budget
  // that each outermost evaluation starts with.
  Bytes chain;
  for (unsigned id = 2; id < 19; ++id) {
    chain += Tree(id, Node(Op(0, 261), Leaf(Ref(id + 1)), Leaf(Ref(id + 1))));
  }
  LoadRules(Tree(1, deep) + chain + Tree(19, Leaf(Num(1))));
  const size_t heldBefore = allocation::LiveBytes();
  OnAThreadOfItsOwn([&] {
    size_t heldAfterFirstExit = 0;
    for (int exit = 0; exit < 100; ++exit) {
      LeavingHost host;
      if (setjmp(host.back) == 0) {
        RuleTreeEvaluator evaluator(&LeavingHost::Callback);
        RuleResult record = HostRecord();
        evaluator.EvaluateTree(SBasicType<unsigned short>(1), &host, record);
        ADD_FAILURE() << "the callback returned at exit " << exit;
      }
      if (exit == 0) heldAfterFirstExit = allocation::LiveBytes();
    }
    EXPECT_EQ(allocation::LiveBytes(), heldAfterFirstExit)
        << "each exit's stacks took the heap that the one before left";
    RuleTreeEvaluator evaluator(nullptr);
    RuleResult record = HostRecord();
    for (int run = 0; run < 3; ++run) {
      EXPECT_TRUE(evaluator.EvaluateTree(SBasicType<unsigned short>(2), nullptr, record)) << run;
    }
    ReenteringHost reentering;
    RuleTreeEvaluator nesting(&ReenteringHost::Callback);
    EXPECT_TRUE(nesting.EvaluateTree(SBasicType<unsigned short>(1), &reentering, record));
    EXPECT_EQ(reentering.deepest, RuleTreeEvaluator::kMaxNestedEvaluations);
  });
  EXPECT_EQ(allocation::LiveBytes(), heldBefore) << "the thread's heap went when it ended";
}

// Answers 6 for every reserved value, and evaluates rule 2 from inside
// rule 1's evaluation when asked for reserved value 3.
void AnswerSix(unsigned short id, unsigned char, void* context, RuleResult* result) {
  if (id == 3) {
    RuleTreeEvaluator nested(&AnswerSix);
    RuleResult inner = {};
    nested.EvaluateTree(SBasicType<unsigned short>(2), context, inner);
  }
  result->eResultType = eNumber;
  result->ulNumber = 6;
}

// A right-deep sum of `levels` reserved values 2, each an operand record
// that waits for the sum below it.
Bytes TallSum(size_t levels) {
  Bytes sum;
  sum.reserve(levels * 10);
  for (size_t i = 0; i < levels; ++i) sum += Node(Op(0, 261), Leaf(Reserved(2, 0, 0)), "");
  return sum + Leaf(Reserved(2, 0, 0));
}

// Stacks that grew past their frame buffers are kept by the thread: once it
// is warm, deep evaluations allocate nothing, nested ones included, and what
// it kept goes when it ends.
TEST_F(EvaluatorTest, AWarmThreadEvaluatesDeepRulesWithoutAllocating) {
  const struct {
    const char* name;
    Bytes rules;
  } cases[] = {
      {"a chain of 100 references", ReferenceChain(1, 100)},
      {"300 pending operands", Tree(1, TallSum(300))},
      {"both, nested in a callback",
       Tree(1, Node(Op(0, 261), Leaf(Reserved(3, 0, 0)), Leaf(Ref(2)))) +
           Tree(2, Node(Op(0, 261), Leaf(Ref(3)), TallSum(300))) + ReferenceChain(3, 100)},
  };
  for (const auto& c : cases) {
    LoadRules(c.rules);
    const size_t heldBefore = allocation::LiveBytes();
    OnAThreadOfItsOwn([&] {
      RuleResult record = HostRecord();
      ASSERT_TRUE(Evaluate(1, record, &AnswerSix)) << c.name;
      allocation::FailNthOfAll(0);
      for (int run = 0; run < 1000; ++run) ASSERT_TRUE(Evaluate(1, record, &AnswerSix));
      const size_t allocations = allocation::Count();
      allocation::Disarm();
      EXPECT_EQ(allocations, 0u) << c.name;
    });
    EXPECT_EQ(allocation::LiveBytes(), heldBefore) << c.name << ": the thread's heap went";
  }
}

// What a nested evaluation's stacks left on the heap does not count against
// an evaluation under way: it goes before the thread's limit would stop one.
// Rule 2's sum needs over 7/16 of the limit; the callback evaluates it from
// inside rule 1, which then evaluates it itself.
TEST_F(EvaluatorTest, HeapKeptByDeeperEvaluationsGivesWayToTheThreadsLimit) {
  const size_t levels = RuleTreeEvaluator::kMaxStackBytes / 16 * 7 / sizeof(RuleResult);
  LoadRules(Tree(1, Node(Op(0, 261), Leaf(Reserved(3, 0, 0)), Leaf(Ref(2)))) +
            Tree(2, TallSum(levels)));
  RuleTreeEvaluator::SetWorkBudgetForTesting(0xFFFFFFFF);
  OnAThreadOfItsOwn([&] {
    RuleResult record = HostRecord();
    RuleTreeEvaluator evaluator(&AnswerSix);
    EXPECT_TRUE(evaluator.EvaluateTree(SBasicType<unsigned short>(1), nullptr, record))
        << static_cast<int>(evaluator.GetFailure());
    EXPECT_EQ(record.ulNumber, 6 * (levels + 2));
  });
  RuleTreeEvaluator::SetWorkBudgetForTesting(0);
}

// A tall tree reserves its records as its evaluation reaches them, not all
// at once: a lazy and whose left value decides it completes in two steps
// although its right child, reserved values each added to the sum of those
// after it, would hold more records than the thread's stacks may. Its
// right child alone is still stopped, by the budget or the cap.
TEST_F(EvaluatorTest, ATallTreeReservesItsRecordsAsTheEvaluationReachesThem) {
  const size_t levels = RuleTreeEvaluator::kMaxStackBytes / sizeof(RuleResult) + 1000;
  const Bytes sum = TallSum(levels);
  LoadRules(Tree(1, Node(Op(1, 279), Leaf(Reserved(1, 0, 0)), sum)) + Tree(2, sum));
  host.AnswerNumber(1, 0);
  host.AnswerNumber(2, 1);
  RuleResult record = HostRecord();
  RuleTreeEvaluator evaluator(&ScriptedHost::Callback);
  ASSERT_TRUE(evaluator.EvaluateTree(SBasicType<unsigned short>(1), &host, record))
      << static_cast<int>(evaluator.GetFailure());
  EXPECT_EQ(record.ulNumber, 0u);
  EXPECT_FALSE(evaluator.EvaluateTree(SBasicType<unsigned short>(2), &host, record));
}

TEST_F(EvaluatorTest, DeepTreesAndChainsOfReferencesEvaluate) {
  // Chains of `not` over 1: an even depth yields 1.
  LoadRules(Tree(1, Chain(100001)) + Tree(4, Node(Op(0, 261), Leaf(Num(1)), Leaf(Ref(5)))) +
            Tree(5, Chain(3000)));
  RuleResult record = HostRecord();
  ASSERT_TRUE(Evaluate(1, record));
  EXPECT_EQ(record.ulNumber, 1u);
  ASSERT_TRUE(Evaluate(4, record));
  EXPECT_EQ(record.ulNumber, 1u);
}

// A right-deep tree that keeps `pending` operand records waiting: each level
// is gt(reserved 2, 5) added to the level below, and reserved 2 answers 6.
Bytes PendingOperands(unsigned pending) {
  Bytes tree = LeftOnly(Op(1, 274), Leaf(Num(0)));  // 1, folded
  for (unsigned i = 0; i < pending; ++i) {
    tree = Node(Op(0, 261), Node(Op(0, 265), Leaf(Reserved(2, 0, 0)), Leaf(Num(5))), tree);
  }
  return tree;
}

// The operand stack and the frames held in the evaluation's own frame, and
// their move to the heap when an evaluation needs more: the last records
// that fit, the first that do not, and records that move while frames
// saved by references point into them.
TEST_F(EvaluatorTest, StacksGrowPastTheirFrameBuffersWithEverySavedFrameMoved) {
  const unsigned frameRecords = RuleTreeEvaluator::kFrameRecords;
  const unsigned frameReferences = RuleTreeEvaluator::kFrameReferences;
  // References that are not a tree's root each save a frame.
  auto referenceChain = [](unsigned frames) { return ReferenceChain(1, frames); };
  // Rule 1 adds reserved 2 to rule 2, which adds it to rule 3: the frames of
  // both point into the records when rule 3's height moves them. Rule 2
  // adds a lazy and that decides 0, so that it stays a reference.
  const Bytes zero = Node(Op(1, 279), Leaf(Num(0)), Leaf(Num(0)));
  const Bytes nested =
      Tree(1, Node(Op(0, 261), Leaf(Reserved(2, 0, 0)), Leaf(Ref(2)))) +
      Tree(2, Node(Op(0, 261), Leaf(Reserved(2, 0, 0)), Node(Op(0, 261), Leaf(Ref(3)), zero))) +
      Tree(3, PendingOperands(100));
  const struct {
    const char* name;
    Bytes rules;
    unsigned int expected;
  } cases[] = {
      {"pending operands that fit the frame's records", Tree(1, PendingOperands(frameRecords - 1)),
       frameRecords},
      {"pending operands that fill them", Tree(1, PendingOperands(frameRecords)), frameRecords + 1},
      {"one pending operand beyond them", Tree(1, PendingOperands(frameRecords + 1)),
       frameRecords + 2},
      {"300 pending operands", Tree(1, PendingOperands(300)), 301},
      {"frames that fit the frame's own", referenceChain(frameReferences - 1), frameReferences - 1},
      {"frames that fill them", referenceChain(frameReferences), frameReferences},
      {"one frame beyond them", referenceChain(frameReferences + 1), frameReferences + 1},
      {"records moved under the frames of nested references", nested, 6 + 6 + 101},
  };
  host.AnswerNumber(2, 6);
  for (const auto& c : cases) {
    LoadRules(c.rules);
    EXPECT_EQ(ListingOf(*RuleTreeSet::GetInstance(), 1).find("inline"), std::string::npos)
        << c.name << ": every reference takes its frame";
    RuleResult record = HostRecord();
    ASSERT_TRUE(Evaluate(1, record)) << c.name;
    EXPECT_EQ(record.ulNumber, c.expected) << c.name;
  }
}

// Under a mode above 3 no operand is evaluated, so the left value is 0: it
// decides and-lazy, not or-lazy, which evaluates its right child once.
TEST_F(EvaluatorTest, LazyOperatorsUnderAnUnknownModeDecideOnAZeroLeftValue) {
  const struct {
    const char* name;
    unsigned mode, opcode;
    std::vector<unsigned> calls;
    unsigned int expected;
  } cases[] = {
      {"and-lazy, mode 9", 9, 279, {}, 0},
      {"and-lazy, mode 255", 255, 279, {}, 0},
      {"or-lazy, mode 9", 9, 280, {5}, 23},
      {"or-lazy, mode 255", 255, 280, {5}, 23},
  };
  for (const auto& c : cases) {
    LoadRules(
        Tree(1, Node(Op(c.mode, c.opcode), Leaf(Reserved(4, 0, 0)), Leaf(Reserved(5, 0, 0)))));
    host = ScriptedHost();
    host.AnswerNumber(4, 1);
    host.AnswerNumber(5, 23);
    ReportCapture reports;
    RuleResult record = HostRecord();
    ASSERT_TRUE(Evaluate(1, record)) << c.name;
    EXPECT_EQ(host.CalledIds(), c.calls) << c.name;
    EXPECT_EQ(record.ulNumber, c.expected) << c.name;
    EXPECT_EQ(reports.Lines(), std::vector<std::string>{"false @ Src/RuleTreeEvaluator.cpp"})
        << c.name;
  }
}

TEST_F(EvaluatorTest, LazyOperatorThatDecidesNeedsNoRightChild) {
  LoadRules(Tree(1, LeftOnly(Op(1, 279), Leaf(Num(0)))) +
            Tree(2, LeftOnly(Op(1, 280), Leaf(Num(1)))));
  RuleResult record = HostRecord();
  ASSERT_TRUE(Evaluate(1, record));
  EXPECT_EQ(record.ulNumber, 0u);
  ASSERT_TRUE(Evaluate(2, record));
  EXPECT_EQ(record.ulNumber, 1u);
}

TEST_F(EvaluatorTest, ATreeAlreadyFoundEvaluatesWithItsStoredValue) {
  LoadRules(TreeWithValue(1, 9, Binary(262, 9, 5)));
  RuleTreeEvaluator evaluator(nullptr);
  RuleResult record = HostRecord();
  ASSERT_TRUE(evaluator.EvaluateTree(RuleTreeSet::GetInstance()->Find(1), nullptr, record));
  EXPECT_EQ(record.ulNumber, 9u);
  EXPECT_FALSE(evaluator.EvaluateTree(static_cast<const RuleTree*>(nullptr), nullptr, record));
  EXPECT_EQ(evaluator.GetFailure(), EvaluationFailure::kNoTree);
}

TEST_F(EvaluatorTest, ReservedValueWithoutCallbackIsReportedAndFails) {
  LoadRules(Tree(1, Node(Op(0, 261), Leaf(Num(1)), Leaf(Reserved(1, 0, 0)))) +
            Tree(2, Binary(261, 1, 2)));
  ReportCapture reports;
  RuleResult record = HostRecord();
  EXPECT_FALSE(Evaluate(1, record, nullptr));
  EXPECT_EQ(reports.Lines(),
            std::vector<std::string>{"0 != m_GetReservedValue @ Src/RuleTreeEvaluator.cpp"});
  ASSERT_TRUE(Evaluate(2, record, nullptr)) << "rules without reserved values need no callback";
  EXPECT_EQ(record.ulNumber, 3u);
}

}  // namespace
