// Tokens, trees and the rule tree set, read from bytes built in each case.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "AllocationHook.h"
#include "ReportCapture.h"
#include "RuleDataArena.h"
#include "RuleDataBuilder.h"
#include "RuleProgram.h"
#include "RuleTreeSet.h"
#include "TreeNode.h"

namespace {

using namespace fixture;

// Loads `bytes` into a set of its own, kept as loaded rules are.
RuleTreeSet* Load(const Bytes& bytes) {
  return LoadForever(bytes);
}

// --- Node records -------------------------------------------------------------

// Each kind of node decodes its fields, in file order, and leaves the next
// record's bytes alone, whether the record lies whole in the stream's buffer
// or runs to the file's end.
TEST(NodeRecordTest, EachKindDecodesItsFields) {
  const struct {
    Bytes token;
    Bytes readBack;  // the fields as the fixture writes them back
  } cases[] = {
      {Bytes("\x02\x2A\x00\x00\x00", 5), Num(42)},
      {Bytes("\x00\x03\x07\x01", 4), Op(3, 263)},
      {Bytes("\x01\x05\x00\x09\x02", 5), Reserved(5, 0, 2)},
      {Bytes("\x03\x00\x00", 3), List({})},
      {Bytes("\x03\x04\x00\x01\x00\x02\x00\x03\x00\xFF\xFF", 11), List({1, 2, 3, 0xFFFF})},
      {Bytes("\x04\x0C\x00", 3), Ref(12)},
  };
  for (const auto& c : cases) {
    const Bytes record = Bytes("\x01\x00", 2) + c.token;  // a left child, no right one
    for (const Bytes& after : {Bytes("\x55"), Bytes()}) {
      BytesStream stream(record + after);
      RecordDamage damage = RecordDamage::kNone;
      const TreeNode node(stream, &damage);
      EXPECT_EQ(damage, RecordDamage::kNone);
      EXPECT_TRUE(node.HasLeftChild());
      EXPECT_FALSE(node.HasRightChild());
      EXPECT_EQ(node.GetType(), static_cast<unsigned char>(c.token[0]));
      EXPECT_EQ(Serialize(node), c.readBack);
      EXPECT_EQ(stream.Consumed(), static_cast<long>(record.size())) << "left behind the record";
    }
  }
}

TEST(NodeRecordTest, AnEmptyListHoldsNoValues) {
  BytesStream stream(Leaf(List({})));
  RecordDamage damage = RecordDamage::kNone;
  const TreeNode node(stream, &damage);
  EXPECT_EQ(node.GetCount(), 0);
  EXPECT_EQ(node.GetValues(), nullptr);
}

// A type byte that names no kind is reported from the token factory's file,
// as hosts have always seen it, and only the flags and the type are read.
TEST(NodeRecordTest, AnUnknownTypeByteIsReportedAndEndsTheRecord) {
  for (unsigned type : {5u, 0x80u, 255u}) {
    ReportCapture reports;
    BytesStream stream(Bytes(2, '\0') + U8(type) + U32(0));
    RecordDamage damage = RecordDamage::kNone;
    const TreeNode node(stream, &damage);
    EXPECT_EQ(damage, RecordDamage::kUnknownToken);
    EXPECT_EQ(stream.Consumed(), 3) << "the flags and the type byte";
    EXPECT_EQ(reports.Lines(), std::vector<std::string>{"0 != pToken @ Src/RuleTokenFactory.cpp"});
  }
}

// --- Trees and the set --------------------------------------------------------

// The worked example: rule 1 adds 1 and 2; rule 7 stores 5 and refers to rule 1.
const Bytes kWorkedExample(
    "\x01\x00\x00\x01\x01\x00\x00\x05\x01\x00\x00\x02\x01\x00\x00\x00\x00\x00\x02\x02\x00\x00"
    "\x00\x07\x00\x01\x05\x00\x00\x00\x00\x00\x04\x01\x00",
    35);

TEST(RuleTreeSetTest, WorkedExampleLoadsAsTwoTrees) {
  ASSERT_EQ(kWorkedExample, Tree(1, Node(Op(0, 261), Leaf(Num(1)), Leaf(Num(2)))) +
                                TreeWithValue(7, 5, Leaf(Ref(1))));
  ReportCapture reports;
  RuleTreeSet* set = Load(kWorkedExample);
  EXPECT_TRUE(reports.Lines().empty());
  EXPECT_EQ(set->Size(), 2u);

  // Rule 1 adds two numbers: the load folds them into the number 3, which
  // takes the addition's one step; rule 7 evaluates rule 1 in its place, then
  // stores 5.
  RuleTree* one = set->Find(1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->GetId().GetValue(), 1);
  EXPECT_EQ(one->GetStoredValue().GetValue(), 0u);
  EXPECT_EQ(Listing(*one), "number 3 steps 1 >, return 0");

  RuleTree* seven = set->Find(7);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->GetStoredValue().GetValue(), 5u);
  // Rule 1 is small: its program is copied in place of the reference.
  EXPECT_EQ(Listing(*seven), "inline charge 1, number 3 steps 1 >, return 5");
}

