// ruletool's text form, binary form and checks.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "RandomRules.h"
#include "RuleDataBuilder.h"
#include "TempDir.h"
#include "check/Check.h"
#include "language/RuleLanguage.h"
#include "model/FileIo.h"
#include "model/RuleBinary.h"
#include "model/RuleText.h"
#include "model/TextHelpers.h"
#include "semantics/RuleAnalysis.h"

namespace {

using namespace rulekit;
using fixture::Bytes;

// dump then asm: the text of the bytes, parsed back, gives the same bytes.
std::string RoundTrip(const std::string& bytes) {
  const Decoded decoded = Decode(bytes);
  // EXPECT is used instead of ASSERT because gtest's ASSERT macros return from the function
  // without a value, which only a void function allows. After a failure here the helper still runs
  // on and returns whatever it could encode, and the caller's comparison with the input follows.
  EXPECT_FALSE(decoded.damaged) << decoded.damage.what;
  const std::string text = WriteRuleText(decoded.rules, nullptr);
  std::vector<Rule> parsed;
  TextError error;
  EXPECT_TRUE(ParseRuleText(text, &parsed, &error))
      << error.line << ":" << error.column << ": " << error.message << "\n"
      << text;
  return Encode(parsed);
}

TEST(RuletoolTest, RandomWellFormedFilesSurviveDumpAndAsmByteForByte) {
  // The fixed seed gives the same generator sequence on each run, so the round number printed on a
  // failure is enough to get back to the same records.
  std::mt19937 random(20261222);
  for (int round = 0; round < 200; ++round) {
    const std::string bytes = Encode(fixture::RandomRecords(random));
    ASSERT_EQ(RoundTrip(bytes), bytes) << "round " << round;
  }
}

TEST(RuletoolTest, FixturesAndTheSampleSurviveDumpAndAsm) {
  using namespace fixture;
  // The third entry is spelled out field by field rather than through Tree. The last one sits
  // exactly at the nesting limit: Chain(kMaxNesting) must still survive, while one level more is
  // expected to be reported as too deep by the check test below.
  const Bytes fixtures[] = {
      Tree(1, fixture::Node(Op(0, 261), Leaf(Num(1)), Leaf(Num(2)))) +
          TreeWithValue(7, 5, Leaf(Ref(1))),
      Tree(3, RightOnly(Op(0, 274), Leaf(Num(1)))),
      U16(3) + U8(0x80) + U32(0) + U8(0x80) + U8(0x05) + Op(200, 100) + Leaf(List({})) +
          Leaf(Reserved(9, 0xEE, 3)),
      Tree(4, fixture::Node(Num(7), Leaf(Num(1)), Leaf(Num(2)))),
      Tree(5, Chain(kMaxNesting)),
  };
  for (const Bytes& bytes : fixtures) EXPECT_EQ(RoundTrip(bytes), bytes);
  std::string sample;
  // A sample that can't be read has to end the test here, since comparing a string that was never
  // filled would say nothing about the sample.
  ASSERT_TRUE(ReadWholeFile(SAMPLE_DATA, &sample));
  EXPECT_EQ(RoundTrip(sample), sample);
}

struct ErrorCase {
  const char* text;
  int line;
  int column;
  const char* message;  // the start of the message
};

TEST(RuletoolTest, AsmNamesTheLineAndColumnOfTheFirstError) {
  // The column depends on what is wrong. A bad value is reported where the value starts: in "  add
  // lflag=0" the 0 is at column 13. An unknown attribute is reported where its name starts: 'mode'
  // is at column 12 of "  number 1 mode=2". An attribute that doesn't suit its node is reported at
  // the node, as with 'rflag=' at column 3. A rule without a root is reported at the rule line
  // itself.
  const ErrorCase cases[] = {
      {"  number 1\n", 1, 3, "expected 'rule' before the first node"},
      {"rule 70000\n  number 1\n", 1, 6, "expected a rule id from 0 to 65535"},
      {"rule 1\n  numbr 1\n", 2, 3, "expected a node"},
      {"rule 1\n  number 0x1g\n", 2, 10, "expected a number"},
      {"rule 1\n  list 1, 2, 70000\n", 2, 14, "expected a list value"},
      {"rule 1\nnumber 1\n", 2, 1, "indent a node under its rule"},
      {"rule 1\n  number 1\n  number 2\n", 3, 3, "a rule has one root node"},
      {"rule 1\n  add\n    number 1\n    number 2\n    number 3\n", 5, 5,
       "a node has at most two children"},
      {"rule 1\n  add\n      number 1\n    number 2\n", 4, 5,
       "children of one node are indented alike"},
      {"rule 1\n  not\n    -\n", 3, 1, "'-' must be followed by the right child"},
      {"rule 1\n  add lflag=0\n    number 1\n", 2, 13, "expected a flag byte"},
      {"rule 1\n  number 1 mode=2\n", 2, 12, "'mode' is not an attribute"},
      {"rule 1\n  add rflag=2\n    number 1\n", 2, 3, "'rflag=' is for a child"},
      {"rule 1\n", 1, 1, "expected a root node under the rule"},
      {"rule 1 vflag=3\n  number 1\n", 1, 1, "'vflag=' goes with 'value'"},
      {"rule 1\n\tnumber 1\n", 2, 1, "indent with spaces"},
      {"rule 1\n  add\n    number 1\n      number 2\n", 4, 7, "a leaf has no children that are"},
      {"rule 1\n  ref 2\n    -\n    number 2\n", 3, 5, "a leaf has no children that are"},
      {"rule 1\n  number 1 children=unused\n", 2, 3, "'children=unused' is for a leaf"},
      {"rule 1\n  list 1 children=all\n    number 2\n", 2, 19, "expected 'children=unused'"},
  };
  for (const ErrorCase& c : cases) {
    std::vector<Rule> rules;
    TextError error;
    // A text that parses by mistake leaves no error to compare, so the test stops there.
    ASSERT_FALSE(ParseRuleText(c.text, &rules, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.column, c.column) << c.text;
    // rfind with position 0 can match only at the very start, so this tests for a prefix. The
    // table can then leave out the rest of a long message.
    EXPECT_EQ(error.message.rfind(c.message, 0), 0u) << c.text << " gave: " << error.message;
  }
}

TEST(RuletoolTest, AsmRejectsNestingBeyondWhatRuletoolFollows) {
  std::string text = "rule 1\n";
  for (unsigned depth = 1; depth <= kMaxNesting + 1; ++depth) {
    text += std::string(depth, ' ') + "not\n";
  }
  std::vector<Rule> rules;
  TextError error;
  ASSERT_FALSE(ParseRuleText(text, &rules, &error));
  EXPECT_EQ(error.line, static_cast<int>(kMaxNesting) + 2);
}

// Keeps the order and any repeats of the findings, so comparing the result with a list also pins
// how many findings there are and in which order they come.
std::vector<std::string> KindsOf(const std::vector<Finding>& findings) {
  std::vector<std::string> kinds;
  for (const Finding& finding : findings) kinds.push_back(finding.kind);
  return kinds;
}

struct CheckCase {
  const char* name;
  Bytes data;
  const char* map;  // null: no map
  // The complete list expected, in order. An empty list means that the check must find nothing.
  std::vector<std::string> kinds;
};

TEST(RuletoolTest, CheckFindsEachProblemInAFixtureOfItsOwn) {
  using namespace fixture;
  const Bytes one = Tree(1, Leaf(Num(1)));
  // Some rows depend on how findings combine. A reference cycle has no bounded cost, so it is
  // reported as over budget as well. In the unreached-tree row rule 3 has a name and refers to
  // rule 1, so both are reached and only rule 2 is reported. The PCI row holds five values, which
  // make one whole group of four and one left over.
  const CheckCase cases[] = {
      {"clean", one, "1=Alpha\n", {}},
      {"empty file", "", nullptr, {"no-record"}},
      {"damaged record", one + "\x07", nullptr, {"damaged-record"}},
      {"unknown token type", one + Tree(2, Leaf(U8(9))), nullptr, {"damaged-record"}},
      {"a tree deeper than the module ever limited", Tree(2, Chain(5000)), "2=Deep\n", {}},
      {"a tree deeper than ruletool follows",
       Tree(2, Chain(kMaxNesting + 1)),
       nullptr,
       {"too-deep-for-ruletool"}},
      {"duplicate id", one + Tree(1, Leaf(Num(2))), nullptr, {"duplicate-id"}},
      {"missing right child",
       Tree(1, LeftOnly(Op(0, 261), Leaf(Num(1)))),
       nullptr,
       {"missing-child"}},
      {"lazy without a right child",
       Tree(1, LeftOnly(Op(1, 279), Leaf(Num(1)))),
       nullptr,
       {"missing-child"}},
      {"unknown mode",
       Tree(1, fixture::Node(Op(9, 261), Leaf(Num(1)), Leaf(Num(2)))),
       nullptr,
       {"unknown-mode"}},
      {"opcode that writes nothing",
       Tree(1, fixture::Node(Op(0, 277), Leaf(Num(1)), Leaf(Num(2)))),
       nullptr,
       {"opcode-writes-nothing"}},
      {"reference without a tree", Tree(1, Leaf(Ref(5))), nullptr, {"missing-reference"}},
      {"reference cycle",
       Tree(1, Leaf(Ref(2))) + Tree(2, Leaf(Ref(1))),
       "1=Loop\n",
       {"reference-cycle", "over-budget"}},
      {"work beyond the budget", fixture::SharedReferenceChain(64), "1=Top\n", {"over-budget"}},
      {"partial PCI group", Tree(1, Leaf(List({1, 2, 3, 4, 5}))), nullptr, {"partial-pci-group"}},
      {"stored value hides a list",
       TreeWithValue(1, 6, Leaf(Ref(2))) + Tree(2, Leaf(List({}))),
       "1=A\n",
       {"stored-value-hides-list"}},
      {"name without a tree", one, "1=Alpha\n9=Beta\n", {"name-without-tree"}},
      {"tree no name reaches",
       one + Tree(2, Leaf(Num(2))) + Tree(3, Leaf(Ref(1))),
       "3=Gamma\n",
       {"unreached-tree"}},
      {"repeated name", one, "1=Alpha\n1=Alpha\n", {"repeated-name"}},
      {"line without an entry", one, "1=Alpha\nnot an entry\n", {"no-entry"}},
      {"name over 255 bytes", one, "1=Alpha\n", {}},
  };
  for (const CheckCase& c : cases) {
    // The map is declared outside the condition because its address is passed to the check below.
    // A row without map text passes a null pointer, not an empty map.
    RuleMap map;
    if (c.map != nullptr) map = ParseRuleMap(c.map);
    EXPECT_EQ(KindsOf(CheckRuleData(c.data, c.map != nullptr ? &map : nullptr)), c.kinds) << c.name;
  }
  // The name is 256 bytes long, one more than the 255 allowed. The second line names rule 1 again
  // at an ordinary length, and the overlong name must still be the one finding.
  const RuleMap overlong = ParseRuleMap("1=" + std::string(256, 'x') + "\n1=Alpha\n");
  EXPECT_EQ(KindsOf(CheckRuleData(one, &overlong)), std::vector<std::string>{"overlong-name"});
}

// A chain of `depth` lazy ands under mode 0 over numbers: each evaluates its
// right child twice.
fixture::Bytes LazyAndChain(unsigned depth) {
  using namespace fixture;
  // The chain is built from the innermost node outwards, each step wrapping the previous bytes
  // once, so its size grows linearly with depth. Its cost doubles: a number costs 0 steps and each
  // level costs 1 plus twice the level below, which gives 0, 1, 3, 7 and so on, or 2^depth - 1.
  Bytes chain = Leaf(Num(1));
  for (unsigned i = 0; i < depth; ++i) chain = fixture::Node(Op(0, 279), Leaf(Num(1)), chain);
  return chain;
}

struct StepsCase {
  const char* name;
  Bytes data;
  uint64_t steps;  // of rule 1
};

// The worst case counts what the module's budget counts: operators, reserved
// values, lists and references, each right child of a lazy operator once
// more, references through the rules they reach.
TEST(RuletoolTest, WorstCaseStepsCountWhatTheBudgetCounts) {
  using namespace fixture;
  // A reserved value costs one step each time it is evaluated, while a number costs none. Using it
  // as a child therefore makes visible in the total which children are evaluated and how often.
  const Bytes reserved = Leaf(Reserved(1, 0, 0));
  // Lazy under mode 0 gives 1 for the operator, 1 for the left child and 2 for the right, so 4.
  // Two references to a rule costing 1 give 1 + 2 * (1 + 1) = 5. In the chain of 40, each of the
  // first 39 rules costs 3 plus twice the next, so 3 * (2^39 - 1). With 64 rules that formula
  // gives 3 * (2^63 - 1), which no longer fits in 64 bits, hence kUnbounded. The twelve-value list
  // holds three groups, so its match costs 3 + 2 = 5.
  const StepsCase cases[] = {
      {"a number", Tree(1, Leaf(Num(1))), 0},
      {"an operator over numbers", Tree(1, fixture::Node(Op(0, 261), Leaf(Num(1)), Leaf(Num(2)))),
       1},
      {"a list and a reserved value", Tree(1, fixture::Node(Op(0, 271), reserved, Leaf(List({})))),
       3},
      {"mode 1 leaves the right child", Tree(1, fixture::Node(Op(1, 261), reserved, reserved)), 2},
      {"lazy under mode 1: the right child once",
       Tree(1, fixture::Node(Op(1, 279), reserved, reserved)), 3},
      {"lazy under mode 0: the right child twice",
       Tree(1, fixture::Node(Op(0, 280), reserved, reserved)), 4},
      {"unknown mode: or-lazy still evaluates its right child",
       Tree(1, fixture::Node(Op(9, 280), reserved, reserved)), 2},
      {"references count with their rule",
       Tree(1, fixture::Node(Op(0, 261), Leaf(Ref(2)), Leaf(Ref(2)))) + Tree(2, reserved), 5},
      {"a reference without a tree", Tree(1, Leaf(Ref(9))), 1},
      {"40 rules each referring twice to the next", fixture::SharedReferenceChain(40),
       3 * ((uint64_t{1} << 39) - 1)},
      {"64 of them: more than a count holds", fixture::SharedReferenceChain(64), kUnbounded},
      {"a cycle", Tree(1, Leaf(Ref(1))), kUnbounded},
      {"a match: one step more for each group beyond the first",
       Tree(1,
            fixture::Node(Op(0, 271), reserved, Leaf(List({1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3})))),
       5},
      {"a match against a host's list: as many groups as a list holds",
       Tree(1, fixture::Node(Op(0, 271), reserved, reserved)), 3 + 16382},
      {"40 lazy ands under mode 0, counted in one pass", Tree(1, LazyAndChain(40)),
       (uint64_t{1} << 40) - 1},
  };
  for (const StepsCase& c : cases) {
    const Decoded decoded = Decode(c.data);
    // at() throws when rule 1 has no count. A lookup that supplied a default of 0 would let the
    // first row pass without any count having been made.
    EXPECT_EQ(WorstCaseSteps(EffectiveRules(decoded.rules)).at(1), c.steps) << c.name;
  }
}

// A map line's text that the module skips is named with what the module reads.
TEST(RuletoolTest, MapProblemsSayWhatTheModuleReadsAndSkips) {
  const RuleMap map = ParseRuleMap("100=Budget Over\nnot an entry\n");
  // The first line yields both an entry and a problem, the second only a problem. That makes one
  // entry but two problems, and a reported line doesn't mean that its entry was dropped.
  ASSERT_EQ(map.entries.size(), 1u);
  EXPECT_EQ(map.entries[0].name, "Budget");
  ASSERT_EQ(map.problems.size(), 2u);
  EXPECT_EQ(map.problems[0].line, 1);
  EXPECT_EQ(map.problems[0].what,
            "holds the entry 100=Budget, which the module reads, and then 'Over', which it skips: "
            "a name ends at the first space");
  EXPECT_EQ(map.problems[1].what,
            "holds no entry: no rule id can be read here, and the module skips 'not an entry'");
}

// A 0x1A byte ends the map on Windows, where the module reads it in text
// mode: check says so, once, at the line that holds it, wherever it stands.
TEST(RuletoolTest, AnEndOfFileByteInTheMapIsNamed) {
  // The byte stands alone on a line, inside a name, and before the first entry. In the last text
  // the literal has to be split: a hex escape takes in every hex digit that follows, so an unsplit
  // literal would read \x1A1 as a single value.
  const struct {
    const char* text;
    int line;
  } cases[] = {
      {"1=Alpha\n\x1A\n2=Beta\n", 2},
      {"1=Alpha\n2=Be\x1A"
       "ta\n",
       2},
      {"\x1A"
       "1=Alpha\n",
       1},
  };
  for (const auto& c : cases) {
    const RuleMap map = ParseRuleMap(c.text);
    // Exactly one problem is allowed, so the line that holds the byte must not be reported a
    // second time for some other reason, such as having no entry.
    ASSERT_EQ(map.problems.size(), 1u) << c.text;
    EXPECT_EQ(map.problems[0].line, c.line) << c.text;
    // Compares the characters. EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(map.problems[0].kind, "end-of-file-byte") << c.text;
    EXPECT_NE(map.problems[0].what.find("on Windows"), std::string::npos) << c.text;
  }
}

TEST(RuletoolTest, DamageOffsetsAreDecimalWithHexBeside) {
  using namespace fixture;
  // The intact record takes 10 bytes, so the stray byte after it begins record 2, counted from 1,
  // at offset 10, which is 0xa.
  const std::vector<Finding> findings = CheckRuleData(Tree(1, Leaf(Num(1))) + "\x07", nullptr);
  ASSERT_EQ(KindsOf(findings), std::vector<std::string>{"damaged-record"});
  EXPECT_NE(findings[0].message.find("record 2 at offset 10 (0xa)"), std::string::npos)
      << findings[0].message;
}

// A damaged record is shown commented out as far as it was read, an unknown
// token type as what it is.
TEST(RuletoolTest, AnUnknownTokenTypeIsShownAsItIs) {
  using namespace fixture;
  const Decoded decoded = Decode(Tree(1, Leaf(Num(1))) + Tree(2, Leaf(U8(9) + U32(0))));
  ASSERT_TRUE(decoded.damaged);
  // The four zero bytes that follow the unknown type don't appear in the expected text, which ends
  // with the type.
  EXPECT_EQ(WritePartialRule(decoded.partial), "# rule 2\n#   token type 9 (names no token)\n");
}

TEST(RuletoolTest, AFileThatCannotBeReadSaysWhy) {
  std::string bytes;
  std::string why;
  EXPECT_FALSE(ReadWholeFile("no such file.dat", &bytes, &why));
  // The expected text comes from strerror because its wording differs between platforms.
  EXPECT_EQ(why, std::strerror(ENOENT));
}

TEST(RuletoolTest, CheckFindsNothingInTheSample) {
  std::string data;
  std::string mapText;
  ASSERT_TRUE(ReadWholeFile(SAMPLE_DATA, &data));
  ASSERT_TRUE(ReadWholeFile(SAMPLE_MAP, &mapText));
  const RuleMap map = ParseRuleMap(mapText);
  // The map is passed too, so the checks on names and on trees that no name reaches run over the
  // sample as well.
  EXPECT_TRUE(CheckRuleData(data, &map).empty());
}

TEST(RuletoolTest, FindingsAsJsonEscapeTheirText) {
  // The offset of -1 stands for a finding without a place in the data and must come out as null,
  // not as a number. The message holds quotes and a line break so that both kinds of escape are
  // exercised.
  const std::vector<Finding> findings = {{"repeated-name", -1, 3, "say \"hi\"\n"}};
  EXPECT_EQ(FindingsJson(findings),
            "{\"clean\": false, \"findings\": [\n  {\"kind\": \"repeated-name\", \"offset\": "
            "null, \"line\": 3, \"message\": \"say \\\"hi\\\"\\u000a\"}\n]}\n");
  EXPECT_EQ(FindingsJson({}), "{\"clean\": true, \"findings\": []}\n");
}

// Reports are valid UTF-8 whatever bytes a name or a path holds: each byte
// that starts no well-formed sequence is U+FFFD; well-formed ones stay.
TEST(RuletoolTest, ReportTextIsValidUtf8) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  // Replacement goes byte by byte, not once per broken sequence: the cut "\xE2\x82" gives two
  // marks and the surrogate gives three. The upper bound is tested from both sides, as F4 8F BF BF
  // is U+10FFFF and stays, while F4 90 80 80 is one past it and is replaced.
  const struct {
    std::string text;
    std::string valid;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
      {"a\xFF"
       "b",
       "a" + kReplacement + "b"},
      {"\x80", kReplacement},                                        // a stray continuation
      {"\xC0\xAF", kReplacement + kReplacement},                     // overlong '/'
      {"\xE0\x80\xAF", kReplacement + kReplacement + kReplacement},  // overlong '/'
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // a surrogate
      {"\xF4\x90\x80\x80",
       kReplacement + kReplacement + kReplacement + kReplacement},  // past U+10FFFF
      {"cut \xE2\x82", "cut " + kReplacement + kReplacement},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidUtf8(c.text), c.valid) << JsonString(c.text);
  }
  // JsonString has to do both jobs: replace the byte that isn't valid UTF-8 and escape the quote.
  EXPECT_EQ(JsonString("\xFF\""), "\"" + kReplacement + "\\\"\"");
}

