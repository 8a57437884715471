// What the compiler says, exactly as it prints it: the messages, the
// source lines with their carets, the notes and the fix-its; recovery after
// errors; and each lint's true and false positives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Operators.h"
#include "diagnostics/Diagnostic.h"
#include "diagnostics/Warnings.h"
#include "eval/PlainEvaluator.h"
#include "language/RuleLanguage.h"

namespace {

using namespace rulekit;

// Everything that compiling `source` says, as ruletool prints it.
std::string Said(const std::string& source, const IdLock& lock = {}) {
  CompiledRules compiled;
  std::vector<Diagnostic> errors;
  if (!CompileRules(source, lock, &compiled, &errors))
    return DiagnosticsText("r.rules", source, errors);
  // A source that compiles may still carry notes, such as the one for a rule's new id. They are
  // dropped here, so that the text holds only warnings and errors.
  std::vector<Diagnostic> said;
  for (const Diagnostic& d : compiled.diagnostics) {
    if (d.severity != Severity::kNote) said.push_back(d);
  }
  return DiagnosticsText("r.rules", source, said);
}

// The whole text is compared, carets included. A fix-it's end column is one past its last
// character: in 'rule A => 4' the '=>' stands in columns 8 and 9 and the range is 1:8-1:10. Equal
// columns, as in 1:1-1:1, mean an insertion. Where something is missing at the end of a line, the
// caret stands just past the last token: the unclosed '(' is reported at 2:3, after the '2',
// although the token found is the 'rule' on the next line.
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

// Independent mistakes: each of them, errors and warnings together in
// source order, past a statement that does not parse; and habits of other
// languages that the lexer passes over do not end the statement.
TEST(DiagnosticsTest, EveryErrorAndWarningIsReportedInSourceOrder) {
  const std::string source =
      "reserved list Ids = 1\n"
      "reserved Unused = 2\n"
      "rule A = 1 +\n"
      "rule B = Ids + 2\n"
      "rule C = Missing // gone\n"
      "rule D = (B & 0x10) || C\n"
      "rule E = A + 1\n";
  CompiledRules compiled;
  std::vector<Diagnostic> errors;
  ASSERT_FALSE(CompileRules(source, {}, &compiled, &errors));
  std::vector<std::string> places;
  // The errors and the warnings come from two places, the error list and the compiled rules, and
  // are expected here as one list ordered by line and column.
  for (const Diagnostic& d : EveryDiagnostic(errors, compiled)) {
    // Whatever is not an error is labelled a warning, so a note that slipped in would appear as an
    // extra entry and fail the comparison.
    places.push_back(std::to_string(d.line) + ":" + std::to_string(d.column) + " " +
                     (d.severity == Severity::kError ? "error " : "warning ") + d.message);
  }
  EXPECT_EQ(places, (std::vector<std::string>{
                        "2:10 warning reserved value 'Unused' is declared and never used",
                        "3:13 error expected an expression (a number, a name, a list, 'ref(ID)', "
                        "'reserved(ID)' or '('), found 'rule'",
                        "4:10 error a list where '+' needs a number",
                        "5:10 error unknown name 'Missing'",
                        "5:18 error comments start with '#'",
                        "6:10 warning the left side of '||' is no condition: '||' answers 1 only "
                        "when its left side is exactly 1, so a left side of 2 or more falls "
                        "through to the right side",
                    }));

  // Past the parser too: an id given twice, a cycle and a type error.
  const std::string meanings =
      "rule 5 A = 1\n"
      "rule 5 B = 2\n"
      "rule C = D\n"
      "rule D = C\n"
      "rule E = [1:2:3:4] + Missing\n";
  // The vector still holds the errors of the first source. The exact list below relies on
  // CompileRules replacing them and not adding to them.
  ASSERT_FALSE(CompileRules(meanings, {}, &compiled, &errors));
  places.clear();
  // The cycle of C and D gives one error, at the first rule of the two, and not one for each rule.
  // Both operands of the '+' in E are checked: the list at column 10 does not hide the unknown
  // name at column 22.
  for (const Diagnostic& e : errors)
    places.push_back(std::to_string(e.line) + ":" + std::to_string(e.column) + " " + e.message);
  EXPECT_EQ(places, (std::vector<std::string>{
                        "2:1 rule id 5 is used twice",
                        "3:6 a reference cycle: C -> D -> C",
                        "5:10 a list where '+' needs a number",
                        "5:22 unknown name 'Missing'",
                    }));

  std::string many;
  // Each of the 80 rules opens a '(' and ends, so each is a mistake of its own, well over the
  // limit of 50.
  for (int i = 0; i < 80; ++i) many += "rule R" + std::to_string(i) + " = (\n";
  ASSERT_FALSE(CompileRules(many, {}, &compiled, &errors));
  // The list holds the 50 errors that are kept and one more entry, which says that the compiler
  // stopped.
  ASSERT_EQ(errors.size(), kMaxErrors + 1);
  EXPECT_EQ(errors.back().message, "too many errors: stopping after 50");
}

// Each lint: sources that draw it, and sources much like them that do not.
TEST(DiagnosticsTest, EachLintFindsItsMistakeAndNothingElse) {
  // Rule Uses reads all three reserved values, so that none of them draws 'unused-reserved' in the
  // cases that do not mention it.
  const std::string declarations =
      "reserved Flags = 3\n"
      "reserved Speed = 4 index 1\n"
      "reserved list Ids = 5\n"
      "rule Uses = Flags + Speed + (Ids matches [1:2:3:4])\n";
  // Cases come in near pairs, one that draws the lint and one that differs just enough not to. The
  // left side of '(Flags & 0x10) || ...' is 0 or 16 and so never exactly 1, while '(Flags & 0x10)
  // != 0' is 0 or 1. A divisor is judged by its computed value: 2 - 2 is 0 and warns, 2 - 1 is 1
  // and does not. A comparison answers 0 or 1, so testing it against 2 can give only one result.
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
    // The streamed text is evaluated only when the assertion fails, so errors[0] is not touched
    // while the vector is empty.
    ASSERT_TRUE(CompileRules(source, {}, &compiled, &errors)) << source << errors[0].message;
    std::string warnings;
    for (const Diagnostic& d : compiled.diagnostics) {
      // Names of several warnings are joined by spaces, so a second lint on the same rule makes
      // the string differ from the single name expected. Notes do not count.
      if (d.severity == Severity::kWarning) warnings += (warnings.empty() ? "" : " ") + d.warning;
    }
    EXPECT_EQ(warnings, c.warning) << c.rule;
  }

