// Rule test files: how they read, what the runner says of each case, why a
// failure failed, coverage, and that the sample's suite notices any single
// change of the sample's rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>

#include "LinkedModule.h"
#include "model/FileIo.h"
#include "model/OperatorNames.h"
#include "model/RuleBinary.h"
#include "ruletest/Coverage.h"
#include "ruletest/TestFile.h"
#include "ruletest/TestRunner.h"

namespace {

using namespace rulekit;

// The tests below quote lines and columns of this text, such as 4:32 for the '>=' of IsFast, and
// coverage counts its nodes. A line added or a space moved here changes those expected strings.
const char kSource[] =
    "reserved list Identity = 1\n"
    "reserved Speed = 2\n"
    "rule IsKnown = Identity matches [0x1B4:0x42:*:*, 0x1B4:0x43:*:*]\n"
    "rule IsFast = IsKnown && Speed >= 1000\n"
    "rule Queues = IsFast && 8\n"
    "rule Ids = [0x1B4:0x42:*:*]\n";

// Uses EXPECT because a function that returns a value cannot use ASSERT. After a failed compile
// the test goes on with whatever `compiled` holds, and the first error's message is in the output.
CompiledRules Compile(const std::string& source) {
  CompiledRules compiled;
  std::vector<Diagnostic> errors;
  EXPECT_TRUE(CompileRules(source, {}, &compiled, &errors))
      << (errors.empty() ? "" : errors[0].message);
  return compiled;
}

// Gives success a text of its own, "parsed", so that good and bad input can be compared in the
// same way, as "line:column: message".
std::string ErrorOf(const std::string& text) {
  TestFile file;
  Diagnostic error;
  if (ParseTestFile(text, &file, &error)) return "parsed";
  return std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + error.message;
}

TEST(RuleTestsTest, TestFilesReadLikeTheRules) {
  TestFile file;
  Diagnostic error;
  ASSERT_TRUE(
      ParseTestFile("source \"rules.rules\"\n"
                    "given Identity = 0x1B4:0x42:0x1C0:0x7\n"
                    "given reserved(9, 1, 2) = 5\n"
                    "case \"slow\"\n"
                    "  given Speed = 100\n"
                    "  expect IsFast = no\n"
                    "  expect Ids = [0x1b4:0x42:*:*]\n"
                    "  report \"false\"\n"
                    "table \"speeds\"\n"
                    "  | given Speed | expect IsFast | expect Queues |\n"
                    "  | 100         | no            | 0             |\n"
                    "  | unanswered  | false         | false         |\n",
                    &file, &error))
      << error.line << ":" << error.column << ": " << error.message;
  EXPECT_EQ(file.source, "rules.rules");
  // Only what stands before the first case belongs to the file. The Speed given under "slow" is
  // kept with that case and does not count here.
  ASSERT_EQ(file.givens.size(), 2u);
  // A PCI group written without brackets is a list of one group, and its text comes back with
  // brackets and lower-case hex digits.
  EXPECT_EQ(TestValueText(file.givens[0].value), "[0x1b4:0x42:0x1c0:0x7]");
  // The three arguments of reserved(9, 1, 2) are the id, the index and the tag, in that order.
  EXPECT_EQ(file.givens[1].subject.id, 9);
  EXPECT_EQ(file.givens[1].subject.index, 1);
  EXPECT_EQ(file.givens[1].subject.tag, 2);
  // One written case and two table rows make three cases. A row becomes a case of its own, named
  // after its table and numbered from 1.
  ASSERT_EQ(file.cases.size(), 3u);
  EXPECT_EQ(file.cases[0].reports, std::vector<std::string>{"false"});
  EXPECT_EQ(file.cases[1].name, "speeds, row 1");
  EXPECT_EQ(file.cases[2].name, "speeds, row 2");
  // In a table cell 'unanswered' and 'false' are values of their own kinds, not text and not the
  // number 0.
  EXPECT_EQ(file.cases[2].givens[0].value.kind, TestValue::Kind::kUnanswered);
  EXPECT_EQ(file.cases[2].expectations[1].value.kind, TestValue::Kind::kFalse);
  // A row's case carries the line of the row, here the last of the twelve, not the line of its
  // table.
  EXPECT_EQ(file.cases[2].line, 12);
}

TEST(RuleTestsTest, RunPatternsMatchAnywhereWithStarsAndQuestionMarks) {
  const struct {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"gigabit, row 3", "gigabit", true},
      {"gigabit, row 3", "row 3", true},
      {"gigabit, row 3", "", true},
      {"gigabit, row 3", "Gigabit", false},
      {"gigabit, row 3", "giga*3", true},
      {"gigabit, row 3", "3*giga", false},
      {"gigabit, row 3", "row ?", true},
      {"gigabit, row 3", "row ??", false},
      {"gigabit, row 3", "*", true},
      {"ab", "a*b*", true},
      {"aab", "a*ab", true},
      {"(a*)*b", "(a*)*b", true},  // no character is special but * and ?
      {"a.c", "a.c", true},
      {"abc", "a.c", false},
      {"first case", "^fi", true},
      {"a first", "^fi", false},
      {"gigabit, row 3", "row 3$", true},
      {"gigabit, row 3", "row$", false},
      {"abc", "^abc$", true},
      {"abcabc", "^abc$", false},
      {"abcabc", "^a*c$", true},
      {"ab", "^a*ab$", false},
      {"", "^$", true},
      {"x$y", "x$y", true},  // a $ inside is itself
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CaseNameMatches(c.name, c.pattern), c.matches) << c.name << " / " << c.pattern;
  }
  // A long name and a pattern that a backtracking matcher takes exponential
  // time over answer at once.
  const std::string longName(200000, 'a');
  // The name holds no 'b', so the matcher has to rule out every way of spreading the stars before
  // it can answer no.
  EXPECT_FALSE(CaseNameMatches(longName, std::string(30, '*') + "a*a*a*a*a*a*a*b"));
  EXPECT_TRUE(CaseNameMatches(longName, "a*a*a*a*a*a*a*a"));
}