TEST(RuletoolTest, DamagedRecordIsShownUpToTheDamage) {
  using namespace fixture;
  // The second tree's operator gets an empty string as its right child, so the data ends just
  // where that child should start.
  const Decoded decoded =
      Decode(Tree(1, Leaf(Num(1))) + Tree(2, fixture::Node(Op(0, 261), Leaf(Num(1)), "")));
  ASSERT_TRUE(decoded.damaged);
  // Only the intact record is among the rules. The broken one is kept apart in `partial`, with its
  // own offset, and in its text the child that has no bytes shows as 'number 0'.
  EXPECT_EQ(decoded.rules.size(), 1u);
  EXPECT_EQ(decoded.damage.what, "ends inside its fields");
  EXPECT_EQ(decoded.partial.offset, 10u);
  EXPECT_EQ(WritePartialRule(decoded.partial),
            "# rule 2\n#   add\n#     number 1\n#     number 0\n");
}

// What ruletool reads costs time and memory in proportion to the file:
// each command finishes on files that once took exponential or quadratic time.
TEST(RuletoolTest, AnalysesAreLinearInTheFile) {
  using namespace fixture;
  // By evaluation this tree takes 2^40 - 1 steps, about a million million, so a walk that visits
  // the right child twice at each level would never finish in practice. No clock is read here: a
  // slow analysis shows itself by the test hanging.
  const Bytes chain = Tree(1, LazyAndChain(40));
  EXPECT_EQ(KindsOf(CheckRuleData(chain, nullptr)), std::vector<std::string>{"over-budget"});
  EXPECT_FALSE(DecompileRules(Decode(chain).rules, RuleMap()).empty());

  const Bytes zeros(9 * 200000, '\0');  // 200,000 records of rule 0, each replacing the last
  const Decoded decoded = Decode(zeros);
  ASSERT_EQ(decoded.rules.size(), 200000u);
  const std::string source = DecompileRules(decoded.rules, RuleMap());
  CompiledRules compiled;
  std::vector<Diagnostic> errors;
  ASSERT_TRUE(CompileRules(source, {}, &compiled, &errors));
  EXPECT_EQ(Encode(compiled.records), zeros);
  EXPECT_GE(compiled.diagnostics.size(), 200000u) << "each replaced record, at its own line";
  // Compares the line at the far end of the source, where any slip in counting lines over the
  // earlier records would show.
  EXPECT_EQ(compiled.diagnostics.back().line, compiled.records.back().line);
}

