// What the compiler says, exactly as it prints it: the messages, the
// source lines with their carets, the notes and the fix-its; recovery after
// errors; and each lint's true and false positives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diagnostics/Diagnostic.h"
#include "diagnostics/Warnings.h"
#include "language/RuleLanguage.h"

namespace {

using namespace rulekit;

// Everything that compiling `source` says, as ruletool prints it.
std::string Said(const std::string& source, const IdLock& lock = {}) {
  CompiledRules compiled;
  std::vector<Diagnostic> errors;
  if (!CompileRules(source, lock, &compiled, &errors))
    return DiagnosticsText("r.rules", source, errors);
  std::vector<Diagnostic> said;
  for (const Diagnostic& d : compiled.diagnostics) {
    if (d.severity != Severity::kNote) said.push_back(d);
  }
  return DiagnosticsText("r.rules", source, said);
}

TEST(DiagnosticsTest, BadSourcesSayWhatWasFoundAndWhatWasExpected) {
  const struct {
    const char* source;
    const char* said;
  } cases[] = {
      {"rule A => 4\n",
       "r.rules:1:8: error: expected '=' after the rule's name, found '=>'\n"
       "   1 | rule A => 4\n"
       "     |        ^~\n"
       "fix-it:r.rules:{1:8-1:10}:\"=\"\n"},
      {"reserved L = 1\nrule A = L => 4\n",
       "r.rules:2:12: error: expected an operator or the end of the statement, found '=>'; 'at "
       "least' is written '>='\n"
       "   2 | rule A = L => 4\n"
       "     |            ^~\n"
       "fix-it:r.rules:{2:12-2:14}:\">=\"\n"},
      {"rule A = 1 = 2\n",
       "r.rules:1:12: error: expected an operator or the end of the statement, found '='; equality "
       "is written '=='\n"
       "   1 | rule A = 1 = 2\n"
       "     |            ^\n"
       "fix-it:r.rules:{1:12-1:13}:\"==\"\n"},
      {"rule B = 1\nrule A = B and B\n",
       "r.rules:2:12: error: expected an operator or the end of the statement, found 'and'; 'and' "
       "is written '&&'\n"
       "   2 | rule A = B and B\n"
       "     |            ^~~\n"
       "fix-it:r.rules:{2:12-2:15}:\"&&\"\n"},
      {"rule A = 4 25000\n",
       "r.rules:1:12: error: expected an operator or the end of the statement after the "
       "expression, found '25000'\n"
       "   1 | rule A = 4 25000\n"
       "     |            ^~~~~\n"},
      {"LaneCount = 4\n",
       "r.rules:1:1: error: expected a statement ('rule', 'reserved', 'replaced rule' or 'name'), "
       "found "
       "'LaneCount'; a rule is written 'rule NAME = EXPRESSION'\n"
       "   1 | LaneCount = 4\n"
       "     | ^~~~~~~~~\n"
       "fix-it:r.rules:{1:1-1:1}:\"rule \"\n"},
      {"rule value = 1\n",
       "r.rules:1:6: error: 'value' is a keyword; a name like it is written in quotes\n"
       "   1 | rule value = 1\n"
       "     |      ^~~~~\n"
       "fix-it:r.rules:{1:6-1:11}:\"\\\"value\\\"\"\n"},
      {"rule A = (1 +\n\t2\nrule B = 1\n",
       "r.rules:2:3: error: expected ')' to close the '(' at 1:10, found 'rule'\n"
       "   2 | \t2\n"
       "     | \t ^\n"
       "r.rules:1:10: note: opened here\n"
       "   1 | rule A = (1 +\n"
       "     |          ^\n"},
      {"rule HasFourLanes = 1\nrule A = HasFourLane\n",
       "r.rules:2:10: error: unknown name 'HasFourLane'; did you mean 'HasFourLanes'?\n"
       "   2 | rule A = HasFourLane\n"
       "     |          ^~~~~~~~~~~\n"
       "r.rules:1:6: note: 'HasFourLanes' is defined here\n"
       "   1 | rule HasFourLanes = 1\n"
       "     |      ^~~~~~~~~~~~\n"
       "fix-it:r.rules:{2:10-2:21}:\"HasFourLanes\"\n"},
      {"rule A = 1\nrule A = 2\n",
       "r.rules:2:6: error: 'A' is defined twice\n"
       "   2 | rule A = 2\n"
       "     |      ^\n"
       "r.rules:1:6: note: 'A' is first defined here\n"
       "   1 | rule A = 1\n"
       "     |      ^\n"},
      {"rule A = 12ab\n",
       "r.rules:1:10: error: malformed number '12ab': a number is decimal digits, or 0x and hex "
       "digits\n"
       "   1 | rule A = 12ab\n"
       "     |          ^~~~\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Said(c.source), c.said) << c.source;
}

// Three independent errors: all three, in source order, and the statements
// between them still compile far enough to resolve names.
TEST(DiagnosticsTest, EveryErrorIsReportedInSourceOrder) {
  const std::string source =
      "rule A = 1 +\n"
      "rule B = A $ 2\n"
      "rule C = Missing\n"
      "rule D = B\n";
  CompiledRules compiled;
  std::vector<Diagnostic> errors;
  ASSERT_FALSE(CompileRules(source, {}, &compiled, &errors));
  std::vector<std::string> places;
  for (const Diagnostic& e : errors)
    places.push_back(std::to_string(e.line) + ":" + std::to_string(e.column) + " " + e.message);
  EXPECT_EQ(places, (std::vector<std::string>{
                        "1:13 expected an expression (a number, a name, a list, 'ref(ID)', "
                        "'reserved(ID)' or '('), "
                        "found 'rule'",
                        "2:12 unexpected character '$'",
                        "3:10 unknown name 'Missing'",
                    }));

  // Past the parser too: an id given twice, a cycle and a type error.
  const std::string meanings =
      "rule 5 A = 1\n"
      "rule 5 B = 2\n"
      "rule C = D\n"
      "rule D = C\n"
      "rule E = [1:2:3:4] + Missing\n";
  ASSERT_FALSE(CompileRules(meanings, {}, &compiled, &errors));
  places.clear();
  for (const Diagnostic& e : errors)
    places.push_back(std::to_string(e.line) + ":" + std::to_string(e.column) + " " + e.message);
  EXPECT_EQ(places, (std::vector<std::string>{
                        "2:1 rule id 5 is used twice",
                        "3:1 a reference cycle: C -> D -> C",
                        "5:10 a list where '+' needs a number",
                        "5:22 unknown name 'Missing'",
                    }));

  std::string many;
  for (int i = 0; i < 80; ++i) many += "rule R" + std::to_string(i) + " = (\n";
  ASSERT_FALSE(CompileRules(many, {}, &compiled, &errors));
  ASSERT_EQ(errors.size(), kMaxErrors + 1);
  EXPECT_EQ(errors.back().message, "too many errors: stopping after 50");
}

// Each lint: sources that draw it, and sources much like them that do not.
TEST(DiagnosticsTest, EachLintFindsItsMistakeAndNothingElse) {
  const std::string declarations =
      "reserved Flags = 3\n"
      "reserved Speed = 4 index 1\n"
      "reserved list Ids = 5\n"
      "rule Uses = Flags + Speed + (Ids matches [1:2:3:4])\n";
  const struct {
    const char* rule;
    const char* warning;  // "" for none
  } cases[] = {
      {"rule X = (Flags & 0x10) || (Flags & 0x20)", "or-operand"},
      {"rule X = Flags || Speed > 2", "or-operand"},
      {"rule X = (Flags & 0x10) != 0 || Speed > 2", ""},
      {"rule X = Uses > 1 || (Speed > 2 && Flags < 3)", ""},
      {"rule X = Speed / 0", "division-by-zero"},
      {"rule X = Speed / (2 - 2)", "division-by-zero"},
      {"rule X = Speed / (2 - 1)", ""},
      {"rule X = (Speed > 5) == 2", "condition-compare"},
      {"rule X = 2 != !Speed", "condition-compare"},
      {"rule X = (Speed > 5) == 1", ""},
      {"rule X = (Speed + 5) == 2", ""},
      {"rule X = 5 > 3", "constant-condition"},
      {"rule X = 0 && Speed > 4", "constant-condition"},
      {"rule X = Speed > 3", ""},
      {"rule X = 1", ""},
      {"rule X = Flags & 0x10 == 0x10", "parentheses"},
      {"rule X = (Flags & 0x10) == 0x10", ""},
      {"rule X = Speed > 1 & Speed < 9", ""},
      {"rule X = reserved(5) + 1", "reserved-kind"},
      {"rule X = reserved(3) matches [1:2:3:4]", "reserved-kind"},
      {"rule X = reserved(3) + 1", ""},
      {"rule X = reserved(5) matches [1:2:3:4]", ""},
  };
  for (const auto& c : cases) {
    CompiledRules compiled;
    std::vector<Diagnostic> errors;
    const std::string source = declarations + c.rule + "\n";
    ASSERT_TRUE(CompileRules(source, {}, &compiled, &errors)) << source << errors[0].message;
    std::string warnings;
    for (const Diagnostic& d : compiled.diagnostics) {
      if (d.severity == Severity::kWarning) warnings += (warnings.empty() ? "" : " ") + d.warning;
    }
    EXPECT_EQ(warnings, c.warning) << c.rule;
  }

  const struct {
    const char* source;
    const char* warning;
  } declared[] = {
      {"reserved A = 1\nreserved B = 2\nrule X = A\n", "unused-reserved"},
      {"reserved A = 1\nrule X = 1\nreplaced rule 5 = A\nrule 5 Y = 2\n",
       ""},  // a replaced record reads it too
      {"reserved A = 1\nreserved list B = 1\nrule X = A + (B matches [1:2:3:4])\n",
       "reserved-kind"},
      {"reserved A = 1\nreserved B = 1\nrule X = A + B\n", ""},
      {"reserved A = 1\nrule X = reserved(1) + 1\n", ""},                         // read by its key
      {"reserved A = 1 index 2\nrule X = reserved(1) + 1\n", "unused-reserved"},  // another index
  };
  for (const auto& c : declared) {
    CompiledRules compiled;
    std::vector<Diagnostic> errors;
    ASSERT_TRUE(CompileRules(c.source, {}, &compiled, &errors)) << c.source << errors[0].message;
    std::string warnings;
    for (const Diagnostic& d : compiled.diagnostics) {
      if (d.severity == Severity::kWarning && d.warning != "duplicate-id") {
        warnings += (warnings.empty() ? "" : " ") + d.warning;
      }
    }
    EXPECT_EQ(warnings, c.warning) << c.source;
  }
}

// The fix-its, applied, give the source that was meant, and it draws no
// warning.
TEST(DiagnosticsTest, FixItsGiveSourcesThatDrawNoWarning) {
  const std::string declarations = "reserved Flags = 3\nreserved Speed = 4\n";
  const struct {
    const char* rule;
    const char* fixed;
  } cases[] = {
      {"rule X = (Flags & 0x10) || Speed > 2", "rule X = (Flags & 0x10) != 0 || Speed > 2"},
      {"rule X = Flags & 0x10 || Speed > 2", "rule X = (Flags & 0x10) != 0 || Speed > 2"},
      {"rule X = Speed + 1 || Flags > 2", "rule X = Speed + 1 != 0 || Flags > 2"},
      {"rule X = Flags & 0x10 == 0x10 || Speed > 2",
       "rule X = (Flags & 0x10) == 0x10 || Speed > 2"},
      {"rule X = Speed == 1 | Flags", "rule X = Speed == (1 | Flags)"},
  };
  for (const auto& c : cases) {
    const std::string source = declarations + c.rule + "\n";
    CompiledRules compiled;
    std::vector<Diagnostic> errors;
    ASSERT_TRUE(CompileRules(source, {}, &compiled, &errors)) << c.rule;
    std::vector<FixIt> fixes;
    for (const Diagnostic& d : compiled.diagnostics)
      fixes.insert(fixes.end(), d.fixes.begin(), d.fixes.end());
    std::string line = c.rule;
    // From the end, so that earlier columns stay where they are.
    std::sort(fixes.begin(), fixes.end(),
              [](const FixIt& a, const FixIt& b) { return a.column > b.column; });
    for (const FixIt& fix : fixes)
      line.replace(static_cast<size_t>(fix.column - 1), fix.length, fix.text);
    EXPECT_EQ(line, c.fixed) << c.rule;
    ASSERT_TRUE(CompileRules(declarations + line + "\n", {}, &compiled, &errors)) << line;
    for (const Diagnostic& d : compiled.diagnostics)
      EXPECT_NE(d.severity, Severity::kWarning) << line << d.message;
  }
}

TEST(DiagnosticsTest, WarningOptionsTurnWarningsOffOrIntoErrors) {
  std::vector<Diagnostic> said = {{1, 1, "a", -1, 1, Severity::kWarning, "or-operand"},
                                  {2, 1, "b", -1, 1, Severity::kWarning, "unused-reserved"},
                                  {3, 1, "c", -1, 1, Severity::kNote}};
  WarningOptions options;
  std::string error;
  ASSERT_TRUE(options.Parse("-Wno-unused-reserved", CompilerWarnings(), &error));
  ASSERT_TRUE(options.Parse("-Werror=or-operand", CompilerWarnings(), &error));
  options.Apply(&said);
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0].severity, Severity::kError);
  EXPECT_EQ(said[1].severity, Severity::kNote);
  EXPECT_EQ(DiagnosticsText("r.rules", "", {said[0]}),
            "r.rules:1:1: error: a [-Werror,-Wor-operand]\n");

  EXPECT_FALSE(options.Parse("-Wno-or-oprand", CompilerWarnings(), &error));
  EXPECT_EQ(error, "unknown warning '-Wno-or-oprand'; did you mean '-Wno-or-operand'?");
}

}  // namespace
