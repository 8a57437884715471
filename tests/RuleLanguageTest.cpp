// The rule language: what each expression compiles to, what it answers, the
// errors, the ids, and decompile's round trip through any installation.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "RandomRules.h"
#include "RuleDataBuilder.h"
#include "check/Check.h"
#include "eval/PlainEvaluator.h"
#include "language/ExpressionText.h"
#include "language/Formatter.h"
#include "language/RuleLanguage.h"
#include "model/FileIo.h"
#include "model/RuleBinary.h"
#include "model/RuleText.h"

namespace {

using namespace rulekit;

// TreeOf puts these ahead of each expression. Speed leaves index and tag at 0, Identity is a list,
// and Port sets index 1 and tag 7, so the expected trees show all three fields. Those trees spell
// the ids out, so a change here must be made there too.
const char kDeclarations[] =
    "reserved Speed = 2\n"
    "reserved list Identity = 1\n"
    "reserved Port = 3 index 1 tag 7\n";

// A failed compile is reported with its first error, but the test goes on: gtest's fatal
// assertions work only in functions that return void. The caller then gets whatever the compile
// left behind, so check the records before reading into them.
CompiledRules Compile(const std::string& source, const IdLock& lock = {}) {
  CompiledRules compiled;
  std::vector<Diagnostic> errors;
  EXPECT_TRUE(CompileRules(source, lock, &compiled, &errors))
      << source << "\n"
      << (errors.empty() ? "" : errors[0].message);
  return compiled;
}

// The tree of rule 1 in the text form, from `expression`.
std::string TreeOf(const std::string& expression) {
  // The declarations come first, so the rule's own record is the last one. If nothing compiled,
  // the empty string makes the comparison fail where back() on an empty vector would be undefined.
  const CompiledRules compiled = Compile(kDeclarations + std::string("rule 1 X = ") + expression);
  return compiled.records.empty() ? "" : WriteTree(*compiled.records.back().root);
}

TEST(RuleLanguageTest, EachExpressionCompilesToItsTree) {
  const struct {
    const char* expression;
    const char* tree;
  } cases[] = {
      {"1 + 2 * 3", "  add\n    number 1\n    mul\n      number 2\n      number 3\n"},
      {"(1 + 2) * 3", "  mul\n    add\n      number 1\n      number 2\n    number 3\n"},
      {"7 - 2 - 1", "  sub\n    sub\n      number 7\n      number 2\n    number 1\n"},
      {"8 / 4", "  div\n    number 8\n    number 4\n"},
      // C's precedence: '!=' binds tighter than '&', which binds tighter than '|'.
      {"Speed & 0x10 != 0",
       "  and\n    reserved id=2 index=0 tag=0\n    ne\n      number 16\n      number 0\n"},
      {"1 | 2 & 3", "  or\n    number 1\n    and\n      number 2\n      number 3\n"},
      {"1 < 2 == 3 >= 4",
       "  eq\n    lt\n      number 1\n      number 2\n    ge\n      number 3\n      number 4\n"},
      {"5 > 6 != 7 <= 8",
       "  ne\n    gt\n      number 5\n      number 6\n    le\n      number 7\n      number 8\n"},
      // The lazy operators and the unary ones take the left child only as
      // their operand mode: each operand is evaluated once.
      {"!1 && ~2 || 3",
       "  or-lazy\n    and-lazy\n      not\n        number 1\n      compl\n        number 2\n    "
       "number 3\n"},
      {"Identity matches [0x1B4:0x42:*:*, 1:2:3:4]",
       "  pci-match\n    reserved id=1 index=0 tag=0\n    list 0x1b4, 0x42, *, *, 0x1, 0x2, 0x3, "
       "0x4\n"},
      {"[]", "  list\n"},
      {"Port + reserved(9) + reserved(9, 2, 3)",
       "  add\n    add\n      reserved id=3 index=1 tag=7\n      reserved id=9 index=0 tag=0\n"
       "    reserved id=9 index=2 tag=3\n"},
      {"4294967295", "  number 4294967295\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(TreeOf(c.expression), c.tree) << c.expression;
  EXPECT_EQ(TreeOf("!1"), "  not\n    number 1\n");
  // Rule 5 has no name and is allowed only because ref(5) reaches it; alone it would be an error.
  // Rule 6 has two names, so the map gets two lines for one record, and its stored value 9 stands
  // beside the tree, which stays a plain reference.
  const CompiledRules compiled = Compile("rule 5 = 1\nrule 6 B, C value 9 = ref(5)\n");
  EXPECT_EQ(WriteRuleText(compiled.records, nullptr),
            "rule 5  # offset 0 (0x0)\n  number 1\n\nrule 6 value 9  # offset 0 (0x0)\n  ref 5\n");
  EXPECT_EQ(MapText(compiled), "6=B\n6=C\n");
}

// The tools write a number back as its source writes it; a number that no
// source wrote (from rule data) in decimal below 100000, in hex from there.
TEST(RuleLanguageTest, NumbersAreWrittenBackAsTheSourceWritesThem) {
  // The numbers cover leading zeros, lower and upper case digits, an upper case prefix, zero and
  // plain decimal. Only the prefix is normalised: 0X1F comes back as 0x1F with its digits as
  // written.
  const CompiledRules compiled = Compile(
      kDeclarations + std::string("rule 1 X = 0x00020005 + 0xff + 0X1F + 0x0 + 100000 + 7"));
  ASSERT_FALSE(compiled.records.empty());
  // The expression holds only numbers, so what these two callbacks return does not show in the
  // expected text.
  const ExpressionNames names{[](uint16_t id) { return std::to_string(id); },
                              [](const Node&) { return std::string("r"); }};
  EXPECT_EQ(ExpressionText(*compiled.records.back().root, names),
            "0x00020005 + 0xff + 0x1F + 0x0 + 100000 + 7");
  // Encoding keeps a number's value but not its spelling, so after the trip the size alone
  // decides: 0xff becomes 255, 0x00020005 is above the limit and loses its leading zeros, and
  // 100000, written in decimal, comes back as 0x186a0.
  const Decoded decoded = Decode(Encode(compiled.records));
  EXPECT_EQ(ExpressionText(*decoded.rules.back().root, names),
            "0x20005 + 255 + 31 + 0 + 0x186a0 + 7");
}

TEST(RuleLanguageTest, OperatorsAnswerAsDocumented) {
  // The lazy operators do not reduce their answer to 0 or 1: 3 && 5 answers 5, and 1 || 7 answers
  // 1 where 2 || 7 answers 7. Division by zero answers 0, and 2 - 3 wraps round in 32 bits.
  const struct {
    const char* expression;
    uint32_t answer;
  } cases[] = {
      {"3 && 5", 5},
      {"0 && 5", 0},
      {"1 || 7", 1},
      {"2 || 7", 7},
      {"0 || 7", 7},
      {"7 / 0", 0},
      {"!5", 0},
      {"!0", 1},
      {"~0", 0xFFFFFFFF},
      {"2 - 3", 0xFFFFFFFF},
      {"6 & 3", 2},
      {"6 | 3", 7},
      {"[1:2:3:4] matches [1:*:3:*]", 1},
      {"[1:2:3:4] matches [2:*:*:*]", 0},
  };
  for (const auto& c : cases) {
    const CompiledRules compiled = Compile(std::string("rule 1 X = ") + c.expression);
    const RuleSet rules = EffectiveRules(compiled.records);  // the evaluator keeps a reference
    // None of these expressions reads a reserved value, so the evaluator gets no function to ask a
    // host with. The 1000 is its work budget, ample for trees this small.
    PlainEvaluator evaluator(rules, nullptr, 1000, nullptr);
    RuleResult result = {};
    ASSERT_TRUE(evaluator.Evaluate(1, nullptr, result)) << c.expression;
    EXPECT_EQ(result.ulNumber, c.answer) << c.expression;
  }
}

std::string Repeated(const std::string& text, unsigned times) {
  std::string out;
  for (unsigned i = 0; i < times; ++i) out += text;
  return out;
}

// A chain of operators that groups to the left nests the tree, not the
// parser: it compiles as deep as the tools follow.
TEST(RuleLanguageTest, ALongChainOfOperatorsCompiles) {
  // There are kMaxNesting - 1 additions above the innermost 1, so the tree is exactly kMaxNesting
  // nodes deep and the sum equals kMaxNesting. One more addition is refused in the errors test
  // below, at column 40008, where the 10000th '+' stands.
  const CompiledRules compiled = Compile("rule A = 1" + Repeated(" + 1", kMaxNesting - 1) + "\n");
  const RuleSet rules = EffectiveRules(compiled.records);
  PlainEvaluator evaluator(rules, nullptr, 100000, nullptr);
  RuleResult result = {};
  // The source gives A no id, so the id that the compiler assigned is read from the record.
  ASSERT_TRUE(evaluator.Evaluate(compiled.records[0].id, nullptr, result));
  EXPECT_EQ(result.ulNumber, kMaxNesting);
}

TEST(RuleLanguageTest, ErrorsNameTheLineColumnAndWhatIsWrong) {
  // A chain of rules each adding the one before to itself doubles the steps.
  std::string doubling = "rule R0 = reserved(1)\n";
  for (int i = 1; i <= 20; ++i) {
    doubling += "rule R" + std::to_string(i) + " = R" + std::to_string(i - 1) + " + R" +
                std::to_string(i - 1) + "\n";
  }
  // Lines and columns count from 1. In the nesting cases the first '(' or '!' stands at column 10,
  // so the 257th is at 266 and the error points at the token after it, 267, whether that is the
  // number or one more '!'.
  const struct {
    std::string source;
    int line;
    int column;
    const char* message;  // the start of the message
  } cases[] = {
      {"", 1, 1, "the source defines no rule"},
      {"rule A = B\n", 1, 10, "unknown name 'B'"},
      {"rule A = 1\nrule A = 2\n", 2, 6, "'A' is defined twice"},
      {"reserved A = 1\nrule A = 2\n", 2, 6, "'A' is defined twice"},
      {"rule A = [1:2:3:4] + 1\n", 1, 10, "a list where '+' needs a number"},
      {"reserved list L = 1\nrule A = 1 && L\n", 2, 15, "a list where '&&' needs a number"},
      {"rule A = 1 matches [1:2:3:4]\n", 1, 10, "a number where 'matches' needs a list"},
      {"rule L = [1:2:3:4]\nrule A = !L\n", 2, 11, "a list where '!' needs a number"},
      {"rule A = B\nrule B = C\nrule C = A\n", 1, 6, "a reference cycle: A -> B -> C -> A"},
      {"rule 5 A = 1\nrule 5 B = 2\n", 2, 1, "rule id 5 is used twice"},
      {"rule 70000 A = 1\n", 1, 6, "a rule id goes up to 65535, not 70000"},
      {"rule A = 4294967296\n", 1, 10, "a number goes up to 4294967295"},
      {"rule A = [1:2:3:65536]\n", 1, 17, "a list value goes up to 65535"},
      {"rule A = reserved(1, 256)\n", 1, 22, "an index goes up to 255"},
      {"rule A = 12ab\n", 1, 10, "malformed number"},
      {"rule A 1\n", 1, 8, "expected '='"},
      {"rule A = [1:2:3]\n", 1, 16, "expected ':'"},
      {"rule A = (1 + 2\n", 1, 16,
       "expected ')' to close the '(' at 1:10, found the end of the source"},
      {"rule = 1\n", 1, 6, "expected a rule id or a name"},
      {"rule rule = 1\n", 1, 6, "'rule' is a keyword"},
      {"rule A value 5 = [1:2:3:4]\n", 1, 1, "a stored value replaces the rule's number"},
      {"replaced rule 5 = 1\n", 1, 10, "no later rule of id 5 replaces"},
      {"rule A = 1 $\n", 1, 12, "unexpected character '$'"},
      {"rule A = 1 + ref(9)\n", 1, 14, "no rule has id 9"},
      {"rule A = 1\nrule 5 = 2\n", 2, 1, "nothing reaches rule 5: it has no name"},
      {"rule A = \"odd\n", 1, 14, "a quoted name ends"},
      {"rule \"A\\x1aB\" = 1\n", 1, 6, "a name holds no byte 0x1A"},
      {"rule 1 A tree\n  add\n    number 1\n      number 2\n", 4, 7, "a leaf has no children"},
      {"rule 1 A tree # the tree follows\n\n  numbr 1\n", 3, 3, "expected a node"},
      {"rule A = " + std::string(257, '(') + "1" + std::string(257, ')') + "\n", 1, 267,
       "the expression nests deeper than 256 levels"},
      {"rule A = " + std::string(300, '!') + "1\n", 1, 267,
       "the expression nests deeper than 256 levels"},
      // A refused statement leaves the depth as it was: the one after it,
      // at the limit, is no error.
      {"rule A = " + std::string(257, '!') + "1\nrule B = " + std::string(256, '!') + "1\n", 1, 267,
       "the expression nests deeper than 256 levels"},
      {"rule A = 1" + Repeated(" + 1", kMaxNesting) + "\n", 1, 40008,
       "the expression nests deeper than 10000 levels"},
      {doubling, 21, 1, "rule R20 may take 4194301 steps, beyond the module's work budget"},
  };
  for (const auto& c : cases) {
    CompiledRules compiled;
    std::vector<Diagnostic> errors;
    ASSERT_FALSE(CompileRules(c.source, {}, &compiled, &errors)) << c.source;
    ASSERT_FALSE(errors.empty());
    const Diagnostic& error = errors.back();
    EXPECT_EQ(error.line, c.line) << c.source << error.message;
    EXPECT_EQ(error.column, c.column) << c.source << error.message;
    // rfind from position 0 can match only at the start, so this is a prefix test: the table may
    // leave out the end of a message.
    EXPECT_EQ(error.message.rfind(c.message, 0), 0u) << c.source << " gave: " << error.message;
  }
}

TEST(RuleLanguageTest, AssignedIdsStayWithTheirRules) {
  // Assigned ids start at 1000, but C fixes that one although it comes last in the source. Fixed
  // ids therefore have to be known before any are assigned, and A starts at 1001.
  CompiledRules first = Compile("rule A = 1\nrule B = 2\nrule 1000 C = 3\n");
  EXPECT_EQ(MapText(first), "1001=A\n1002=B\n1000=C\n");
  EXPECT_TRUE(first.idsAdded);
  IdLock lock;
  // The lock goes through its text form, as it would through a file. C is absent from it, since
  // only assigned ids are locked.
  ASSERT_TRUE(ParseIdLock(IdLockText(first.ids), &lock));
  EXPECT_EQ(lock, (IdLock{{"A", 1001}, {"B", 1002}}));

  // A rule added before the others, and one taken away: the others keep
  // their ids, and the one taken away keeps its id in the lock.
  const CompiledRules second = Compile("rule D = 4\nrule 1000 C = 3\nrule A = 1\n", lock);
  // D takes 1003 because 1000 is fixed by C, 1001 is A's, and 1002 stays reserved for B although B
  // has left the source.
  EXPECT_EQ(MapText(second), "1003=D\n1000=C\n1001=A\n");
  EXPECT_EQ(second.ids, (IdLock{{"A", 1001}, {"B", 1002}, {"D", 1003}}));
  // Nothing new: the lock stays as it is.
  EXPECT_FALSE(Compile("rule A = 1\n", second.ids).idsAdded);
  // An id that the source fixes wins over the lock's: A takes the lowest id
  // that is neither fixed nor locked.
  EXPECT_EQ(MapText(Compile("rule 1001 E = 1\nrule A = 2\n", second.ids)), "1001=E\n1000=A\n");
  // Three malformed lines: an id beyond 65535, a name without an id, and a quoted name that is not
  // closed.
  IdLock bad;
  EXPECT_FALSE(ParseIdLock("A 70000\n", &bad));
  EXPECT_FALSE(ParseIdLock("A\n", &bad));
  EXPECT_FALSE(ParseIdLock("\"A 5\n", &bad));

  // Every name that a source can hold keeps its id through the lock: one
  // that starts as a comment or a quoted name would is written quoted, the
  // rest as lock files have always held them.
  const IdLock names = {
      {"#hash", 1000}, {"\"quoted\"", 1001}, {"link-speed", 1002}, {"Plain", 1003}};
  const std::string text = IdLockText(names);
  // The entries come in byte order of their names: the quote character sorts before '#', and upper
  // case before lower case. The leading line break in the pattern means that the first entry must
  // start a line of its own.
  EXPECT_NE(text.find("\n\"\\\"quoted\\\"\" 1001\n\"#hash\" 1000\nPlain 1003\nlink-speed 1002\n"),
            std::string::npos)
      << text;
  IdLock read;
  ASSERT_TRUE(ParseIdLock(text, &read)) << text;
  EXPECT_EQ(read, names);
}

// How the ids came about, said at the names concerned.
TEST(RuleLanguageTest, IdsAreSaidAloud) {
  // Joins the diagnostics of one severity as "line:column message" lines, so an empty expected
  // string asserts that nothing of that severity was said.
  auto text = [](const std::vector<Diagnostic>& said, Severity severity) {
    std::string out;
    for (const Diagnostic& e : said) {
      if (e.severity != severity) continue;
      out += std::to_string(e.line) + ":" + std::to_string(e.column) + " " + e.message + "\n";
    }
    return out;
  };
  // With 1000 and 1001 locked, the next new name gets 1002. In the last case Fixed takes 1000 from
  // A, and A moves to 1002 rather than 1001, which still belongs to B.
  const IdLock lock = {{"A", 1000}, {"B", 1001}};
  const struct {
    const char* source;
    const char* notes;
    const char* warnings;
  } cases[] = {
      {"rule A = 1\nrule B = 2\n", "", ""},
      {"rule A = 1\nrule B = 2\nrule New = 3\n", "3:6 'New' takes id 1002\n", ""},
      {"rule A = 1\nrule C = 2\n",
       "2:6 'C' takes id 1002\n2:6 'B' of the id lock is no longer in the source: its id 1001 "
       "stays reserved "
       "there; if 'C' is 'B' renamed, give it id 1001 in the lock file\n",
       ""},
      {"rule 1000 Fixed = 1\nrule A = 1\nrule B = 2\n", "",
       "2:6 'A' moves from id 1000 to id 1002: rule 'Fixed' now fixes id 1000\n"},
  };
  for (const auto& c : cases) {
    const CompiledRules compiled = Compile(c.source, lock);
    EXPECT_EQ(text(compiled.diagnostics, Severity::kNote), c.notes) << c.source;
    EXPECT_EQ(text(compiled.diagnostics, Severity::kWarning), c.warnings) << c.source;
  }
}

// decompile then compile: the same bytes and the same names.
void ExpectRoundTrip(const std::string& bytes, const std::string& mapText) {
  // The bytes must be whole records, as a damaged end could not come back from the source. A fatal
  // failure here leaves only this function, so a caller's loop goes on to its next input.
  const Decoded decoded = Decode(bytes);
  ASSERT_FALSE(decoded.damaged);
  const RuleMap map = ParseRuleMap(mapText);
  const std::string source = DecompileRules(decoded.rules, map);
  CompiledRules compiled;
  std::vector<Diagnostic> errors;
  ASSERT_TRUE(CompileRules(source, {}, &compiled, &errors))
      << errors[0].line << ":" << errors[0].column << ": " << errors[0].message << "\n"
      << source;
  EXPECT_EQ(Encode(compiled.records), bytes) << source;
  // Both maps pass through DistinctNames and are cut down to name and id, in order, so other
  // fields of an entry cannot make them differ.
  const auto names = [](const RuleMap& m) {
    std::vector<std::pair<std::string, uint16_t>> out;
    for (const MapEntry& entry : DistinctNames(m)) out.push_back({entry.name, entry.id});
    return out;
  };
  EXPECT_EQ(names(ParseRuleMap(MapText(compiled))), names(map)) << source;
}

TEST(RuleLanguageTest, DecompileThenCompileGivesTheSameBytes) {
  std::string sample;
  std::string sampleMap;
  ASSERT_TRUE(ReadWholeFile(SAMPLE_DATA, &sample));
  ASSERT_TRUE(ReadWholeFile(SAMPLE_MAP, &sampleMap));
  ExpectRoundTrip(sample, sampleMap);

  using namespace fixture;
  const struct {
    Bytes bytes;
    const char* map;
  } fixtures[] = {
      {Tree(1, fixture::Node(Op(0, 261), Leaf(Num(1)), Leaf(Num(2)))) +
           TreeWithValue(7, 5, Leaf(Ref(1))),
       "1=Sum 7=Five 7=Alias 9=NoTree 3=rule 4=\"quoted\" 5=caf\xc3\xa9 6=a=b"},
      {Tree(3, RightOnly(Op(0, 274), Leaf(Num(1)))), ""},
      {Tree(4, fixture::Node(Num(7), Leaf(Num(1)), Leaf(Num(2)))), "4=Leafy"},
      {Tree(5, Leaf(Ref(6))) + Tree(6, Leaf(Ref(5))), "5=Ping 6=Pong"},  // a cycle
      {Tree(5, Leaf(Num(1))) + Tree(5, Leaf(Num(2))), "5=Replaced"},
      {Tree(8, fixture::Node(Op(0, 261), Leaf(List({1, 2, 3, 4})), Leaf(Num(1)))), "8=Mistyped"},
      {TreeWithValue(9, 1, Leaf(List({1, 2, 3, 4}))), "9=ValueOverList"},
      {Tree(2, fixture::Node(Op(3, 261), Leaf(Num(1)), Leaf(Num(2)))) +
           Tree(3, Leaf(List({1, 2, 3}))),
       "2=Mode3"},
      {SharedReferenceChain(30), ""},  // over the budget
      {Tree(1, Leaf(Reserved(9, 2, 3))) + Tree(2, Leaf(Ref(77))), "1=R 2=Dangling"},
  };
  for (const auto& f : fixtures) ExpectRoundTrip(f.bytes, f.map);

  // Deeper than decompile writes as an expression: a chain of '!' as deep as
  // the tools follow, and a chain of '+' that groups to the left.
  ExpectRoundTrip(Tree(1, Chain(kMaxNesting)), "1=Nots");
  // A node's bytes come before its left child's, and those before its right child's. So 999 adds
  // in a row, each with its children left empty here, nest to the left; the first leaf is the
  // innermost left operand, and the 999 leaves after it are the right operands from the inside
  // out.
  Bytes sums;
  for (unsigned i = 1; i < 1000; ++i) sums += fixture::Node(Op(0, 261), "", "");
  sums += Leaf(Num(1));
  for (unsigned i = 1; i < 1000; ++i) sums += Leaf(Num(2));
  ExpectRoundTrip(Tree(2, sums), "2=Sums");

  // A fixed seed makes mt19937 give the same sequence on each run, so a failing round can be
  // repeated.
  std::mt19937 random(20261223);
  for (int round = 0; round < 300; ++round) {
    std::vector<Rule> records = RandomRecords(random);
    std::string map;
    for (const Rule& record : records) {
      // About half of the records get a name; the others must survive the trip by their id alone.
      if (random() % 2 != 0)
        map += std::to_string(record.id) + "=N" + std::to_string(record.id) + " ";
    }
    ExpectRoundTrip(Encode(records), map);
  }
}

// Every file of the rule data fuzz corpus, as far as its records are whole.
TEST(RuleLanguageTest, DecompileThenCompileGivesTheSameBytesForTheFuzzCorpus) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(RULE_DATA_CORPUS)) {
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(entry.path().string(), &bytes));
    const Decoded decoded = Decode(bytes);
    // A file without a single whole record gives nothing to compare and is not counted.
    if (decoded.rules.empty()) continue;
    ++files;
    // The decoded records are encoded again instead of passing the file's bytes, because
    // ExpectRoundTrip refuses damaged data and a corpus file may end in the middle of a record.
    ExpectRoundTrip(Encode(decoded.rules), "");
  }
  // Without this an empty corpus directory, or one where nothing decodes, would pass unnoticed.
  EXPECT_GT(files, 0u);
}