// The text form of a deep tree grows with its nodes, not with the square of
// its depth, and still reads back to the same bytes.
TEST(RuletoolTest, DeepTreesTakeLinearText) {
  using namespace fixture;
  Bytes root = Leaf(Num(1));
  // Each round puts the tree so far under a new operator as its right child, so depth grows by one
  // per round while each level adds just two nodes. The depth has to stay within what the parser
  // follows, or the text could not be read back.
  for (unsigned i = 0; i < 9990; ++i) root = fixture::Node(Op(0, 261), Leaf(Num(i)), root);
  const Bytes bytes = Tree(1, root);
  const std::string text = WriteRuleText(Decode(bytes).rules, nullptr);
  // The bound is 1,998,000 bytes. Indenting by even one column per level would need about 49.9
  // million spaces for the operator lines alone.
  EXPECT_LT(text.size(), 100u * 2 * 9990) << "at most 100 bytes a node line";
  std::vector<Rule> rules;
  TextError error;
  ASSERT_TRUE(ParseRuleText(text, &rules, &error)) << error.line << ": " << error.message;
  EXPECT_EQ(Encode(rules), bytes);

  // The number after '@' is the whole indentation and isn't added to the spaces before it. In the
  // first text four spaces and '@4' mean column depth 4, a sibling of 'number 1'; a sum of 8 would
  // put the node under that leaf and fail. Errors are still reported where the '@' itself stands.
  const struct {
    const char* text;
    int line, column;
    // Null means that the text must parse, in which case line and column aren't looked at.
    const char* message;
  } errorCases[] = {
      {"rule 1\n  add\n    number 1\n    @4 number 2\n", 0, 0, nullptr},
      {"rule 1\n  add\n    number 1\n  @x number 2\n", 4, 3,
       "expected an indentation of 1 to 1000000 columns after '@'"},
      {"rule 1\n  add\n    number 1\n    @4\n", 4, 5, "expected a node after the indentation"},
      {"rule 1\n  add\n    number 1\n    @6 number 2\n", 4, 5,
       "a leaf has no children that are evaluated; indent this line as a sibling of the leaf, "
       "or give the leaf 'children=unused'"},
  };
  for (const auto& c : errorCases) {
    const bool parsed = ParseRuleText(c.text, &rules, &error);
    EXPECT_EQ(parsed, c.message == nullptr) << c.text;
    if (c.message == nullptr) continue;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.column, c.column) << c.text;
    // The whole message is compared here, not just its start.
    EXPECT_EQ(error.message, c.message) << c.text;
  }
}