  // Each of these sources is complete in itself, because the shared declarations above would mix
  // their own uses with the ones tested. One id declared both as a number and as a list draws
  // 'reserved-kind', but two number declarations of it do not.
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
      // The case with 'replaced rule 5' and 'rule 5 Y' gives one id to two records on purpose, so
      // the warning about that is left out of the comparison.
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
  // Both values are numbers and every rule below reads both, so no warning comes from the
  // declarations themselves.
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
    // The fixes of all diagnostics go into one list. Only their columns are used further down,
    // which works because each case keeps its rule, and so its fixes, on one line.
    for (const Diagnostic& d : compiled.diagnostics)
      fixes.insert(fixes.end(), d.fixes.begin(), d.fixes.end());
    std::string line = c.rule;
    // From the end, so that earlier columns stay where they are.
    std::sort(fixes.begin(), fixes.end(),
              [](const FixIt& a, const FixIt& b) { return a.column > b.column; });
    // Columns count from 1 and string positions from 0. A fix of length 0 inserts its text: ' !=
    // 0' goes in after '(Flags & 0x10)' and removes nothing.
    for (const FixIt& fix : fixes)
      line.replace(static_cast<size_t>(fix.column - 1), fix.length, fix.text);
    // The spelling is compared, not only the meaning, so blanks that a fix leaves or adds matter
    // too.
    EXPECT_EQ(line, c.fixed) << c.rule;
    // The object still holds the warnings of the first compile. The loop below relies on this call
    // replacing them.
    ASSERT_TRUE(CompileRules(declarations + line + "\n", {}, &compiled, &errors)) << line;
    for (const Diagnostic& d : compiled.diagnostics)
      EXPECT_NE(d.severity, Severity::kWarning) << line << d.message;
  }
}