TEST(RuleTestsTest, BadTestFilesAreErrorsAtTheirPosition) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"given Speed = 1\n", "1:1: expected 'source \"FILE\"': the rules that the tests test"},
      {"source \"a\"\nsource \"b\"\n", "2:1: a second 'source': a test file tests one source"},
      {"source \"a\"\ncase \"x\"\n", "2:1: case \"x\" expects nothing: add 'expect RULE = VALUE'"},
      {"source \"a\"\ncase \"x\" expect A = maybe\n",
       "2:21: expected yes, no, false, a number or a list, found 'maybe'"},
      {"source \"a\"\ncase \"x\" given A = yes expect B = 1\n",
       "2:20: 'yes' is a rule's answer, not the host's"},
      {"source \"a\"\ncase \"x\" expect A = unanswered\n",
       "2:21: 'unanswered' is the host's answer, not a rule's"},
      {"source \"a\"\ngiven A = 0x10000:1:2:3\n", "2:11: a PCI value is 16 bits: at most 0xffff"},
      {"source \"a\"\ngiven A = [1:2:3]\n", "2:17: expected ':', found ']'"},
      {"source \"a\"\ntable \"t\" | given A | expect B |\n| 1 | 2 |\ngiven C = 1\n",
       "4:1: 'given' after the first case belongs to a case: write it under 'case'"},
      {"source \"a\"\ntable \"t\" | given A |\n", "2:1: table \"t\" has no row"},
      {"source \"a\"\ntable \"t\" | given A | expect B |\n| 1 |\n",
       "4:1: expected yes, no, false, a number or a list, found the end of the file"},
      {"source \"a\"\ntable \"t\" | A |\n",
       "2:13: expected 'given NAME' or 'expect NAME' as a column's header, found 'A'"},
      {"source \"a\"\nrule X = 1\n",
       "2:1: expected 'source', 'given', 'case' or 'table', found 'rule'"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.text), c.error) << c.text;

  // A record counts a list's values in 16 bits: 16,383 groups fit, 16,384 do not.
  const auto groups = [](size_t count) {
    // Builds `count` groups of four values: groups(2) is "[1:2:3:4, 1:2:3:4]".
    std::string list = "[1:2:3:4";
    for (size_t i = 1; i < count; ++i) list += ", 1:2:3:4";
    return list + "]";
  };
  // 16,383 groups are 65,532 values. The text needs a case that expects something to count as
  // parsed, while the longer list below is refused before the absence of a case matters.
  EXPECT_EQ(ErrorOf("source \"a\"\ngiven A = " + groups(16383) + "\ncase \"x\" expect B = 1\n"),
            "parsed");
  EXPECT_EQ(ErrorOf("source \"a\"\ngiven A = " + groups(16384) + "\n"),
            "2:11: a list holds at most 65535 values, and this one holds 65536");
  TestValue value;
  Diagnostic error;
  // This form takes single values, so the list can pass the limit by exactly one: the first 1 and
  // 65,535 more make 65,536. ParseHostValue is a separate way in and must keep the same limit with
  // the same message.
  std::string older = "list:1";
  for (int i = 1; i < 65536; ++i) older += ",1";
  EXPECT_FALSE(ParseHostValue(older, &value, &error));
  EXPECT_EQ(error.message, "a list holds at most 65535 values, and this one holds 65536");
}