// Random sources in the language: typed expressions over every operator,
// reserved values and references to earlier rules.
class SourceGenerator {
 public:
  // The generator is kept by reference: it must outlive this object, and each source drawn moves
  // the caller's sequence on.
  explicit SourceGenerator(std::mt19937& random) : m_random(random) {}

  std::string Source() {
    std::string source = "reserved N = 1\nreserved list L = 2 index 3\n";
    // The kinds belong to one source only; entries left from an earlier one would describe the
    // wrong rules.
    m_lists.clear();
    const int rules = 1 + Pick(4);
    // The loop counts in a member because the expression functions read it to refer only to rules
    // before the current one. That rules out reference cycles, which the compiler refuses.
    for (m_rule = 0; m_rule < rules; ++m_rule) {
      const bool list = Pick(6) == 0;
      m_lists.push_back(list);
      // A stored value is given only to rules that answer a number, since the compiler refuses one
      // that would stand in for a list.
      source += "rule R" + std::to_string(m_rule) + (Pick(3) == 0 && !list ? " value 7" : "") +
                " = " + (list ? ListExpression(2) : Number(3)) + "\n";
    }
    return source;
  }

 private:
  std::string Number(int depth) {
    static const char* const kBinary[] = {
        "+", "-", "*", "/", ">", "<", ">=", "<=", "==", "!=", "&", "|", "&&", "||"};
    // Cases 0 to 2 are leaves, so at depth 0 the recursion ends. Above that, 3 and 4 are the unary
    // operators and matches, and both 5 and 6 fall to the default, which makes binary operators
    // twice as likely as either.
    switch (depth == 0 ? Pick(2) : Pick(7)) {
      case 0:
        // The engine yields 32 bits, so the literal can reach 4294967295, the largest number the
        // language accepts, and never passes it.
        return std::to_string(m_random());
      case 1:
        return "N";
      case 2: {
        // The first rule has nothing earlier to refer to and gets -1. That, or a target that
        // answers a list, falls back to an undeclared reserved value, so the expression keeps its
        // type.
        const int target = m_rule == 0 ? -1 : Pick(m_rule - 1);
        return target >= 0 && !m_lists[target] ? "R" + std::to_string(target) : "reserved(4, 1)";
      }
      case 3:
        return std::string(Pick(1) == 0 ? "!" : "~") + "(" + Number(depth - 1) + ")";
      case 4:
        return "(" + ListExpression(depth - 1) + " matches " + ListExpression(depth - 1) + ")";
      default:
        // The parentheses fix the grouping whatever operator is drawn. Pick includes its bound, so
        // 13 reaches all 14 entries of kBinary.
        return "(" + Number(depth - 1) + " " + kBinary[Pick(13)] + " " + Number(depth - 1) + ")";
    }
  }