// `text` with `fixes` applied, from the last so that earlier places stay.
std::string Applied(const std::string& text, std::vector<FixIt> fixes) {
  std::vector<std::string> lines;
  // The bound includes text.size(), so that a text ending in a newline gives a last, empty line.
  // For "a\n" the starts are 0 and 2 and the lines are "a" and "", which join to "a\n" again; with
  // '<' the final newline would be lost.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Later lines come first and, within a line, later columns, so a replacement cannot move the
  // place of one still to be made. The vector is a copy, and the caller's order stays as it was.
  std::sort(fixes.begin(), fixes.end(), [](const FixIt& a, const FixIt& b) {
    return a.line != b.line ? a.line > b.line : a.column > b.column;
  });
  for (const FixIt& fix : fixes) {
    // A fix is applied within one line. A line number outside the text, 0 included, makes at()
    // throw, because 0 - 1 becomes a huge index when it is cast.
    lines.at(static_cast<size_t>(fix.line - 1))
        .replace(static_cast<size_t>(fix.column - 1), static_cast<size_t>(fix.length), fix.text);
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i == 0 ? "" : "\n") + lines[i];
  return out;
}

// Every fix-it that an error offers, applied, gives a source that compiles
// to what the message says was meant; the warnings' fix-its are the test
// above's.
TEST(DiagnosticsTest, EveryErrorsFixItAppliedCompilesToWhatWasMeant) {
  // Fast answers 0 or 1, so it can stand on the left of '||' and after '!'. It is also the near
  // name that the misspelt 'Fsat' is corrected to.
  const std::string declarations =
      "reserved Speed = 4\nreserved list Ids = 5\nrule Fast = Speed > 10\n";
  // Some cases need several fixes at once: 'Fast and Speed < 9 or Fast' replaces two words, and
  // 'Ids not matches [1:2:3:4]' loses its 'not' and gains '!(' before and ')' after. A fix touches
  // no blanks that it need not, which is why 'not Fast' becomes '! Fast'.
  const struct {
    const char* rule;
    const char* fixed;
  } cases[] = {
      {"rule X => 4", "rule X = 4"},
      {"rule X = Speed => 4", "rule X = Speed >= 4"},
      {"rule X = Speed =< 4", "rule X = Speed <= 4"},
      {"rule X = Speed <> 4", "rule X = Speed != 4"},
      {"rule X = Speed === 4", "rule X = Speed == 4"},
      {"rule X = Speed !== 4", "rule X = Speed != 4"},
      {"rule X := Speed", "rule X = Speed"},
      {"rule X = Speed = 4 || Fast", "rule X = Speed == 4 || Fast"},
      {"rule X = Fast and Speed < 9 or Fast", "rule X = Fast && Speed < 9 || Fast"},
      {"rule X = not Fast", "rule X = ! Fast"},
      {"rule X = Fast && Ids not matches [1:2:3:4]", "rule X = Fast && !(Ids matches [1:2:3:4])"},
      {"rule X = (Ids) not matches [1:*:*:*] || Fast",
       "rule X = !((Ids) matches [1:*:*:*]) || Fast"},
      {"rule X = true && false", "rule X = 1 && 0"},
      {"rule X = Fast // fast enough", "rule X = Fast # fast enough"},
      {"rule X = Fast;", "rule X = Fast"},
      {"X = Fast", "rule X = Fast"},
      {"rule value = 1", "rule \"value\" = 1"},
      {"rule X = Fsat", "rule X = Fast"},
      {"rule X = not (Fast)", "rule X = ! (Fast)"},
      {"rule X = not !Fast", "rule X = ! !Fast"},
  };
  for (const auto& c : cases) {
    // No newline follows the rule, so each case also ends its statement at the end of the source.
    const std::string source = declarations + c.rule;
    CompiledRules compiled;
    std::vector<Diagnostic> errors;
    ASSERT_FALSE(CompileRules(source, {}, &compiled, &errors)) << c.rule;
    std::vector<FixIt> fixes;
    for (const Diagnostic& d : errors) {
      // Every error must offer a fix. A follow-on error from the same mistake, having none, would
      // fail here even if the applied result were right.
      EXPECT_FALSE(d.fixes.empty()) << c.rule << ": " << d.message;
      fixes.insert(fixes.end(), d.fixes.begin(), d.fixes.end());
    }
    const std::string fixed = Applied(source, fixes);
    // The declarations are compared as well, so a fix placed on a wrong line shows up.
    EXPECT_EQ(fixed, declarations + c.fixed) << c.rule;
    EXPECT_TRUE(CompileRules(fixed, {}, &compiled, &errors))
        << fixed << "\n"
        << DiagnosticsText("r.rules", fixed, errors);
  }
  // Names spelt like the habits are names where a name stands.
  CompiledRules compiled;
  // 'not' and 'and' are read as other languages' operators only where an operator can stand. As a
  // rule's name, or as an operand, they compile as plain names.
  std::vector<Diagnostic> errors;
  EXPECT_TRUE(
      CompileRules("rule not = 1\nrule and = not\nrule X = and + not\n", {}, &compiled, &errors))
      << errors[0].message;
}

