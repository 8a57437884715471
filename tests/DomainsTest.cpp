// Declared domains of reserved values: what the language reads, the lints
// that they make possible, and the values that test files and adapter files
// may give under them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CompiledSource.h"
#include "LinkedModule.h"
#include "host/ReservedValues.h"
#include "language/RuleLanguage.h"
#include "ruletest/Coverage.h"
#include "ruletest/TestFile.h"
#include "ruletest/TestRunner.h"

namespace {

using namespace rulekit;

using compiled_source::Compile;

// Checks that a declared domain holds just the values it names, that lints draw conclusions from
// it, and that values given in test files and for adapters are held to it. The tests compile small
// sources and work on the domains kept in the compiled rules: OnlyDomain picks the single one, and
// Prepared resolves a test file's givens against them. Domains are handed on by reference or
// pointer, so the CompiledRules that owns them must outlive each use.
const ReservedDomain& OnlyDomain(const CompiledRules& compiled) {
  EXPECT_EQ(compiled.domains.size(), 1u);
  return compiled.domains.begin()->second;
}

TEST(DomainsTest, ADeclarationSaysWhatHostsAnswer) {
  // The values are chosen at the edges: for 1..8 both ends are inside, and 0 and 9 are outside.
  const struct {
    const char* declaration;
    std::vector<uint32_t> inside;
    std::vector<uint32_t> outside;
    bool unanswered;
  } numbers[] = {
      {"reserved S = 2 in {10, 100, 1000}", {10, 100, 1000}, {0, 11, 999, 1001}, false},
      {"reserved S = 2 in 1..8", {1, 4, 8}, {0, 9}, false},
      {"reserved S = 2 in {1, 4..6, 0xFFFFFFFF} or unanswered",
       {1, 4, 6, 0xFFFFFFFF},
       {2, 7},
       true},
      {"reserved S = 2 in 0x10000..0x9FFFF", {0x10000, 0x9FFFF}, {0xFFFF, 0xA0000}, false},
  };
  for (const auto& c : numbers) {
    const CompiledRules compiled = Compile(std::string(c.declaration) + "\nrule X = S\n");
    const ReservedDomain& domain = OnlyDomain(compiled);
    for (uint32_t value : c.inside) EXPECT_TRUE(domain.Contains(value)) << c.declaration << value;
    for (uint32_t value : c.outside) EXPECT_FALSE(domain.Contains(value)) << c.declaration << value;
    EXPECT_EQ(domain.unanswered, c.unanswered) << c.declaration;
    // Text() must give back the declaration as written, so the table spells its sets the way
    // Text() does, with the same blanks and the same choice of decimal or hex.
    EXPECT_EQ("reserved S = 2 " + domain.Text(), c.declaration);
  }

  using List = std::vector<uint16_t>;
  // A list is inside only if it is one group of four: three numbers are outside, and so are eight,
  // even where each half would fit. A '*' takes 0xFFFF like any other number, unless the
  // declaration ends in 'without wildcards'.
  const struct {
    const char* declaration;
    std::vector<List> inside;
    std::vector<List> outside;
  } lists[] = {
      {"reserved list P = 1 in [0x1B4:0x42:*:*, 0x1B4:0x41:*:*]",
       {{0x1B4, 0x42, 1, 2}, {0x1B4, 0x41, 0xFFFF, 0xFFFF}},
       {{0x1B4, 0x43, 1, 2}, {0x1B4, 0x42, 1}, {0x1B4, 0x42, 1, 2, 0x1B4, 0x42, 1, 2}}},
      {"reserved list P = 1 in [*:*:*:*] without wildcards",
       {{1, 2, 3, 4}},
       {{1, 0xFFFF, 3, 4}, {0xFFFF, 2, 3, 4}}},
  };
  for (const auto& c : lists) {
    const CompiledRules compiled =
        Compile(std::string(c.declaration) + "\nrule X = P matches [1:2:3:4]\n");
    const ReservedDomain& domain = OnlyDomain(compiled);
    for (const List& list : c.inside) EXPECT_TRUE(domain.Contains(list)) << c.declaration;
    for (const List& list : c.outside) EXPECT_FALSE(domain.Contains(list)) << c.declaration;
  }

  // A domain is knowledge of the source: the rule data is the same without it.
  EXPECT_EQ(Compile("reserved S = 2 in 1..8\nrule X = S\n").records.size(), 1u);
  // The text of the map is compared too, so a domain may not leave a trace there either.
  EXPECT_EQ(MapText(Compile("reserved S = 2 in 1..8\nrule X = S\n")),
            MapText(Compile("reserved S = 2\nrule X = S\n")));
}

TEST(DomainsTest, ABadDomainIsAnErrorAtItsPlace) {
  // Columns count from 1, and 'reserved S = 2 in ' is 18 characters long, so a bad domain starts
  // at 19. A missing '}' is reported one past the last token, at 24. 0x100000000 is 4294967296,
  // one more than the largest value.
  const struct {
    const char* source;
    int column;
    const char* says;
  } cases[] = {
      {"reserved S = 2 in 8..1", 19, "a range runs from its smaller value to its larger"},
      {"reserved S = 2 in [1:2:3:4]", 19, "a number's domain is a set"},
      {"reserved list P = 1 in {1, 2}", 24, "the PCI groups that the host's list is one of"},
      {"reserved S = 2 in {1, 2", 24, "'}' or ',' after a member of the set"},
      {"reserved S = 2 in 1..8 or maybe", 27, "'unanswered' after 'or'"},
      {"reserved list P = 1 in [1:2:3:4] without", 41, "'wildcards' after 'without'"},
      {"reserved S = 2 in 0x100000000", 19, "a value of the domain goes up to 4294967295"},
  };
  for (const auto& c : cases) {
    CompiledRules compiled;
    std::vector<Diagnostic> errors;
    EXPECT_FALSE(CompileRules(std::string(c.source) + "\n", {}, &compiled, &errors)) << c.source;
    ASSERT_FALSE(errors.empty()) << c.source;
    EXPECT_EQ(errors[0].line, 1) << c.source;
    EXPECT_EQ(errors[0].column, c.column) << c.source << ": " << errors[0].message;
    EXPECT_NE(errors[0].message.find(c.says), std::string::npos) << errors[0].message;
  }
}

TEST(DomainsTest, EachDomainLintHasItsCaseAndItsCounterCase) {
  const std::string declarations =
      "reserved Speed = 2 in {10, 100, 1000, 10000}\n"
      "reserved Ports = 5 in 1..8 or unanswered\n"
      "reserved list Id = 1 in [0x1B4:0x42:*:*, 0x1B4:0x41:*:*]\n";
  // 'Speed > 100000' can never hold and 'Ports >= 1' holds for each of 1..8, so both warn. 'Speed
  // >= 1000' only splits the set into {10, 100} and {1000, 10000}, which leaves two pairs that no
  // rule tells apart. The added 'Speed < 50' separates the first pair and 'Speed == 10000' the
  // second.
  const struct {
    const char* rules;
    const char* lint;
    int found;  // how many times it warns
  } cases[] = {
      {"rule X = Speed > 100000", "domain-comparison", 1},
      {"rule X = Speed > 1000", "domain-comparison", 0},
      {"rule X = Ports >= 1", "domain-comparison", 1},
      {"rule X = Ports == 9", "domain-comparison", 1},
      {"rule X = Ports == 8", "domain-comparison", 0},
      {"rule X = 0 < Ports", "domain-comparison", 1},
      // 10 and 100 are told apart by nothing; 1000 and 10000 neither.
      {"rule X = Speed >= 1000", "domain-member", 2},
      {"rule X = Speed >= 1000\nrule Y = Speed < 50 || Speed == 10000", "domain-member", 0},
      {"rule X = Speed * 2", "domain-member", 0},  // used as a number: every member counts
      {"rule X = Id matches [0x1B4:0x43:*:*, 0x1B4:0x42:*:*]", "domain-group", 1},
      {"rule X = Id matches [0x1B4:0x42:0x1C0:*, *:0x41:*:*]", "domain-group", 0},
  };
  for (const auto& c : cases) {
    const std::string source = declarations + c.rules + "\n";
    CompiledRules compiled;
    std::vector<Diagnostic> errors;
    ASSERT_TRUE(CompileRules(source, {}, &compiled, &errors)) << source << errors[0].message;
    int found = 0;
    // Only the lint under test is counted, so declarations that a case leaves unused do not
    // disturb the result.
    for (const Diagnostic& d : compiled.diagnostics) found += d.warning == c.lint;
    EXPECT_EQ(found, c.found) << c.rules;
  }
}

// The test runner's resolution of a test file's givens against `source`.
std::vector<Diagnostic> Prepared(const CompiledRules& compiled, const std::string& tests,
                                 bool allowOutside) {
  TestFile file;
  Diagnostic error;
  EXPECT_TRUE(ParseTestFile(tests, &file, &error)) << error.message;
  TestRunner runner;
  // Set before Prepare, because Prepare is what checks the givens. No case is run here.
  runner.AllowOutsideDomain(allowOutside);
  std::vector<Diagnostic> errors;
  runner.Prepare(file, compiled, "r.rules", &errors);
  return errors;
}

TEST(DomainsTest, AValueOutsideItsDomainIsAnErrorWhereItIsGivenUnlessAllowed) {
  // Only Ports may be unanswered, so the same given is an error for Speed and accepted for Ports.
  const CompiledRules compiled = Compile(
      "reserved Speed = 2 in {100, 1000}\n"
      "reserved Ports = 5 in 1..8 or unanswered\n"
      "reserved list Id = 1 in [0x1B4:*:*:*] without wildcards\n"
      "rule X = (Id matches [0x1B4:*:*:*]) && Speed + Ports\n");
  const struct {
    const char* given;
    bool inside;
  } cases[] = {
      {"given Speed = 1000", true},
      {"given Speed = 999", false},
      {"given Speed = unanswered", false},
      {"given Ports = unanswered", true},
      {"given Ports = 9", false},
      {"given Id = 0x1B4:0x42:0x1:0x2", true},
      {"given Id = 0x1B4:0xFFFF:0x1:0x2", false},
      {"given Id = 0x1B5:0x42:0x1:0x2", false},
      {"given reserved(2) = 7", true},  // a raw value names no declaration
  };
  for (const auto& c : cases) {
    const std::string tests =
        std::string("source \"r.rules\"\ncase \"one\"\n  ") + c.given + "\n  expect X = 1\n";
    // The given is the third line of the text, after 'source' and 'case', which is the line that
    // the error must name. Its note points into the rule source instead.
    const std::vector<Diagnostic> errors = Prepared(compiled, tests, false);
    EXPECT_EQ(errors.empty(), c.inside) << c.given;
    if (!errors.empty()) {
      EXPECT_EQ(errors[0].line, 3) << c.given;
      EXPECT_NE(errors[0].message.find("outside its declared domain"), std::string::npos)
          << errors[0].message;
      ASSERT_EQ(errors[0].notes.size(), 1u);
      EXPECT_EQ(errors[0].notes[0].path, "r.rules");
    }
    // With outside values allowed, every one of the givens resolves, also those that were errors
    // above.
    EXPECT_TRUE(Prepared(compiled, tests, true).empty()) << c.given;
  }

  // Adapter values, as eval and impact read them.
  ReservedValues values;
  values.declared["Speed"] = {2, 0, false, &compiled.domains.begin()->second};
  // The first domain in the map may belong to another value, so the pointer set above is only a
  // start. Domains and names share their keys, and the loop finds by name the domain that is
  // Speed's.
  for (const auto& [key, domain] : compiled.domains) {
    if (compiled.reservedNames.at(key) == "Speed") values.declared["Speed"].domain = &domain;
  }
  Diagnostic error;
  EXPECT_TRUE(ParseReserved("Speed=100", &values, &error));
  EXPECT_FALSE(ParseReserved("Speed=7", &values, &error));
  EXPECT_NE(error.message.find("outside the declared domain, in {100, 1000}"), std::string::npos)
      << error.message;
  // In 'Speed=7' the value is the seventh character: the error points at the value and not at the
  // name.
  EXPECT_EQ(error.column, 7);
  values.outsideDomainAllowed = true;
  EXPECT_TRUE(ParseReserved("Speed=7", &values, &error));
}

TEST(DomainsTest, CoverageNamesTheDomainValuesThatNoCaseGives) {
  const CompiledRules compiled = Compile(
      "reserved Speed = 2 in {100, 1000, 10000} or unanswered\n"
      "reserved Ports = 5 in 1..8\n"
      "reserved list Id = 1 in [0x1B4:0x42:*:*, 0x1B4:0x41:*:*]\n"
      "rule X = (Id matches [0x1B4:*:*:*]) && Speed + Ports\n");
  TestFile file;
  Diagnostic error;
  // The 'given Ports = 1' before the cases holds for case "a", while case "b" gives its own 8.
  // Together they give both ends of 1..8.
  ASSERT_TRUE(
      ParseTestFile("source \"r.rules\"\n"
                    "given Ports = 1\n"
                    "case \"a\"\n  given Speed = 100\n  given Id = 0x1B4:0x42:1:2\n"
                    "  expect X = 1\n"
                    "case \"b\"\n  given Speed = unanswered\n  given Ports = 8\n"
                    "  expect X = 1\n",
                    &file, &error))
      << error.message;
  // Ports draws no line although 2 to 7 are not given. 'unanswered' counts as given through case
  // "b", so only 1000 and 10000 remain for Speed. Id comes first although it is declared last.
  const std::vector<std::string> lines = DomainValuesNotGiven(file, compiled);
  const std::vector<std::string> expected = {
      "Id (in [0x1B4:0x42:*:*, 0x1B4:0x41:*:*]): no case gives [0x1b4:0x41:*:*]",
      "Speed (in {100, 1000, 10000} or unanswered): no case gives 1000, 10000",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