// Runs every case of `tests` (a test file's text) against `source`.
// With `coverage`, the cases' coverage is gathered there.
std::vector<CaseResult> RunAll(const std::string& source, const std::string& tests,
                               std::vector<Diagnostic>* errors = nullptr,
                               std::unique_ptr<Coverage>* coverage = nullptr,
                               RuleHost* host = nullptr) {
  static std::vector<std::unique_ptr<TestFile>> files;  // the results point into them
  // Kept as long as the files, because a Coverage handed back to the caller is built from the
  // compiled rules and is read after this function has returned.
  static std::vector<std::unique_ptr<CompiledRules>> sources;
  // The vectors hold pointers, so when they grow the objects stay where they are and results of
  // earlier calls remain valid.
  files.push_back(std::make_unique<TestFile>());
  sources.push_back(std::make_unique<CompiledRules>(Compile(source)));
  Diagnostic error;
  EXPECT_TRUE(ParseTestFile(tests, files.back().get(), &error)) << error.message;
  static std::vector<std::unique_ptr<TestRunner>> runners;
  runners.push_back(std::make_unique<TestRunner>());
  std::vector<Diagnostic> found;
  // If Prepare refuses the tests, no case runs and the result is empty. A caller that did not ask
  // for `errors` notices this by the number of results.
  if (!runners.back()->Prepare(*files.back(), *sources.back(), "rules.rules", &found)) {
    if (errors != nullptr) *errors = found;
    return {};
  }
  // The module is linked from the same compiled rules that the runner was prepared with. It
  // answers the cases unless the caller brings a host of its own.
  LinkedModule linked(*sources.back());
  // Has to come after Prepare, since it is built from the runner's rules. The one object is passed
  // to each run below, so the counts add up over the cases.
  if (coverage != nullptr)
    *coverage = std::make_unique<Coverage>(runners.back()->Rules(), *sources.back());
  std::vector<CaseResult> results;
  for (const TestCase& test : files.back()->cases) {
    results.push_back(runners.back()->Run(test, host != nullptr ? *host : linked,
                                          coverage != nullptr ? coverage->get() : nullptr));
  }
  return results;
}