// Another language's comment is passed over to its end, also over lines,
// and the statements around it compile as far as errors go.
TEST(DiagnosticsTest, CommentsOfOtherLanguagesArePassedOver) {
  // The error stands where the comment opens, and only there. In the first case rule B, after the
  // two-line comment, still finds A. In the second the comment runs to the end of the source and
  // takes rule B with it, without a further error.
  const struct {
    const char* source;
    const char* errors;
  } cases[] = {
      {"rule A = 1 /* two\nlines */\nrule B = A\n",
       "1:12 comments start with '#' and end with their line\n"},
      {"rule A = 1\n/* never closed\nrule B = A\n",
       "2:1 comments start with '#' and end with their line\n"},
      {"// first\nrule A = 1 // second\n",
       "1:1 comments start with '#'\n2:12 comments start with '#'\n"},
  };
  for (const auto& c : cases) {
    CompiledRules compiled;
    std::vector<Diagnostic> errors;
    EXPECT_FALSE(CompileRules(c.source, {}, &compiled, &errors)) << c.source;
    std::string said;
    for (const Diagnostic& e : errors)
      said += std::to_string(e.line) + ":" + std::to_string(e.column) + " " + e.message + "\n";
    EXPECT_EQ(said, c.errors) << c.source;
  }
}

