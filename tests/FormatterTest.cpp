// fmt's layout, case by case: what a source is written as, and the diff
// that --check shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/Formatter.h"
#include "model/UnifiedDiff.h"
#include "ruletest/TestFile.h"

namespace {

using namespace rulekit;

std::string Formatted(const std::string& source) {
  std::string out;
  std::vector<Diagnostic> errors;
  EXPECT_TRUE(FormatSource(source, &out, &errors)) << source;
  return out;
}

TEST(FormatterTest, SourcesTakeTheCanonicalLayout) {
  const std::string longList =
      "rule Known = Id matches [0x1B4:0x41:*:*, 0x1B4:0x42:0x1C0:*, 0x1B4:0x43:0x1C0:*, "
      "0x1B4:0x44:*:*, 0x1B4:0x45:*:*]\n";
  const struct {
    std::string source;
    std::string formatted;
  } cases[] = {
      {"rule   A=1+2*(3-4)\n", "rule A = 1 + 2 * (3 - 4)\n"},
      {"rule A = ! B&&~ C\n", "rule A = !B && ~C\n"},
      {"rule A = ref( 5 ) + reserved( 3 ,1 )\n", "rule A = ref(5) + reserved(3, 1)\n"},
      {"rule A = L matches [ 1 : 2 : * : * ,3:4:*:* ]\n",
       "rule A = L matches [1:2:*:*, 3:4:*:*]\n"},
      {"rule 5 A ,B value 3 vflag 2 = 1\n", "rule 5 A, B value 3 vflag 2 = 1\n"},
      // Domains: sets and ranges closed up, a list's groups as in expressions.
      {"reserved S = 2 in { 10 , 100 .. 200 }   or unanswered\n"
       "reserved list P = 1 in [ 0x1B4 : * : * : * ] without wildcards\n",
       "reserved S      = 2 in {10, 100..200} or unanswered\n"
       "reserved list P = 1 in [0x1B4:*:*:*] without wildcards\n"},
      {"rule A =\n    1 +\n    2\n", "rule A = 1 + 2\n"},
      // Blank-line groups kept, one blank line each, none at the ends.
      {"\n\nrule A = 1\n\n\n\nrule B = 2\nrule C = 3\n\n",
       "rule A = 1\n\nrule B = 2\nrule C = 3\n"},
      // Declarations aligned on '=' and on their comments, group by group.
      {"reserved A = 1 # a\nreserved list Long = 2  # long\n\nreserved B = 3\nname X = 1\nname "
       "Longer = 2\n",
       "reserved A         = 1  # a\nreserved list Long = 2  # long\n\nreserved B = 3\nname X      "
       "= 1\nname Longer = 2\n"},
      // Comments on lines of their own, and trailing ones.
      {"# head\nrule A = 1   # one\n# tail\n", "# head\nrule A = 1  # one\n# tail\n"},
      // A statement with comments inside keeps its lines, indented by depth.
      {"rule A = B # b\n&& (C\n# c\n|| D)\n",
       "rule A = B  # b\n    && (C\n        # c\n        || D)\n"},
      // Broken before the loosest operators, a long parenthesized operand
      // opened on its line.
      {"rule A = (LinkSpeed >= 10000 && (Flags & 0x10) != 0) || (LinkSpeed >= 25000 && (Features & "
       "0x20) != 0 && "
       "(Features & 0x40) != 0 && (Features & 0x80) != 0)\n",
       "rule A = (LinkSpeed >= 10000 && (Flags & 0x10) != 0)\n"
       "    || (\n"
       "        LinkSpeed >= 25000\n"
       "        && (Features & 0x20) != 0\n"
       "        && (Features & 0x40) != 0\n"
       "        && (Features & 0x80) != 0\n"
       "    )\n"},
      // A long PCI list: a group a line.
      {longList,
       "rule Known = Id matches [\n"
       "    0x1B4:0x41:*:*,\n"
       "    0x1B4:0x42:0x1C0:*,\n"
       "    0x1B4:0x43:0x1C0:*,\n"
       "    0x1B4:0x44:*:*,\n"
       "    0x1B4:0x45:*:*\n"
       "]\n"},
      // An embedded tree as written, up to its last line that holds text.
      {"rule 5 T tree  # t\n  add\n    number 1\n\n    number 2\n  \n\nrule B = 1\n",
       "rule 5 T tree  # t\n  add\n    number 1\n\n    number 2\n\nrule B = 1\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Formatted(c.source), c.formatted) << c.source;
}

// "rule Wide = 1000 + 1000 ... + LAST": 1000 written `thousands` times.
std::string Sum(int thousands, const std::string& last) {
  std::string rule = "rule Wide = 1000";
  for (int i = 1; i < thousands; ++i) rule += " + 1000";
  return rule + " + " + last + "\n";
}

// The width is a line's most columns: a statement of 99 or 100 columns
// stays on its line, one of 101 is broken before its loosest operators.
TEST(FormatterTest, LinesAreBrokenOnlyPastTheWidth) {
  const std::string at99 = Sum(11, "1111111111");
  const std::string at100 = Sum(12, "1000");
  const std::string at101 = Sum(12, "11111");
  ASSERT_EQ(at99.size() - 1, kFormatWidth - 1);
  ASSERT_EQ(at100.size() - 1, kFormatWidth);
  ASSERT_EQ(at101.size() - 1, kFormatWidth + 1);
  EXPECT_EQ(Formatted(at99), at99);
  EXPECT_EQ(Formatted(at100), at100);
  std::string broken = "rule Wide = 1000\n";
  for (int i = 1; i < 12; ++i) broken += "    + 1000\n";
  EXPECT_EQ(Formatted(at101), broken + "    + 11111\n");
}

TEST(FormatterTest, ASourceThatDoesNotParseIsLeftAlone) {
  std::string out = "untouched";
  std::vector<Diagnostic> errors;
  EXPECT_FALSE(FormatSource("rule A = (1\n", &out, &errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 1);
}

TEST(FormatterTest, TheDiffIsUnified) {
  EXPECT_EQ(UnifiedDiff("f", "a\nb\n", "a\nb\n"), "");
  EXPECT_EQ(
      UnifiedDiff("f", "1\n2\n3\n4\n5\nold\n7\n8\n9\n10\n", "1\n2\n3\n4\n5\nnew\n7\n8\n9\n10\n"),
      "--- f\n+++ f\n@@ -3,7 +3,7 @@\n 3\n 4\n 5\n-old\n+new\n 7\n 8\n 9\n");
  EXPECT_EQ(UnifiedDiff("f", "", "a\n"), "--- f\n+++ f\n@@ -0,0 +1 @@\n+a\n");
  // Changes far apart are hunks of their own.
  std::string before;
  std::string after;
  for (int i = 1; i <= 20; ++i) {
    before += std::to_string(i) + "\n";
    after += (i == 2 || i == 18 ? "x" : std::to_string(i)) + "\n";
  }
  EXPECT_EQ(UnifiedDiff("f", before, after),
            "--- f\n+++ f\n@@ -1,5 +1,5 @@\n 1\n-2\n+x\n 3\n 4\n 5\n@@ -15,6 +15,6 @@\n 15\n 16\n "
            "17\n-18\n+x\n 19\n 20\n");
}

// Test files: one statement a line, a case's statements and the tables'
// rows indented, the columns aligned; comments and blank-line groups kept.
TEST(FormatterTest, TestFilesTakeTheirLayout) {
  const struct {
    std::string text;
    std::string formatted;
  } cases[] = {
      {"source   \"a.rules\"\ngiven   A=1\n", "source \"a.rules\"\ngiven A = 1\n"},
      // A case written on one line: a statement a line under it.
      {"source \"a\"\ncase \"x\" given A = 1 expect B = yes report \"why\"\n",
       "source \"a\"\ncase \"x\"\n  given A = 1\n  expect B = yes\n  report \"why\"\n"},
      // Lists and identities without spaces inside, raw reserved values.
      {"source \"a\"\ngiven reserved ( 9 ,1 ) = [ 0x1B4 : 0x42 : * : * ,1:2:3:4 ]\ngiven C = 0x1B4 "
       ": 2:3:4\n",
       "source \"a\"\ngiven reserved(9, 1) = [0x1B4:0x42:*:*, 1:2:3:4]\ngiven C = 0x1B4:2:3:4\n"},
      // Tables: every column as wide as its widest cell, rows on lines of their own.
      {"source \"a\"\ntable \"t\" |given A|expect LongName|\n|100|no|  |7|yes|\n",
       "source \"a\"\ntable \"t\"\n  | given A | expect LongName |\n  | 100     | no              "
       "|\n"
       "  | 7       | yes             |\n"},
      // Comments: alone, at the indentation of what follows; after a
      // statement, two spaces after it; blank-line groups one line each.
      {"# head\nsource \"a\"   # the rules\n\n\n\ncase \"x\"\n# why\n    expect B = 1\n",
       "# head\nsource \"a\"  # the rules\n\ncase \"x\"\n  # why\n  expect B = 1\n"},
      {"source \"a\"\ntable \"t\"\n  | given A | expect B |  # columns\n  # the first row\n  | 1 | "
       "2 |\n",
       "source \"a\"\ntable \"t\"\n  | given A | expect B |  # columns\n  # the first row\n  | 1   "
       "    | 2        |\n"},
      // A comment inside a statement that spans lines would swallow the rest
      // of the joined line: it goes before the statement.
      {"source  # the rules\n  \"a\"  # of the sample\n",
       "# the rules\nsource \"a\"  # of the sample\n"},
      {"source  # the rules\n# all of them\n  \"a\"  # of the sample\n",
       "# the rules\n# all of them\nsource \"a\"  # of the sample\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    Diagnostic error;
    ASSERT_TRUE(FormatTestFile(c.text, &out, &error)) << c.text << "\n" << error.message;
    EXPECT_EQ(out, c.formatted) << c.text;
    std::string again;
    ASSERT_TRUE(FormatTestFile(out, &again, &error)) << out;
    EXPECT_EQ(again, out) << "formatting again changes nothing";
  }
  std::string out;
  Diagnostic error;
  EXPECT_FALSE(FormatTestFile("source \"a\"\ncase \"x\" expect B 1\n", &out, &error));
  EXPECT_EQ(error.message, "expected '=', found '1'");
}

}  // namespace
