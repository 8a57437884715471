// How ruletool eval tells conditions from numbers, shows answers in plain
// words and as JSON, and reads an adapter file.
#include <gtest/gtest.h>

#include "TempDir.h"
#include "host/Answers.h"
#include "model/FileIo.h"
#include "model/RuleModel.h"
#include "model/RuleText.h"
#include "semantics/RuleAnalysis.h"

namespace {

using namespace rulekit;

// The answer hangs on the shape of the tree, not on what it evaluates to. In the lazy cases the
// right child decides: a number on the left and eq on the right is a condition, the other way
// round is not. A reference takes the answer of the rule it names, and a record with a value of
// its own is no condition even over a comparison.
TEST(AnswersTest, ConditionsAreRulesWhoseTreeAnswersZeroOrOne) {
  // Rule 9 of each text is asked about; other rules are there to refer to.
  const struct {
    const char* text;
    bool condition;
  } cases[] = {
      {"rule 9\n  gt\n    number 1\n    number 2\n", true},
      {"rule 9\n  pci-match\n    list 1\n    list 1\n", true},
      {"rule 9\n  not\n    number 5\n", true},
      {"rule 9\n  add\n    number 1\n    number 2\n", false},
      {"rule 9\n  compl\n    number 5\n", false},
      {"rule 9\n  number 1\n", false},
      {"rule 9\n  and-lazy\n    number 3\n    eq\n      number 1\n      number 1\n", true},
      {"rule 9\n  and-lazy\n    eq\n      number 1\n      number 1\n    number 9014\n", false},
      {"rule 9\n  or-lazy\n    number 3\n    ne\n      number 1\n      number 1\n", true},
      {"rule 9\n  ref 1\nrule 1\n  le\n    number 1\n    number 2\n", true},
      {"rule 9\n  ref 1\nrule 1 value 1\n  le\n    number 1\n    number 2\n", false},
      {"rule 9 value 1\n  le\n    number 1\n    number 2\n", false},
      {"rule 9\n  ref 1\n", false},                   // no rule 1
      {"rule 9\n  ref 1\nrule 1\n  ref 9\n", false},  // a cycle
      {"rule 9\n  and-lazy\n    number 1\n", false},  // no right child
  };
  for (const auto& c : cases) {
    std::vector<Rule> rules;
    TextError error;
    // A text that does not parse stops the test here, since the rules it leaves would say nothing
    // about rule 9.
    ASSERT_TRUE(ParseRuleText(c.text, &rules, &error)) << c.text << error.message;
    EXPECT_EQ(AnswersCondition(EffectiveRules(rules), 9), c.condition) << c.text;
  }
}

RuleAnswer Answer(const char* name, bool condition, const RuleResult& result) {
  RuleAnswer answer;
  answer.name = name;
  answer.condition = condition;
  // Take is told that the evaluation completed, and the fresh ReservedValues has no missing value,
  // so the answer depends on the result and the condition flag alone.
  answer.Take(true, result, ReservedValues());
  return answer;
}

RuleResult Number(unsigned int n) {
  // Zeroing first leaves the list pointer null and the count 0, so that only the number is set.
  RuleResult result = {};
  result.eResultType = eNumber;
  result.ulNumber = n;
  return result;
}

TEST(AnswersTest, PlainWordsAndJsonSayTheSame) {
  static const unsigned short list[] = {0x1B4, 0xFFFF};
  RuleResult listResult = {};
  listResult.eResultType = eList;
  listResult.pList = list;
  // The count matches the two elements of the array. The plain words show them in hex and the JSON
  // in decimal: 0x1B4 is 436 and 0xFFFF is 65535.
  listResult.usCount = 2;
  // Take is not called for this one: an answer left as constructed shows as false, with whyNot as
  // the reason.
  RuleAnswer failed;
  failed.name = "Gone";
  failed.whyNot = "no such rule";
  RuleAnswer missing = Answer("Speed", false, Number(0));
  // The pair is the id and the index, as the JSON below prints them. The value stays 0, and both
  // forms add that something was missing.
  missing.missing = {{2, 0}};

  const struct {
    RuleAnswer answer;
    const char* plain;
    // Holds the rule's object alone; the loop puts the loaded count and the rules array around it.
    const char* json;
  } cases[] = {
      {Answer("A", true, Number(1)), "A: yes\n",
       R"({"name": "A", "kind": "condition", "value": 1})"},
      {Answer("B", true, Number(0)), "B: no\n",
       R"({"name": "B", "kind": "condition", "value": 0})"},
      // A condition's tree that answered otherwise (eq over a list keeps the
      // record's number) shows the number it answered.
      {Answer("C", true, Number(7)), "C: 7\n", R"({"name": "C", "kind": "number", "value": 7})"},
      {Answer("D", false, Number(9014)), "D: 9014 (0x2336)\n",
       R"({"name": "D", "kind": "number", "value": 9014})"},
      {Answer("E", false, listResult), "E: list of 2: 0x1b4 0xffff\n",
       R"({"name": "E", "kind": "list", "list": [436, 65535]})"},
      {failed, "Gone: false (no such rule)\n",
       R"({"name": "Gone", "kind": "false", "reason": "no such rule"})"},
      {missing, "Speed: 0 (with missing reserved values taken as 0)\n",
       R"({"name": "Speed", "kind": "number", "value": 0, "missingReserved": [{"id": 2, "index": 0}]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlainAnswer(c.answer), c.plain);
    EXPECT_EQ(JsonAnswers(1, {c.answer}),
              std::string("{\"loaded\": 1, \"rules\": [\n  ") + c.json + "\n]}\n");
  }
  // With no answers the array closes at once, without the line breaks that stand around a filled
  // one.
  EXPECT_EQ(JsonAnswers(0, {}), "{\"loaded\": 0, \"rules\": []}\n");
}

// One path is written again for each part of the test: first a file given by ids, then one refused
// line at a time, then lines that go by declared names.
TEST(AnswersTest, AnAdapterFileGivesValuesWithTheirMeaning) {
  TempDir dir;
  const std::string path = dir.Path("adapter.txt");
  // The lines cover what the reader must skip or trim: a comment, an empty line, a tab before the
  // meaning, and a space and carriage return after it.
  ASSERT_TRUE(WriteWholeFile(path,
                             "# a comment\n"
                             "\n"
                             "1=list:0x1B4,0x42   the PCI identity\n"
                             "2:3=10000\t the link speed, in Mbit/s \r\n"
                             "5=2\n"));
  ReservedValues values;
  std::string error;
  ASSERT_TRUE(ReadAdapterFile(path, &values, &error)) << error;
  // The heading has the file's name without its folder. Index 0 is left out, and the small number
  // 2 gets no hex form, while 10000 does.
  EXPECT_EQ(AdapterText(path, values),
            "The adapter assumed (adapter.txt):\n"
            "  reserved 1, the PCI identity: list of 2: 0x1b4 0x42\n"
            "  reserved 2 index 3, the link speed, in Mbit/s: 10000 (0x2710)\n"
            "  reserved 5: 2\n");

  // A source's names for the values stand beside them.
  const std::map<ReservedKey, std::string> names = {{{2, 3, 9}, "LinkSpeed"}, {{5, 0, 0}, "Ports"}};
  // Reserved 1 has no entry in names, so its line stays as it was above.
  EXPECT_EQ(AdapterText(path, values, names),
            "The adapter assumed (adapter.txt):\n"
            "  reserved 1, the PCI identity: list of 2: 0x1b4 0x42\n"
            "  reserved 2 index 3 (LinkSpeed), the link speed, in Mbit/s: 10000 (0x2710)\n"
            "  reserved 5 (Ports): 2\n");

  // Each error names the part that is wrong, at its line and column; with a
  // source, values go by its names and must be of their declared kind.
  ReservedValues declared;
  // Each entry gives the id, the index and whether the value is a list: LinkSpeed is a number at
  // id 2, PciIdentity a list at id 1.
  declared.declared = {{"LinkSpeed", {2, 0, false}}, {"PciIdentity", {1, 0, true}}};
  const struct {
    const char* line;
    // The text that follows the path. The line is 1 throughout, as each file holds one line, and
    // columns count from 1: in 1=list:0x1B4, 0x42 the space after the comma is column 14.
    const char* error;
  } bad[] = {
      {"2=x the speed", ":1:3: expected a number or a list, found 'x'"},
      {"2 = 100", ":1:2: write ID=VALUE without spaces around '='"},
      {"2= 100", ":1:3: write ID=VALUE without spaces around '='"},
      {"1=list:0x1B4, 0x42 the identity",
       ":1:14: the list's values are written with spaces: write them without, as "
       "1=list:0x1B4,0x42"},
      {"1=list:0x1B4,0x10000",
       ":1:14: the list value 0x10000 is over 0xffff: PCI values are 16 bits"},
      {"1=0x1B4:0x10000:1:1",
       ":1:9: expected a PCI value (at most 0xffff) or *, found 0x10000: too large"},
      {"2:300=100", ":1:3: the index 300 is over 255"},
      {"70000=1", ":1:1: expected a reserved id from 0 to 65535, found '70000'"},
      {"  Speed=100", ":1:3: 'Speed' names no reserved value of the source"},
      {"LinkSpeed=[1:2:3:4]",
       ":1:11: the source declares this value as a number, and a list is given"},
      {"1=5", ":1:3: the source declares this value as a list, and a number is given"},
      {"2=unanswered", ":1:3: expected a number or a list, found 'unanswered'"},
  };
  for (const auto& c : bad) {
    ASSERT_TRUE(WriteWholeFile(path, std::string(c.line) + "\n"));
    // A fresh copy for each line, so that nothing read from one case can reach the next.
    ReservedValues into = declared;
    EXPECT_FALSE(ReadAdapterFile(path, &into, &error)) << c.line;
    EXPECT_EQ(error, path + c.error) << c.line;
  }
  // Neither order nor a meaning is required: PciIdentity comes second and has no words after it.
  // Its four parts between colons become four list values.
  ASSERT_TRUE(WriteWholeFile(path, "LinkSpeed=100 the speed\nPciIdentity=0x1B4:0x42:0x1C0:0x7\n"));
  ReservedValues named = declared;
  ASSERT_TRUE(ReadAdapterFile(path, &named, &error)) << error;
  // The file gave names, yet the values are found by the id and index that the declarations tie to
  // them.
  EXPECT_EQ(named.Find(2, 0)->number, 100u);
  EXPECT_EQ(named.Find(1, 0)->list, (std::vector<unsigned short>{0x1B4, 0x42, 0x1C0, 0x7}));
  ASSERT_TRUE(WriteWholeFile(path, "Speed=100\n"));
  // These values have no declarations, so a name cannot be looked up at all. The message differs
  // from the one in the table, where a source was there but lacked the name.
  EXPECT_FALSE(ReadAdapterFile(path, &values, &error));
  EXPECT_EQ(
      error,
      path + ":1:1: 'Speed' is a name, and names come with a source (SOURCE.rules or --source)");
  // No file was written at this path: it must be refused, not read as an adapter without values.
  EXPECT_FALSE(ReadAdapterFile(dir.Path("none.txt"), &values, &error));
  EXPECT_NE(error.find("cannot read the adapter file"), std::string::npos) << error;
}

}  // namespace