// Outputs are all written or none: a target that is not a regular file stops
// them all before any is written.
TEST(RuletoolTest, OutputsAreWrittenWholeOrNotAtAll) {
  TempDir dir;
  const std::string data = dir.Path("rules.dat");
  const std::string map = dir.Path("rules.map");
  ASSERT_TRUE(WriteWholeFile(data, "old data"));
  std::filesystem::create_directory(map);  // the map's place taken by a folder
  std::string why;
  // The data file comes first in the list, so a writer that took the files in turn would have
  // replaced it before it met the folder. The old contents read back below show that the targets
  // are looked at beforehand.
  EXPECT_FALSE(WriteFiles({{data, "new data"}, {map, "new map"}}, &why));
  EXPECT_EQ(why, map + ": exists and is not a regular file");
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(data, &bytes));
  EXPECT_EQ(bytes, "old data");
  std::filesystem::remove(map);
  // With the folder gone the same call must succeed, replacing one file that exists and creating
  // one that doesn't.
  EXPECT_TRUE(WriteFiles({{data, "new data"}, {map, "new map"}}, &why)) << why;
  ASSERT_TRUE(ReadWholeFile(data, &bytes));
  EXPECT_EQ(bytes, "new data");
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path(""))) {
    (void)entry;
    ++files;
  }
  // The two are the data file and the map. Anything left over from either the failed or the
  // successful call would raise the count.
  EXPECT_EQ(files, 2u) << "no temporary file is left";
}

}  // namespace