TEST(RuleTestsTest, EachCaseSaysWhatItExpectedWhatItGotAndWhy) {
  // The Identity given at the top holds for the four cases, so IsKnown is yes in them and the '&&'
  // of IsFast goes on to ask for Speed. What Speed is, or that it is absent, makes the difference
  // between the cases.
  const std::vector<CaseResult> results =
      RunAll(kSource,
             "source \"rules.rules\"\n"
             "given Identity = 0x1B4:0x42:0x1C0:0x7\n"
             "case \"fast\" given Speed = 10000\n"
             "  expect IsFast = yes expect Queues = 8 expect Ids = [0x1b4:0x42:*:*]\n"
             "case \"wrong\" given Speed = 100 expect Queues = 8\n"
             "case \"not given\" expect IsFast = no\n"
             "case \"reports\" given Speed = unanswered expect IsFast = no\n"
             "  report \"something else\"\n");
  ASSERT_EQ(results.size(), 4u);
  EXPECT_TRUE(results[0].passed);
  ASSERT_FALSE(results[1].passed);
  // Speed 100 is below 1000, so IsFast is no and the '&&' of Queues gives 0 instead of 8.
  EXPECT_EQ(results[1].expectations[0].actual, "0");
  // Both sides of the '&&' that the right side decided.
  EXPECT_EQ(results[1].expectations[0].why,
            "Queues = IsFast && 8 -> 0, because IsFast -> no, because IsKnown -> yes with "
            "Identity = [0x1b4:0x42:0x1c0:0x7] (rules.rules:3:25); then Speed >= 1000 -> no with "
            "Speed = 100 (rules.rules:4:32)");
  // Without a Speed, even an expected 'no' must not pass: a value that the rules ask for and the
  // case leaves out is a problem of the case, not a silent default.
  ASSERT_FALSE(results[2].passed);
  EXPECT_EQ(
      results[2].problems,
      std::vector<std::string>{
          "the rules ask for Speed (reserved value 2 index 0), which the case does not give"});
  ASSERT_FALSE(results[3].passed);
  // The expectation itself holds, since an unanswered Speed does make IsFast no. The case fails
  // only because the report differs, so `passed` covers more than the expectations.
  EXPECT_TRUE(results[3].expectations[0].passed);
  EXPECT_EQ(
      results[3].problems,
      std::vector<std::string>{
          "expected the reports as written, the module reported \"result.eResultType != 125\""});
}

// The why names each value once, writes numbers as the source does, and
// gives a value that the source reads as bits in hex too.
TEST(RuleTestsTest, TheWhyWritesValuesOnceAndNumbersAsTheSourceDoes) {
  // Both cases expect a wrong answer on purpose, so that a why has to be written. In Mtu the first
  // bracket gives Max itself, 9000, and Max > 9000 adds 0. In Odd, 0x30 & 0x2 is 0, which is not
  // 9, and Speed 10 is not above 100000.
  const std::vector<CaseResult> results = RunAll(
      "reserved Flags = 3\n"
      "reserved Speed = 2\n"
      "rule Max = 9000\n"
      "rule Mtu = (Max > 1500 && Max < 10000 && Max) + (Max > 9000)\n"
      "rule Odd = Speed > 100000 || (Flags & 0x2) == 0x09\n",
      "source \"rules.rules\"\n"
      "given Flags = 0x30 given Speed = 10\n"
      "case \"mtu\" expect Mtu = 1\n"
      "case \"odd\" expect Odd = yes\n");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].expectations[0].why,
            "Mtu = (Max > 1500 && Max < 10000 && Max) + (Max > 9000) -> 9000 with Max = 9000 "
            "(rules.rules:4:47)");
  // Flags goes through a mask and is shown as 48 (0x30), while Speed is only compared and stays
  // decimal. The 0x09 keeps its leading zero because the text follows the source.
  EXPECT_EQ(results[1].expectations[0].why,
            "Odd = Speed > 100000 || (Flags & 0x2) == 0x09 -> no, because Speed > 100000 -> no "
            "with Speed = 10 (rules.rules:5:18); then (Flags & 0x2) == 0x09 -> no with Flags = 48 "
            "(0x30) (rules.rules:5:44)");
}