TEST(RuleTreeSetTest, EachOperatorCompilesAsItsModeAndOpcodeSay) {
  const struct {
    const char* name;
    Bytes root;
    const char* listing;
  } cases[] = {
      {"both operands on the stack",
       Node(Op(0, 265), Leaf(Reserved(2, 0, 0)), Leaf(Reserved(3, 0, 1))),
       "reserved 2.0, reserved 3.1, gt >, return 0"},
      {"a number folded into its operator", Node(Op(3, 262), Leaf(Ref(2)), Leaf(Num(5))),
       "ref 2 unresolved charge 1, sub 5 >, return 0"},
      {"a reserved value against a number: one step",
       Node(Op(0, 265), Leaf(Reserved(2, 0, 0)), Leaf(Num(5))), "reserved-gt 2.0 5 >, return 0"},
      {"one of index 1 stays a step of its own",
       Node(Op(0, 265), Leaf(Reserved(2, 0, 1)), Leaf(Num(5))), "reserved 2.1, gt 5 >, return 0"},
      {"mode 1: the right child is dropped",
       Node(Op(1, 261), Leaf(Ref(2)), Leaf(Reserved(2, 0, 0))),
       "ref 2 unresolved charge 1, add 0 >, return 0"},
      {"operators over numbers fold into one number",
       Node(Op(0, 263), Node(Op(0, 261), Leaf(Num(2)), Leaf(Num(3))), Leaf(Num(4))),
       "number 20 steps 2 >, return 0"},
      {"a right-nested fold counts the steps of both sides",
       Node(Op(0, 261), Leaf(Num(4)), Node(Op(0, 261), Leaf(Num(2)), Leaf(Num(3)))),
       "number 9 steps 2 >, return 0"},
      {"a folded number goes into its operator with its steps",
       Node(Op(0, 261), Leaf(Ref(2)), Node(Op(0, 263), Leaf(Num(2)), Leaf(Num(3)))),
       "ref 2 unresolved charge 2, add 6 steps 1 >, return 0"},
      {"and then no reserved value goes with them",
       Node(Op(0, 261), Leaf(Reserved(2, 0, 0)), Node(Op(0, 263), Leaf(Num(2)), Leaf(Num(3)))),
       "reserved 2.0, add 6 steps 1 >, return 0"},
      {"a division by 0 stays, to be reported", Node(Op(0, 264), Leaf(Num(7)), Leaf(Num(0))),
       "number 7, div 0 >, return 0"},
      {"mode 9: a report and no child", Node(Op(9, 274), Leaf(Num(4)), Leaf(Num(5))),
       "report-mode, number 0, not 0 >, return 0"},
      {"a leaf's children are dropped", Node(Num(7), Leaf(Reserved(2, 0, 0)), Leaf(Num(1))),
       "number 7 >, return 0"},
      {"missing children fail where they stand", RightOnly(Op(0, 261), Leaf(Num(1))),
       "missing, add 1 >, return 0"},
      {"lazy under mode 1: the right child follows, evaluated when the left does not decide",
       Node(Op(1, 279), Leaf(Reserved(2, 0, 0)), Leaf(Num(3))),
       "reserved 2.0, and-lazy-then 2 >, number 3, lazy-finish >, return 0"},
      {"lazy under mode 0: the right child is a unit, evaluated first, then maybe again",
       Node(Op(0, 280), Leaf(Num(0)), LeftOnly(Op(1, 274), Leaf(Reserved(3, 0, 0)))),
       "number 0, lazy-first 2, reserved-not 3.0 0 >, unit-return charge 2, or-lazy 2 >, "
       "lazy-finish >, return 0"},
      {"a lazy operator without its right child", LeftOnly(Op(1, 280), Leaf(Num(2))),
       "number 2, or-lazy-then 2 >, missing, lazy-finish >, return 0"},
      {"unknown opcodes keep the number", Node(Op(0, 300), Leaf(Num(1)), Leaf(List({1, 2}))),
       "number 1, list 2, keep >, return 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(ListingOf(Tree(1, c.root), 1), c.listing) << c.name;
}

struct FileCase {
  const char* name;
  Bytes bytes;
  std::map<unsigned, Bytes> trees;  // id -> a record that compiles the same
};

TEST(RuleTreeSetTest, CompleteFilesLoadAsTheirRecordsSay) {
  const FileCase cases[] = {
      {"first record of the worked example",
       kWorkedExample.substr(0, 23),
       {{1, kWorkedExample.substr(0, 23)}}},
      {"value flag 0x05 is set",
       U16(3) + U8(5) + U32(9) + Leaf(Num(4)),
       {{3, TreeWithValue(3, 9, Leaf(Num(4)))}}},
      {"child flags 0x80 are set",
       Tree(3, U8(0x80) + U8(0x80) + Op(0, 261) + Leaf(Num(1)) + Leaf(Num(2))),
       {{3, Tree(3, Node(Op(0, 261), Leaf(Num(1)), Leaf(Num(2))))}}},
      {"right child alone",
       Tree(3, RightOnly(Op(0, 274), Leaf(Num(1)))),
       {{3, Tree(3, RightOnly(Op(0, 274), Leaf(Num(1))))}}},
      {"a leaf's token is read",
       Tree(3, Leaf(List({0x102, 0xFFFF}))),
       {{3, Tree(3, Leaf(List({0x102, 0xFFFF})))}}},
      {"empty list is three bytes",
       Tree(3, Node(Op(0, 271), Leaf(List({})), Leaf(Num(6)))),
       {{3, Tree(3, Node(Op(0, 271), Leaf(List({})), Leaf(Num(6))))}}},
      {"later record of an id wins",
       TreeWithValue(7, 1, Leaf(Num(0))) + TreeWithValue(7, 2, Leaf(Num(0))),
       {{7, TreeWithValue(7, 2, Leaf(Num(0)))}}},
      {"ids widen to their keys",
       Tree(0x0102, Leaf(Num(1))) + Tree(0xFFFF, Leaf(Num(2))),
       {{258, Tree(0x0102, Leaf(Num(1)))}, {65535, Tree(0xFFFF, Leaf(Num(2)))}}},
  };
  for (const FileCase& c : cases) {
    ReportCapture reports;
    RuleTreeSet* set = Load(c.bytes);
    EXPECT_TRUE(reports.Lines().empty()) << c.name;
    EXPECT_EQ(set->Size(), c.trees.size()) << c.name;
    for (const auto& [id, record] : c.trees) {
      EXPECT_EQ(ListingOf(*set, id), ListingOf(record, id)) << c.name;
    }
    EXPECT_EQ(set->Find(65536), nullptr) << c.name;
  }
}

TEST(RuleTreeSetTest, ValueFlagIsKeptAsRead) {
  RuleTreeSet* set = Load(U16(3) + U8(0x80) + U32(5) + Leaf(Num(4)) + Tree(4, Leaf(Num(4))));
  EXPECT_EQ(set->Find(3)->GetStoredValue().GetValue(), 5u);
  EXPECT_EQ(set->Find(3)->GetValueFlag(), 0x80);
  EXPECT_EQ(set->Find(4)->GetStoredValue().GetValue(), 0u);
  EXPECT_EQ(set->Find(4)->GetValueFlag(), 0);
}

struct DamageCase {
  const char* name;
  Bytes bytes;
  std::vector<unsigned> kept;  // ids of the complete records before the damage
  std::string report;          // the set's report starts with this
};

TEST(RuleTreeSetTest, DamagedRecordIsReportedAndEndsTheReading) {
  const Bytes good = Tree(1, Leaf(Num(1)));
  const DamageCase cases[] = {
      {"stray byte after the last record",
       good + "\x07",
       {1},
       "rule data record 2 ends inside its fields"},
      {"record ends inside a token",
       good + Tree(2, Leaf(Num(1))).substr(0, 7),
       {1},
       "rule data record 2 ends inside its fields"},
      {"record ends inside a list",
       good + Tree(2, Leaf(List({1, 2, 3, 4}))).substr(0, 10),
       {1},
       "rule data record 2 ends inside its fields"},
      {"unknown token type",
       good + Tree(2, Leaf(U8(5))) + Tree(3, Leaf(Num(1))),
       {1},
       "rule data record 2 holds a token type that names no token"},
      {"unknown type never replaces a good tree",
       good + Tree(1, Leaf(U8(9))),
       {1},
       "rule data record 2 holds a token type that names no token"},
      {"a deep tree that ends early",
       good + Tree(2, Chain(5000)).substr(0, 20000),
       {1},
       "rule data record 2 ends inside its fields"},
      {"empty file", "", {}, "rule data file holds no record"},
  };
  for (const DamageCase& c : cases) {
    ReportCapture reports;
    RuleTreeSet* set = Load(c.bytes);
    EXPECT_EQ(set->Size(), c.kept.size()) << c.name;
    for (unsigned id : c.kept) EXPECT_EQ(ListingOf(*set, id), ListingOf(good, id)) << c.name;
    EXPECT_TRUE(reports.Has(c.report, "Src/RuleTreeSet.cpp")) << c.name;
  }
}

// The file format sets no limit on depth: a deep record loads, and so do the
// records after it.
TEST(RuleTreeSetTest, DeepTreesLoadWithTheRecordsAfterThem) {
  ReportCapture reports;
  const unsigned depth = 300000;
  RuleTreeSet* set = Load(Tree(1, Chain(depth)) + Tree(2, Leaf(Num(2))));
  EXPECT_TRUE(reports.Lines().empty());
  ASSERT_EQ(set->Size(), 2u);
  // The innermost nots fold into one number that stands for as many steps
  // as a number can; each not above it stays an instruction; then the return.
  const size_t nots = depth - 1;
  EXPECT_EQ(set->Find(1)->GetProgramSize(), 1 + (nots - UINT16_MAX) + 1);
  EXPECT_EQ(ListingOf(*set, 2), "number 2 >, return 0");
}

// A corruption of a built program, made through the builder's hook, and what
// the check before the program runs must find.
struct CorruptionCase {
  const char* name;
  Bytes root;
  ProgramHook corrupt;
  ProgramFault fault;
};

// One corruption, at least, for each fault that the check can find: each is
// refused with its own message, and the record before it is kept.
TEST(RuleTreeSetTest, AProgramThatFailsItsCheckIsRefusedAndNeverRun) {
  // reserved, reserved, the operator into the destination, return
  const Bytes twoReserved = Node(Op(0, 265), Leaf(Reserved(2, 0, 0)), Leaf(Reserved(3, 0, 1)));
  // reserved, and-lazy-then, number, lazy-finish (the unit's charge), return
  const Bytes lazyThen = Node(Op(1, 279), Leaf(Reserved(2, 0, 0)), Leaf(Num(3)));
  // number, lazy-first, the unit's one operator, unit-return (its charge),
  // or-lazy, lazy-finish, return
  const Bytes lazyUnit =
      Node(Op(0, 280), Leaf(Num(0)), LeftOnly(Op(1, 274), Leaf(Reserved(3, 0, 0))));
  // number, lazy-first, a list of two slots, unit-return (its charge),
  // or-lazy, lazy-finish, return
  const Bytes lazyListUnit = Node(Op(0, 280), Leaf(Num(0)), Leaf(List({1, 2, 3, 4})));
  const Bytes reservedAgainstNumber = Node(
      Op(0, 261), Node(Op(0, 265), Leaf(Reserved(2, 0, 0)), Leaf(Num(5))), Leaf(Reserved(3, 0, 0)));
  // Reserved values added, each to the sum of those after it: one record
  // held for each level, past what an evaluation reserves at entry.
  Bytes tall;
  for (uint32_t i = 0; i < ProgramBuilder::kReserveChunk + 10; ++i) {
    tall += Node(Op(0, 261), Leaf(Reserved(2, 0, 0)), "");
  }
  tall += Leaf(Reserved(2, 0, 0));
  const CorruptionCase cases[] = {
      {"a reserve step that reserves nothing", tall,
       [](Instruction* code, size_t size, uint32_t*) {
         for (size_t i = 0; i < size; ++i) {
           if (code[i].step == Step::kReserve) code[i].word = 0;
         }
       },
       ProgramFault::kAboveReserved},
      {"a height one short", twoReserved, [](Instruction*, size_t, uint32_t* height) { --*height; },
       ProgramFault::kAboveDeclaredHeight},
      {"a reserved value asked above a height that does not count it", reservedAgainstNumber,
       [](Instruction*, size_t, uint32_t* height) { *height = 1; },
       ProgramFault::kAboveDeclaredHeight},
      {"an operand written into the destination instead", twoReserved,
       [](Instruction* code, size_t, uint32_t*) { code[0].toDestination = 1; },
       ProgramFault::kTooFewOperands},
      {"the root's flag says pushed, its step written", twoReserved,
       [](Instruction* code, size_t, uint32_t*) { code[2].toDestination = 0; },
       ProgramFault::kFlagAndStepDiffer},
      {"the root's step says pushed, its flag written", twoReserved,
       [](Instruction* code, size_t, uint32_t*) { code[2].step = Step::kGreater; },
       ProgramFault::kFlagAndStepDiffer},
      {"the root pushed instead of written", twoReserved,
       [](Instruction* code, size_t, uint32_t*) {
         code[2].toDestination = 0;
         code[2].step = Step::kGreater;
       },
       ProgramFault::kNoFinalReturn},
      {"a step that names nothing", twoReserved,
       [](Instruction* code, size_t, uint32_t*) { code[1].step = static_cast<Step>(200); },
       ProgramFault::kUnknownStep},
      {"a return that became a list of two slots", Leaf(Num(4)),
       [](Instruction* code, size_t, uint32_t*) { code[1].step = Step::kList; },
       ProgramFault::kPastTheEnd},
      {"a skip one short", lazyThen, [](Instruction* code, size_t, uint32_t*) { --code[1].word; },
       ProgramFault::kSkipWithoutFinish},
      {"a skip past the end", lazyThen,
       [](Instruction* code, size_t, uint32_t*) { code[1].word = 1000; },
       ProgramFault::kJumpOutside},
      {"a decision that lands at another height", lazyUnit,
       [](Instruction* code, size_t, uint32_t*) { code[4].toDestination ^= 1; },
       ProgramFault::kHeightsDiffer},
      {"a unit one longer", lazyUnit, [](Instruction* code, size_t, uint32_t*) { ++code[1].word; },
       ProgramFault::kDecisionAstray},
      {"a decision that goes back elsewhere", lazyUnit,
       [](Instruction* code, size_t, uint32_t*) { ++code[4].word; }, ProgramFault::kDecisionAstray},
      {"a unit of no length", lazyUnit,
       [](Instruction* code, size_t, uint32_t*) { code[1].word = 0; }, ProgramFault::kUnitOutside},
      {"a unit to the program's very end", lazyUnit,
       [](Instruction* code, size_t size, uint32_t*) {
         code[1].word = static_cast<uint32_t>(size - 2);
       },
       ProgramFault::kUnitOutside},
      {"a unit whose root pushes instead of writing", lazyUnit,
       [](Instruction* code, size_t, uint32_t* height) {
         code[2].step = static_cast<Step>(static_cast<int>(code[2].step) - 3);  // its pushing form
         code[2].toDestination = 0;
         ++*height;
       },
       ProgramFault::kUnitHeight},
      {"a decision without its finish", lazyUnit,
       [](Instruction* code, size_t, uint32_t*) { code[5].step = Step::kReportMode; },
       ProgramFault::kDecisionWithoutFinish},
      {"a unit that ends inside its list", lazyListUnit,
       [](Instruction* code, size_t, uint32_t*) {
         code[1].word = 2;  // the unit's end on the list's second slot
         code[4] = {Step::kLazyOr, 0, 0, 2};
       },
       ProgramFault::kJumpIntoInstruction},
      {"a list whose values are gone", Leaf(List({1, 2, 3, 4})),
       [](Instruction* code, size_t, uint32_t*) { SetAddressAfter<const uint16_t>(code, nullptr); },
       ProgramFault::kListWithoutValues},
      {"a program without its return", Leaf(Num(4)),
       [](Instruction* code, size_t, uint32_t*) { code[1].step = Step::kUnitReturn; },
       ProgramFault::kUnitEndAstray},
  };
  const Bytes before = Tree(1, Leaf(Num(1)));
  std::set<ProgramFault> tripped;
  for (const CorruptionCase& c : cases) {
    ReportCapture reports;
    const Bytes record = Tree(2, c.root);
    // The record before is loaded whole; the corrupted one only is refused.
    RuleTreeSet* set = nullptr;
    {
      const Bytes bytes = before + record;
      FILE* stream = StreamOf(bytes);
      static ProgramHook current;
      static int calls;
      current = c.corrupt;
      calls = 0;
      SetProgramHookForTesting([](Instruction* code, size_t size, uint32_t* height) {
        if (++calls == 2) current(code, size, height);
      });
      set = KeepForever(new RuleTreeSet(stream));
      SetProgramHookForTesting(nullptr);
      fclose(stream);
    }
    EXPECT_EQ(set->Find(2), nullptr) << c.name;
    EXPECT_EQ(ListingOf(*set, 1), "number 1 >, return 0") << c.name;
    EXPECT_TRUE(set->ReadFailed()) << c.name << ": the module's fault, not the file's";
    const std::string report = std::string(
                                   "rule data record 2 was refused: the program built from it "
                                   "failed its check (") +
                               ProgramFaultText(c.fault) + ")";
    EXPECT_TRUE(reports.Has(report, "Src/RuleTreeSet.cpp"))
        << c.name << "\n"
        << (reports.Lines().empty() ? "" : reports.Lines()[0]);
    tripped.insert(c.fault);
  }
  for (size_t i = 0; i < static_cast<size_t>(ProgramFault::kCount); ++i) {
    EXPECT_EQ(tripped.count(static_cast<ProgramFault>(i)), 1u)
        << "no corruption trips '" << ProgramFaultText(static_cast<ProgramFault>(i)) << "'";
  }
}

// Every prefix of a file of several records loads without a crash and keeps
// only trees that the complete file holds, byte for byte.
TEST(RuleTreeSetTest, EveryTruncatedPrefixKeepsOnlyCompleteRecords) {
  const Bytes records[] = {
      Tree(1, Node(Op(0, 261), Leaf(Num(1)), Leaf(Reserved(2, 0, 1)))),
      TreeWithValue(7, 5, Leaf(Ref(1))),
      Tree(9, Node(Op(0, 271), Leaf(Reserved(1, 0, 0)), Leaf(List({0x1B4, 0xFFFF, 1, 2})))),
  };
  const Bytes file = records[0] + records[1] + records[2];
  ReportCapture reports;
  for (size_t length = 0; length < file.size(); ++length) {
    RuleTreeSet* set = Load(file.substr(0, length));
    size_t complete = 0;
    for (size_t end = 0, i = 0; i < 3 && (end += records[i].size()) <= length; ++i) ++complete;
    ASSERT_EQ(set->Size(), complete) << "prefix of " << length << " bytes";
    const unsigned ids[] = {1, 7, 9};
    Bytes completeRecords;
    for (size_t i = 0; i < complete; ++i) completeRecords += records[i];
    for (size_t i = 0; i < complete; ++i) {
      EXPECT_EQ(ListingOf(*set, ids[i]), ListingOf(completeRecords, ids[i]));
    }
  }
}

// A right-nested chain of `depth` additions of 1, ending in 1.
Bytes RightChain(unsigned depth) {
  return depth <= 1 ? Leaf(Num(1)) : Node(Op(0, 261), Leaf(Num(1)), RightChain(depth - 1));
}

// Each non-throwing allocation of a load, failed in turn, is reported and
// keeps exactly the complete records before the one that could not be stored.
// The third record is deep enough that the reading's buffers grow at a left
// and at a right child.
TEST(RuleTreeSetTest, FailedAllocationsAreReportedAndKeepOnlyCompleteRecords) {
  const Bytes first = Tree(1, Node(Op(0, 271), Leaf(List({1, 2, 3, 4})), Leaf(Num(2))));
  const Bytes second = Tree(2, Leaf(Ref(1)));
  const Bytes third = Tree(3, Node(Op(0, 261), RightChain(80), Chain(80)));
  const Bytes file = first + second + third;

  allocation::FailNth(0);
  Load(file);
  const size_t allocations = allocation::Count();
  ASSERT_GT(allocations, 5u);

  // Every report of a failed allocation appears for some n; each failure
  // stores no half-read record.
  std::map<std::string, int> seen = {{"0 != pRuleTree", 0},
                                     {"0 != m_pRootNode", 0},
                                     {"0 != m_leftChild", 0},
                                     {"0 != m_rightChild", 0}};
  // A load that fails copies no program in place of a reference.
  const std::string kept[] = {"", ListingOf(first, 1), "ref 1 found charge 2 >, return 0"};
  for (size_t n = 1; n <= allocations; ++n) {
    ReportCapture reports;
    allocation::FailNth(n);
    RuleTreeSet* set = Load(file);
    allocation::FailNth(0);
    if (reports.Lines().empty()) {
      // The allocations after the reading copy small programs in place of
      // references: the load is whole without them, only slower.
      for (unsigned id = 1; id <= 3; ++id) {
        EXPECT_NE(set->Find(id), nullptr) << "allocation " << n << " lost record " << id;
      }
      continue;
    }
    for (auto& [text, count] : seen) count += reports.Has(text, ".cpp");
    EXPECT_TRUE(reports.Has("rule data record", "Src/RuleTreeSet.cpp")) << "allocation " << n;
    EXPECT_TRUE(reports.Lines().back().find("could not be stored (out of memory)") !=
                std::string::npos)
        << "allocation " << n;
    bool before = true;  // every record before the first missing one is whole
    for (unsigned id = 1; id <= 3; ++id) {
      if (set->Find(id) == nullptr) {
        before = false;
        continue;
      }
      EXPECT_TRUE(before) << "allocation " << n << " kept record " << id << " after a gap";
      EXPECT_EQ(ListingOf(*set, id), kept[id]) << "allocation " << n;
    }
    EXPECT_EQ(set->Find(3), nullptr) << "allocation " << n;
  }
  for (const auto& [text, count] : seen) EXPECT_GT(count, 0) << text;
}

// The arena bytes that a set read from `bytes` keeps.
// What a load of `bytes` keeps when it ends, and the most that it holds
// while it reads: the arena's blocks, and the heap's bytes as the test
// allocator counts them, above what was there before.
struct LoadMemory {
  size_t kept;
  size_t peak;
};
LoadMemory MemoryOf(const Bytes& bytes) {
  const RuleDataArena::Mark mark = RuleDataArena::CurrentMark();
  FILE* stream = StreamOf(bytes);
  const size_t arenaBefore = RuleDataArena::BytesReserved() + RuleDataArena::BytesGrowing();
  const size_t heapBefore = allocation::LiveBytes();
  RuleDataArena::ResetPeak();
  allocation::ResetPeak();
  LoadMemory memory{};
  {
    RuleTreeSet set(stream);
    memory.kept = RuleDataArena::BytesReserved() - mark.reserved;
    memory.peak = RuleDataArena::PeakBytes() - arenaBefore + allocation::PeakBytes() - heapBefore;
  }
  fclose(stream);
  RuleDataArena::ReleaseToMark(mark);
  return memory;
}

// A record that a later one of its id replaces gives its memory back: what a
// load keeps is what its last records need (within an eighth, and a block of
// the arena), however many came before; and while it reads, it holds no more
// than twice that, the megabyte of replaced trees that it lets pile up
// before it moves the live ones, and its buffers.
TEST(RuleTreeSetTest, ReplacedRecordsKeepNothing) {
  const Bytes list = Leaf(List({0x1B4, 0x42, 0x1C0, 0x7, 0x1B4, 0x43, 0xFFFF, 0xFFFF}));
  Bytes last;
  for (unsigned id = 0; id < 2000; ++id) last += Tree(id, Node(Op(0, 271), list, list));
  Bytes replaced;
  for (unsigned turn = 0; turn < 50; ++turn) {
    for (unsigned id = 0; id < 2000; ++id) replaced += Tree(id, Leaf(List({turn, id, 0, 0})));
  }
  const struct {
    const char* name;
    Bytes bytes;
    Bytes lastRecords;
  } cases[] = {
      {"2,000 ids, 50 records each", replaced + last, last},
      {"zero bytes: 200,000 records of rule 0", Bytes(1800000, '\0'), Bytes(9, '\0')},
  };
  // One arena block, with its header: where the reading starts in the
  // current block decides whether its last tree takes a new one.
  constexpr size_t kBlock = 64 * 1024 + RuleDataArena::ObjectBytes(sizeof(void*));
  ReportCapture quiet;
  for (const auto& c : cases) {
    const LoadMemory whole = MemoryOf(c.bytes);
    const LoadMemory needed = MemoryOf(c.lastRecords);
    EXPECT_LE(whole.kept, needed.kept * 6 / 5 + kBlock) << c.name;
    EXPECT_LE(whole.peak, 2 * needed.peak + (1 << 20) + 4 * kBlock) << c.name;
  }
}

// Memory running out while a load moves the trees it keeps fails the load,
// reported, and leaves every tree of the set whole.
TEST(RuleTreeSetTest, AFailedMoveOfTheKeptTreesLeavesThemWhole) {
  const Bytes kept = Tree(1, Node(Op(0, 271), Leaf(List({1, 2, 3, 4})), Leaf(List({5, 6, 7, 8}))));
  const Bytes file = Tree(1, Leaf(List({9, 9, 9, 9}))) + Tree(2, Leaf(Num(2))) + kept;
  allocation::FailNth(0);
  Load(file);
  const size_t allocations = allocation::Count();
  allocation::FailNth(0);
  bool moveFailed = false;
  for (size_t n = 1; n <= allocations; ++n) {
    ReportCapture reports;
    allocation::FailNth(n);
    RuleTreeSet* set = Load(file);
    allocation::FailNth(0);
    if (reports.Has("rule data could not be stored (out of memory)", "Src/RuleTreeSet.cpp")) {
      moveFailed = true;
      EXPECT_TRUE(set->ReadFailed()) << "allocation " << n;
      EXPECT_EQ(ListingOf(*set, 1), ListingOf(kept, 1)) << "allocation " << n;
      EXPECT_EQ(ListingOf(*set, 2), ListingOf(file, 2)) << "allocation " << n;
    }
  }
  EXPECT_TRUE(moveFailed) << "the last allocations are the move's";
}

TEST(RuleTreeSetTest, InstanceIsMadeOnceAndAnEarlyEmptySetStaysEmpty) {
  RuleTreeSet* saved = RuleTreeSet::ReplaceInstanceForTesting(nullptr);
  RuleTreeSet* empty = KeepForever(RuleTreeSet::GetInstance());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(RuleTreeSet::GetInstance(), empty);
  FILE* stream = StreamOf(kWorkedExample);
  EXPECT_EQ(RuleTreeSet::CreateInstance(stream), empty);
  EXPECT_EQ(ftell(stream), 0) << "an existing set reads nothing";
  EXPECT_EQ(empty->Size(), 0u);
  fclose(stream);

  RuleTreeSet::ReplaceInstanceForTesting(nullptr);
  FILE* first = StreamOf(kWorkedExample);
  FILE* second = StreamOf(Tree(9, Leaf(Num(9))));
  RuleTreeSet* loaded = KeepForever(RuleTreeSet::CreateInstance(first));
  EXPECT_EQ(loaded->Size(), 2u);
  EXPECT_EQ(RuleTreeSet::CreateInstance(second), loaded);
  EXPECT_EQ(ftell(second), 0);
  fclose(first);
  fclose(second);
  RuleTreeSet::ReplaceInstanceForTesting(saved);
}

}  // namespace