  std::string ListExpression(int depth) {
    // A list is L, an earlier list rule or a literal. None of these recurses, so depth only
    // decides whether a reference is allowed.
    if (Pick(2) == 0) return "L";
    const int target = m_rule == 0 ? -1 : Pick(m_rule - 1);
    if (depth > 0 && target >= 0 && m_lists[target]) return "R" + std::to_string(target);
    std::string list = "[";
    // Zero to three groups, so the empty list "[]" occurs as well. Each group has four values, and
    // the first can reach 65535, the largest a list holds.
    for (int group = Pick(3); group > 0; --group) {
      list += std::to_string(Pick(0xFFFF)) + ":*:" + std::to_string(Pick(9)) + ":0x1B4" +
              (group > 1 ? ", " : "");
    }
    return list + "]";
  }

  // The bound is included: Pick(2) gives 0, 1 or 2. A max of -1 would divide by zero, which is why
  // callers test for the first rule before they pass m_rule - 1.
  int Pick(int max) { return static_cast<int>(m_random() % static_cast<unsigned>(max + 1)); }

  std::mt19937& m_random;
  int m_rule = 0;
  // Entry i says whether rule Ri answers a list. It is filled before the rule's expression is
  // drawn, and references read only entries below m_rule.
  std::vector<bool> m_lists;
};