// The why through every kind of node: a rule without a name, a value that
// the source does not declare, a stored value, flags small and large.
TEST(RuleTestsTest, TheWhyFollowsEveryKindOfNode) {
  // The expected values are wrong again, to get a why from each case. The last case also gives
  // reserved(9) anew, and its 2 replaces the file's 0x12: 2 | 1 is 3, so Small is yes, whereas
  // 0x12 | 1 would be 0x13 and the answer no.
  const std::vector<CaseResult> results = RunAll(
      "rule 30 = reserved(9) & 0x10\n"
      "rule Top = ref(30) && 5\n"
      "rule 7 Stored value 5 = reserved(9) > 1\n"
      "rule Small = (reserved(9) | 0x1) == 0x3\n",
      "source \"rules.rules\"\n"
      "given reserved(9) = 0x12\n"
      "case \"unnamed\" expect Top = 1\n"
      "case \"stored\" expect Stored = 1\n"
      "case \"small\" given reserved(9) = 2 expect Small = no\n");
  ASSERT_EQ(results.size(), 3u);
  // The same 18 gets its hex form in Top, where it is masked, but not in Stored, where it is
  // compared. In Small the 2 is read as bits too, yet a single digit that is the same in hex is
  // not repeated. 18 & 0x10 is 16, which is not zero, so Top goes on to its right side, 5.
  const std::string whys[] = {
      "Top = ref(30) && 5 -> 5, because ref(30) -> 16 with reserved(9, 0) = 18 (0x12) "
      "(rules.rules:1:23); then 5",
      "Stored = reserved(9, 0) > 1 -> yes, then its stored value 5 with reserved(9, 0) = 18 "
      "(rules.rules:3:37)",
      "Small = (reserved(9, 0) | 0x1) == 0x3 -> yes with reserved(9, 0) = 2 (rules.rules:4:34)",
  };
  for (size_t i = 0; i < results.size(); ++i) {
    // Stops before the first element is read if a case came back without expectations.
    ASSERT_FALSE(results[i].expectations.empty()) << i;
    EXPECT_EQ(results[i].expectations[0].why, whys[i]) << results[i].expectations[0].actual;
  }
}

TEST(RuleTestsTest, NamesAndKindsAreCheckedAgainstTheSource) {
  // These texts parse; they are wrong only when held against kSource, so the errors come from
  // Prepare. A name close to a defined one, such as 'Sped', gets an offer and a note where that
  // name is defined. 'Nothing' is close to none and gets neither.
  const struct {
    const char* tests;
    const char* error;
    const char* note;  // where the source defines the name offered, if any
  } cases[] = {
      {"case \"x\" given Sped = 1 expect IsFast = no",
       "2:16: 'Sped' names no reserved value of the source; did you mean 'Speed'?",
       "rules.rules:2:10: 'Speed' is defined here"},
      {"case \"x\" given Nothing = 1 expect IsFast = no",
       "2:16: 'Nothing' names no reserved value of the source", ""},
      {"case \"x\" given IsFast = 1 expect IsFast = no",
       "2:16: 'IsFast' is a rule: the host answers reserved values only", ""},
      {"case \"x\" given Speed = [1:2:3:4] expect IsFast = no",
       "2:16: 'Speed' is declared as a number, and the case gives a list", ""},
      {"case \"x\" given Identity = 5 expect IsFast = no",
       "2:16: 'Identity' is declared as a list, and the case gives a number", ""},
      {"case \"x\" expect IsFst = no",
       "2:17: 'IsFst' names no rule of the source; did you mean 'IsFast'?",
       "rules.rules:4:6: 'IsFast' is defined here"},
      {"case \"x\" expect Speed = 1", "2:17: 'Speed' is a reserved value: expect a rule's answer",
       ""},
      {"case \"x\" expect Queues = yes", "2:17: 'Queues' answers a number or a list, not yes or no",
       ""},
      {"case \"x\" expect IsFast = 1", "2:17: 'IsFast' is a condition: expect yes or no", ""},
  };
  for (const auto& c : cases) {
    std::vector<Diagnostic> errors;
    EXPECT_TRUE(
        RunAll(kSource, std::string("source \"rules.rules\"\n") + c.tests, &errors).empty());
    // Exactly one: a wrong name must not cause a second error about its value or its kind.
    ASSERT_EQ(errors.size(), 1u) << c.tests;
    EXPECT_EQ(std::to_string(errors[0].line) + ":" + std::to_string(errors[0].column) + ": " +
                  errors[0].message,
              c.error);
    // The notes are joined into one string, so "" also checks that there are none. Their path is
    // that of the rules, while the error's own position is in the test file.
    std::string note;
    for (const DiagnosticNote& n : errors[0].notes) {
      note +=
          n.path + ":" + std::to_string(n.line) + ":" + std::to_string(n.column) + ": " + n.message;
    }
    EXPECT_EQ(note, c.note) << c.tests;
  }
}

// A host whose answers are not the module's: the runner must say so.
class WrongHost final : public RuleHost {
 public:
  // Answers 7 whatever the rule and never asks for a reserved value.
  bool Evaluate(const std::string&, void*, GetReservedValueProc, RuleResult* result,
                std::vector<std::string>*) override {
    result->eResultType = eNumber;
    result->ulNumber = 7;
    return true;
  }
};