// C's choice idiom offers no fix-it: every fix that compiles changes the
// answer. Its note says how a choice is written, and that choice answers
// what was meant.
TEST(DiagnosticsTest, TheChoiceIdiomSaysHowAChoiceIsWritten) {
  // In this language the idiom does not choose. At a speed of 10000 the '&&' gives 9014, which is
  // not exactly 1, so '||' falls through to 1514; at 100 the left side is 0 and the answer is 1514
  // again.
  const std::string source = "reserved Speed = 4\nrule Mtu = Speed >= 1000 && 9014 || 1514\n";
  CompiledRules compiled;
  std::vector<Diagnostic> errors;
  ASSERT_TRUE(CompileRules(source, {}, &compiled, &errors));
  ASSERT_EQ(compiled.diagnostics.size(), 2u);  // the note of Mtu's new id, and the warning
  // The note about the id comes first, so the warning is the second entry.
  const Diagnostic& warning = compiled.diagnostics[1];
  EXPECT_EQ(warning.warning, "or-operand");
  EXPECT_TRUE(warning.fixes.empty());
  ASSERT_EQ(warning.notes.size(), 1u);
  const std::string& note = warning.notes[0].message;
  EXPECT_EQ(note,
            "to choose between two numbers, write '(Speed >= 1000 && 9014) + (!(Speed >= 1000) && "
            "1514)'");

  // The choice that the note writes chooses.
  const size_t quote = note.find('\'');
  // Takes what stands between the quotes: it starts one past the opening quote, and the 2 leaves
  // out both quotes. This holds only while the closing quote is the last character of the note.
  const std::string choice = note.substr(quote + 1, note.size() - quote - 2);
  // The id is written out, so that the rule can be evaluated as 1 below.
  ASSERT_TRUE(
      CompileRules("reserved Speed = 4\nrule 1 Mtu = " + choice + "\n", {}, &compiled, &errors))
      << choice;
  const RuleSet rules = EffectiveRules(compiled.records);
  // At 10000 the sum is (1 && 9014) + (0 && 1514) = 9014 + 0, and at 100 it is 0 + 1514. One of
  // the two terms is always 0, which is what makes the addition a choice.
  for (const auto& [speed, mtu] : {std::pair<uint32_t, uint32_t>{10000, 9014}, {100, 1514}}) {
    uint32_t answer = speed;  // the callback's context: the one reserved value
    PlainEvaluator plain(
        rules,
        [](unsigned short, unsigned char, void* context, RuleResult* result) {
          result->eResultType = eNumber;
          result->ulNumber = *static_cast<uint32_t*>(context);
        },
        kWorkBudget);
    RuleResult result = {};
    // The address of the speed passes through the evaluator to the callback, which reads it back
    // as a uint32_t. The callback ignores the id, as the rule reads a single reserved value.
    ASSERT_TRUE(plain.Evaluate(1, &answer, result));
    EXPECT_EQ(result.ulNumber, mtu) << "at " << speed;
  }

  // Over lines, the note says it in general.
  ASSERT_TRUE(CompileRules("reserved Speed = 4\nrule 1 Mtu = (Speed >=\n  1000) && 9014 || 1514\n",
                           {}, &compiled, &errors));
  ASSERT_FALSE(compiled.diagnostics.empty());
  ASSERT_EQ(compiled.diagnostics.back().notes.size(), 1u);
  EXPECT_EQ(compiled.diagnostics.back().notes[0].message,
            "to choose between two numbers a and b, write '(c && a) + (!c && b)'");
}

TEST(DiagnosticsTest, WarningOptionsTurnWarningsOffOrIntoErrors) {
  // One warning for each option below, and a note, which carries no warning name and so must pass
  // through both options unchanged.
  std::vector<Diagnostic> said = {{1, 1, "a", -1, 1, Severity::kWarning, "or-operand"},
                                  {2, 1, "b", -1, 1, Severity::kWarning, "unused-reserved"},
                                  {3, 1, "c", -1, 1, Severity::kNote}};
  WarningOptions options;
  std::string error;
  ASSERT_TRUE(options.Parse("-Wno-unused-reserved", CompilerWarnings(), &error));
  ASSERT_TRUE(options.Parse("-Werror=or-operand", CompilerWarnings(), &error));
  // Apply edits the list in place: the warning turned off is removed, which takes three entries to
  // two, and the one named by -Werror= becomes an error in its old place.
  options.Apply(&said);
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0].severity, Severity::kError);
  EXPECT_EQ(said[1].severity, Severity::kNote);
  // With an empty source there is no line to quote, so only the message line is printed. The
  // brackets name both the option that raised the severity and the warning.
  EXPECT_EQ(DiagnosticsText("r.rules", "", {said[0]}),
            "r.rules:1:1: error: a [-Werror,-Wor-operand]\n");

  // The suggestion keeps the form of the option that was given, with its '-Wno-' prefix, and
  // corrects only the warning's name.
  EXPECT_FALSE(options.Parse("-Wno-or-oprand", CompilerWarnings(), &error));
  EXPECT_EQ(error, "unknown warning '-Wno-or-oprand'; did you mean '-Wno-or-operand'?");
}

}  // namespace