TEST(RuleLanguageTest, RandomSourcesCompileToInstallationsThatCheckFindsClean) {
  std::mt19937 random(20261224);
  SourceGenerator generator(random);
  for (int round = 0; round < 300; ++round) {
    const std::string source = generator.Source();
    const CompiledRules compiled = Compile(source);
    for (const Diagnostic& said : compiled.diagnostics) {  // the lints may speak; check may not
      // What the compiler said may not carry the name of any kind of finding that the check
      // reports.
      for (const WarningInfo& kind : FindingKinds())
        EXPECT_NE(said.warning, kind.name) << source << said.message;
    }
    const std::string bytes = Encode(compiled.records);
    const RuleMap map = ParseRuleMap(MapText(compiled));
    // The check sees the encoded bytes and the map text parsed again, as it would for installed
    // files, rather than the compiler's own structures.
    const std::vector<Finding> findings = CheckRuleData(bytes, &map);
    EXPECT_TRUE(findings.empty()) << source << findings[0].kind << ": " << findings[0].message;
    ExpectRoundTrip(bytes, MapText(compiled));
  }
}

}  // namespace

namespace {

// The source with its white space changed at random: wider spaces, line
// breaks, tabs and, when `comments`, comments at the ends of lines.
std::string Respaced(const std::string& source, std::mt19937& random, bool comments) {
  // The breaks are followed by indentation, so a statement that is split goes on in an indented
  // line.
  static const char* const kSpaces[] = {" ", "   ", "\n    ", "\t", "\n\t\t"};
  std::string out;
  // Only spaces are replaced; the source's own line breaks stay. Each space must stand between
  // tokens, so a source with a space inside a quoted name would change its meaning here.
  for (char c : source) {
    if (c != ' ') {
      out += c;
      continue;
    }
    // One draw is made for each space. With comments, 7 inserts one, ended by a line break so that
    // it does not swallow the rest of the statement; without them 7 % 5 = 2 gives a plain line
    // break.
    const unsigned pick = random() % 8;
    if (comments && pick == 7) {
      out += "  # note\n  ";
    } else {
      out += kSpaces[pick % 5];
    }
  }
  return out;
}

// fmt changes only white space: the compiled bytes stay, formatting twice
// is formatting once, and sources that differ only in white space format
// alike.
void ExpectFormatKeepsMeaning(const std::string& source, const std::string& what) {
  std::string formatted;
  std::vector<Diagnostic> errors;
  ASSERT_TRUE(FormatSource(source, &formatted, &errors)) << what << "\n"
                                                         << source << errors[0].message;
  // Formatting the formatted text must change nothing, which is what makes the result usable as a
  // canonical form.
  std::string again;
  ASSERT_TRUE(FormatSource(formatted, &again, &errors)) << what;
  EXPECT_EQ(again, formatted) << what << "\n" << source;
  CompiledRules before;
  CompiledRules after;
  // Both compiles start from an empty lock, so assigned ids depend on the sources alone and the
  // bytes and maps can be compared directly.
  ASSERT_TRUE(CompileRules(source, {}, &before, &errors)) << what;
  ASSERT_TRUE(CompileRules(formatted, {}, &after, &errors)) << what << "\n" << formatted;
  EXPECT_EQ(Encode(after.records), Encode(before.records)) << what << "\n" << formatted;
  EXPECT_EQ(MapText(after), MapText(before)) << what;
}

TEST(RuleLanguageTest, FormattingKeepsTheBytesAndIsIdempotent) {
  std::string sample;
  ASSERT_TRUE(ReadWholeFile(std::string(SAMPLE_SOURCE_DIR) + "/adapter-rules.rules", &sample));
  ExpectFormatKeepsMeaning(sample, "the sample");
  for (const auto& entry : std::filesystem::directory_iterator(RULE_SOURCE_CORPUS)) {
    std::string source;
    ASSERT_TRUE(ReadWholeFile(entry.path().string(), &source));
    CompiledRules compiled;
    std::vector<Diagnostic> errors;
    // A corpus file that does not compile is skipped: it has no bytes for the formatter to keep.
    if (CompileRules(source, {}, &compiled, &errors))
      ExpectFormatKeepsMeaning(source, entry.path().string());
  }
  std::mt19937 random(20261225);
  SourceGenerator generator(random);
  for (int round = 0; round < 300; ++round) {
    const std::string source = generator.Source();
    ExpectFormatKeepsMeaning(source, "random source");
    // With comments added only the meaning is compared, since the comments are part of the
    // formatted text and make it differ from the original's.
    ExpectFormatKeepsMeaning(Respaced(source, random, true), "respaced with comments");
    std::string canonical;
    std::string respaced;
    std::vector<Diagnostic> errors;
    ASSERT_TRUE(FormatSource(source, &canonical, &errors));
    // Respaced without comments, the two sources differ in white space alone, so they must format
    // to the same text, character for character.
    ASSERT_TRUE(FormatSource(Respaced(source, random, false), &respaced, &errors));
    EXPECT_EQ(respaced, canonical) << source;
  }
}

}  // namespace