TEST(RuleTestsTest, AModuleThatDisagreesWithThePlainEvaluatorIsAnInternalError) {
  WrongHost wrong;
  // The case expects the very 7 that the host gives, so the expectation alone would be met. An
  // empty Identity matches no group, which makes IsKnown and IsFast no and Queues 0, and only the
  // comparison with the plain evaluator shows that.
  const std::vector<CaseResult> results = RunAll(
      kSource,
      "source \"rules.rules\"\ncase \"x\" given Identity = [] given Speed = 1 expect Queues = 7\n",
      nullptr, nullptr, &wrong);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].passed);
  EXPECT_EQ(results[0].internalError, "the module and the plain evaluator disagree on Queues");
}

TEST(RuleTestsTest, CoverageCountsNodesBranchesLazySidesAndGroups) {
  std::unique_ptr<Coverage> gathered;
  RunAll(kSource,
         "source \"rules.rules\"\n"
         "given Identity = 0x1B4:0x42:0:0\n"
         "case \"fast\" given Speed = 10000 expect Queues = 8\n",
         nullptr, &gathered);
  const Coverage& coverage = *gathered;
  const Coverage::Totals total = coverage.Total();
  // IsKnown: match, identity, list (yes taken; no, group 2 never); IsFast:
  // && (right run), ref, >=, speed, 1000 (>= yes only); Queues: && , ref, 8
  // (right run only); Ids: never evaluated.
  EXPECT_EQ(total.nodes, 12u);
  EXPECT_EQ(total.nodesHit, 11u);
  // A 'matches' has yes, no and one branch for each group, a comparison has yes and no, and an
  // '&&' has its right side run or skipped. That makes 4 for IsKnown, 4 for IsFast and 2 for
  // Queues.
  EXPECT_EQ(total.branches, 10u);
  EXPECT_EQ(total.branchesTaken, 5u);
  // "together" adds nodes and branches before dividing: (11 + 5) / (12 + 10) is 72.7%. A rule
  // without branches, such as Ids, shows 0/0 as 100.0%.
  EXPECT_EQ(coverage.Text("rules.rules"),
            "coverage of rules.rules, by nodes and branches:\n"
            "  IsKnown: nodes 3/3 (100.0%), branches 2/4 (50.0%)\n"
            "  IsFast: nodes 5/5 (100.0%), branches 2/4 (50.0%)\n"
            "  Queues: nodes 3/3 (100.0%), branches 1/2 (50.0%)\n"
            "  Ids: nodes 0/1 (0.0%), branches 0/0 (100.0%)\n"
            "  total: nodes 11/12 (91.7%), branches 5/10 (50.0%), together 72.7%\n"
            "never reached:\n"
            "  rules.rules:6:12 'list' in Ids\n"
            "branches never taken:\n"
            "  rules.rules:3:25 'matches' no\n"
            "  rules.rules:3:25 'matches' group 2 matched\n"
            "  rules.rules:4:23 '&&' right skipped\n"
            "  rules.rules:4:32 '>=' no\n"
            "  rules.rules:5:22 '&&' right skipped\n"
            "rules that no case evaluates: Ids\n");
  // What is never reached is named and written as the source does.
  std::unique_ptr<Coverage> named;
  // Speed 1 is not above 0x10, so the right side of the '&&' is skipped. With it go the reference,
  // its comparison and the whole of rule 30, which nothing else uses. Other is not reached because
  // no case expects it.
  RunAll(
      "reserved Speed = 2\n"
      "rule 30 = reserved(9) + 1\n"
      "rule Fast = Speed > 0x10 && ref(30) > 0x1f\n"
      "rule Other = Fast\n",
      "source \"rules.rules\"\ncase \"slow\" given Speed = 1 expect Fast = no\n", nullptr, &named);
  const std::string text = named->Text("rules.rules");
  for (const char* unreached :
       {"rules.rules:3:37 '>' in Fast", "rules.rules:3:29 'reference to rule 30' in Fast",
        "rules.rules:3:39 'number 0x1f' in Fast", "rules.rules:4:14 'Fast' in Other",
        "rules.rules:2:11 'reserved value 9 index 0' in rule 30"}) {
    // Looks for each line by itself, so the order of the report does not matter here.
    EXPECT_NE(text.find(unreached), std::string::npos) << unreached << "\n" << text;
  }

  const std::string lcov = coverage.Lcov("/src/rules.rules");
  // A rule is a function, called as often as it was evaluated.
  EXPECT_EQ(lcov.rfind("TN:\nSF:/src/rules.rules\n"
                       "FN:3,IsKnown\nFN:4,IsFast\nFN:5,Queues\nFN:6,Ids\n"
                       "FNDA:1,IsKnown\nFNDA:1,IsFast\nFNDA:1,Queues\nFNDA:0,Ids\nFNF:4\nFNH:3\n"
                       "BRDA:3,0,0,1\nBRDA:3,0,1,0\nBRDA:3,0,2,1\nBRDA:3,0,3,0\n",
                       0),
            0u)
      << lcov;
  EXPECT_NE(lcov.find("DA:6,0\n"), std::string::npos) << lcov;
  EXPECT_NE(lcov.find("end_of_record\n"), std::string::npos);
}

// Changes that no host's answers can tell apart from the sample's rules: an
// operator swapped for one that agrees with it on the only values that its
// operands can have (a condition's 0 or 1, a mask's 0 or its bit).
const std::set<std::string> kEquivalentChanges = {
    "SupportsJumboFrames: and-lazy -> and",  // two conditions: '&' and '*' are '&&'
    "SupportsJumboFrames: and-lazy -> mul",
    "JumboFrameSize: and-lazy -> mul",        // a condition and 9014
    "SupportsSegmentationOffload: ne -> gt",  // unsigned: x != 0 is x > 0
    "OffloadLevel: add -> or",                // 0 or 2, plus 0 or 1
    "OffloadLevel: mul -> and-lazy",          // a condition and 2
    "ReceiveQueues: and-lazy -> mul",         // a condition and the queues
    "ReceiveQueues: ne -> gt",                // unsigned, as above
    "ReceiveQueues: ne -> or",                // the mask's 0 or 0x20 decides the && alike
    "ReceiveQueues: ne -> add",
    "ReceiveQueues: ne -> sub",
};

// Every single change of an operator, a number or a value of a PCI group in
// the sample's rules makes some case of the sample's suite fail, with a why,
// but for the changes above.
TEST(RuleTestsTest, TheSampleSuiteNoticesEverySingleChangeOfTheSampleRules) {
  std::string source;
  std::string tests;
  ASSERT_TRUE(ReadWholeFile(SAMPLE_SOURCE_DIR "/adapter-rules.rules", &source));
  ASSERT_TRUE(ReadWholeFile(SAMPLE_SOURCE_DIR "/adapter-rules.ruletest", &tests));
  TestFile file;
  Diagnostic error;
  ASSERT_TRUE(ParseTestFile(tests, &file, &error)) << error.message;
  // Must stay unchanged and alive to the end of the test: `nodes` points into its trees, and the
  // names of the changes are read from them.
  const CompiledRules original = Compile(source);

  // Each mutant: the original with one node changed.
  std::vector<std::pair<std::string, std::function<void(Node&)>>> changes;
  // A node is known by its place in this walk. The same source compiled again and walked the same
  // way has the matching node at the same index, which is how an edit finds its target in a
  // mutant.
  std::vector<const Node*> nodes;
  std::vector<std::string> ruleOf;  // each node's rule, by name
  std::map<uint16_t, std::string> names;
  // emplace keeps the first name if an id has several, so a rule goes by one name in the list of
  // equivalent changes.
  for (const MapEntry& entry : original.names) names.emplace(entry.id, entry.name);
  for (const Rule& rule : original.records) {
    ForEachNode(*rule.root, [&](const Node& node) {
      nodes.push_back(&node);
      ruleOf.push_back(names[rule.id]);
    });
  }
  size_t mutants = 0;
  size_t survivors = 0;
  for (size_t at = 0; at < nodes.size(); ++at) {
    const Node& node = *nodes[at];
    // Edits are functions, not changed nodes, because they are applied later to a freshly compiled
    // copy.
    std::vector<std::function<void(Node&)>> edits;
    if (node.kind == TokenKind::kOperator) {
      // A node with a right side is binary and is tried with each other binary operator. One
      // without is unary and is switched between the two unary ones below.
      for (const BinaryOperator& op : BinaryOperators()) {
        if (op.opcode != node.opcode && node.right) {
          edits.push_back([op](Node& n) {
            n.opcode = op.opcode;
            n.mode = UsualMode(op.opcode);  // as the source would write it
          });
        }
      }
      if (!node.right)
        edits.push_back([](Node& n) { n.opcode = n.opcode == kOpNot ? kOpComplement : kOpNot; });
    }
    if (node.kind == TokenKind::kNumber) {
      edits.push_back([](Node& n) { ++n.number; });
      // A 0 is only raised to 1; there is no value below it to try.
      if (node.number != 0) edits.push_back([](Node& n) { --n.number; });
    }
    if (node.kind == TokenKind::kList) {
      for (size_t i = 0; i < node.values.size(); ++i) {
        // Values stay within 16 bits: 0x42 becomes 0x43, and 0xFFFF goes round to 0 instead of
        // overflowing, so the value differs from the original either way.
        edits.push_back(
            [i](Node& n) { n.values[i] = n.values[i] == 0xFFFF ? 0 : n.values[i] + 1; });
      }
    }
    for (const auto& edit : edits) {
      // Compiled anew for each edit, so that a mutant carries one change and never the remains of
      // the one before.
      CompiledRules mutant = Compile(source);
      std::vector<Node*> mutable_nodes;
      for (Rule& rule : mutant.records) {
        ForEachNode(*rule.root,
                    [&](const Node& n) { mutable_nodes.push_back(const_cast<Node*>(&n)); });
      }
      edit(*mutable_nodes[at]);
      TestRunner runner;
      std::vector<Diagnostic> errors;
      // Counted before Prepare, so a mutant that the suite refuses is in the total too.
      ++mutants;
      // A change that turns a condition into a number is an error of the suite.
      if (!runner.Prepare(file, mutant, "adapter-rules.rules", &errors)) continue;
      // The module is built from the mutant as well, so it and the runner's evaluator work on the
      // same changed rules and must still agree on them.
      LinkedModule linked(mutant);
      bool failed = false;
      // Goes through the remaining cases even after one has failed, because the checks inside the
      // loop are wanted for each of them.
      for (const TestCase& test : file.cases) {
        const CaseResult result = runner.Run(test, linked);
        EXPECT_EQ(result.internalError, "") << test.name;
        for (const ExpectationResult& e : result.expectations) {
          if (!e.passed) {
            failed = true;
            EXPECT_NE(e.why, "") << test.name;
          }
        }
        // A problem counts as noticing too, for example when the changed rule now asks for a value
        // that the case does not give.
        failed = failed || !result.problems.empty();
      }
      const Node& changed = *mutable_nodes[at];
      // Spelled as in kEquivalentChanges, for example "OffloadLevel: add -> or". An operator's
      // change has no position in it, so one entry there stands for that swap anywhere in the
      // rule.
      const std::string change =
          ruleOf[at] + ": " +
          (node.kind == TokenKind::kOperator
               ? std::string(OpcodeName(node.opcode)) + " -> " + OpcodeName(changed.opcode)
           : node.kind == TokenKind::kNumber
               ? std::to_string(node.number) + " -> " + std::to_string(changed.number)
               : "a list value at " + std::to_string(node.line) + ":" +
                     std::to_string(node.column));
      // Checked in both directions: a listed change that some case does notice is an error as
      // well, which keeps the list from excusing more than it has to.
      if (failed) {
        EXPECT_EQ(kEquivalentChanges.count(change), 0u)
            << change << " is noticed: it is no equivalent";
      } else if (kEquivalentChanges.count(change) == 0) {
        ++survivors;
        // Does not stop the test, so a single run names the survivors together.
        ADD_FAILURE() << "no case notices " << change;
      }
    }
  }
  // Without this, a walk that found no nodes would make no mutants and pass with no survivors.
  EXPECT_GT(mutants, 100u);
  EXPECT_EQ(survivors, 0u);
}

}  // namespace
