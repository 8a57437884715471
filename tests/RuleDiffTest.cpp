// The diff's verdicts against what the module answers: pairs of rule sets
// with their known verdicts, random pairs whose every counterexample the
// module confirms and whose every `same` random adapters do not contradict,
// the adapters that solve finds, and the deep check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "CompiledSource.h"
#include "LinkedModule.h"
#include "RandomRules.h"
#include "eval/PlainEvaluator.h"
#include "host/ReservedValues.h"
#include "language/RuleLanguage.h"
#include "model/RuleBinary.h"
#include "prove/RuleDiff.h"
#include "semantics/RuleAnalysis.h"

namespace {

using namespace rulekit;

using compiled_source::Compile;

RuleSetSide SideOf(const CompiledRules& compiled) {
  RuleSetSide side;
  side.records = Decode(Encode(compiled.records)).rules;
  side.names = DistinctNames(RuleMap{compiled.names, {}});
  return side;
}

// What the module answers for `name` under the adapter's lines.
ModelAnswer ModuleAnswer(LinkedModule& module, const std::string& name,
                         const rulekit::ReservedValues& values) {
  return AnswerThrough(module, name, const_cast<rulekit::ReservedValues*>(&values),
                       rulekit::AnswerReserved);
}

rulekit::ReservedValues AdapterValues(const std::vector<std::string>& adapter) {
  rulekit::ReservedValues values;
  for (const std::string& line : adapter) {
    Diagnostic error;
    EXPECT_TRUE(rulekit::ParseReserved(line, &values, &error)) << line << ": " << error.message;
  }
  return values;
}

std::string Text(const ModelAnswer& a) {
  if (!a.ok) return "false";
  if (!a.isList) return std::to_string(a.number);
  std::string text = "[";
  for (uint16_t v : a.list) text += std::to_string(v) + " ";
  return text + "]";
}

// Each counterexample, evaluated through the module on both sides, gives
// the answers the model predicted, and they differ.
void ExpectConfirmed(const CompiledRules& before, const CompiledRules& after,
                     const RuleVerdict& verdict) {
  LinkedModule oldModule(before);
  LinkedModule newModule(after);
  const rulekit::ReservedValues values = AdapterValues(verdict.adapter);
  const ModelAnswer was = ModuleAnswer(oldModule, verdict.name, values);
  const ModelAnswer is = ModuleAnswer(newModule, verdict.name, values);
  EXPECT_TRUE(SameAnswer(was, verdict.before))
      << verdict.name << ": model " << Text(verdict.before) << ", module " << Text(was);
  EXPECT_TRUE(SameAnswer(is, verdict.after))
      << verdict.name << ": model " << Text(verdict.after) << ", module " << Text(is);
  EXPECT_FALSE(SameAnswer(was, is)) << verdict.name;
}

const RuleVerdict* Find(const std::vector<RuleVerdict>& verdicts, const std::string& name) {
  for (const RuleVerdict& verdict : verdicts) {
    if (verdict.name == name) return &verdict;
  }
  return nullptr;
}

TEST(RuleDiffTest, PairsGetTheirVerdicts) {
  const std::string declarations =
      "reserved X = 1\nreserved A = 2\nreserved list Id = 3\n"
      "rule 100 Other = X + A + (Id matches [1:2:3:4])\n";
  const struct {
    const char* before;
    const char* after;
    Verdict verdict;
  } cases[] = {
      {"rule R = X * 2", "rule R = X + X", Verdict::kSame},
      {"rule R = !(A >= 5)", "rule R = A < 5", Verdict::kSame},
      {"rule R = Id matches [0x1B4:0x42:*:*, 0x1B4:0x43:*:*]",
       "rule R = Id matches [0x1B4:0x43:*:*, 0x1B4:0x42:*:*]", Verdict::kSame},
      {"rule R = A > 3 && X < 2", "rule R = !(A <= 3 || X >= 2)", Verdict::kSame},
      {"rule R = X / 0", "rule R = 0", Verdict::kSame},
      {"rule R = A >= 5", "rule R = A > 5", Verdict::kDiffers},
      {"rule R = Id matches [0x1B4:0x42:*:*, 0x1B4:0x43:*:*]",
       "rule R = Id matches [0x1B4:0x42:*:*]", Verdict::kDiffers},
      {"rule R = X * 2 > 0", "rule R = X > 0", Verdict::kDiffers},
      {"rule R = A + 1", "rule R value 7 = A + 1", Verdict::kDiffers},
      {"rule R = (A > 1) || (X > 1)", "rule R = (A > 1) | (X > 1)", Verdict::kSame},
      // A mode changed: mode 1 evaluates no right child first, and the
      // lazy and then evaluates it once.
      {"rule R tree\n  and-lazy\n    reserved id=2 index=0 tag=0\n    number 5",
       "rule R tree\n  and-lazy mode=2\n    reserved id=2 index=0 tag=0\n    number 5",
       Verdict::kSame},
      {"rule R tree\n  add\n    reserved id=2 index=0 tag=0\n    number 5",
       "rule R tree\n  add mode=1\n    reserved id=2 index=0 tag=0\n    number 5",
       Verdict::kDiffers},
      {"rule R = 1", "rule S = 1", Verdict::kAdded},
  };
  for (const auto& c : cases) {
    const CompiledRules before = Compile(declarations + c.before + "\n");
    const CompiledRules after = Compile(declarations + c.after + "\n");
    const std::vector<RuleVerdict> verdicts = DiffRuleSets(SideOf(before), SideOf(after), {});
    const std::string name = c.verdict == Verdict::kAdded ? "S" : "R";
    const RuleVerdict* verdict = Find(verdicts, name);
    ASSERT_NE(verdict, nullptr) << c.before;
    EXPECT_EQ(verdict->verdict, c.verdict) << c.before << " / " << c.after << ": " << verdict->why;
    if (verdict->verdict == Verdict::kDiffers) ExpectConfirmed(before, after, *verdict);
    EXPECT_EQ(Find(verdicts, "Other")->verdict, Verdict::kSame);
    if (c.verdict == Verdict::kAdded) {
      EXPECT_EQ(Find(verdicts, "R")->verdict, Verdict::kRemoved);
    }
  }
}

// A rule whose own record is the same differs through the rules it refers
// to, says so, and comes after the rules changed in their own right; a
// counterexample names only what the module reads (no child that a raw
// operator's mode leaves alone, no leaf's children).
TEST(RuleDiffTest, DifferencesNameTheirCauseAndOnlyTheValuesRead) {
  const std::string raw =
      "rule Raw tree\n"
      "  OP\n"
      "    reserved id=2 index=0 tag=0\n"
      "    add mode=4\n"
      "      reserved id=8 index=0 tag=0\n"
      "      number 5 children=unused\n"
      "        reserved id=9 index=0 tag=0\n";
  const std::string declarations = "reserved X = 1\n";
  std::string before = declarations +
                       "rule Uses = Legacy && 1\nrule Also = Legacy + 2\n"
                       "rule Legacy = X > 5\nrule Own = X + 1\n" +
                       raw;
  std::string after = declarations +
                      "rule Uses = Legacy && 1\nrule Also = Legacy + 2\n"
                      "rule Legacy = X > 6\nrule Own = X + 2\n" +
                      raw;
  before.replace(before.find("OP"), 2, "add");
  after.replace(after.find("OP"), 2, "mul");
  const CompiledRules old = Compile(before);
  const CompiledRules changed = Compile(after);
  const std::vector<RuleVerdict> verdicts = DiffRuleSets(SideOf(old), SideOf(changed), {});
  std::vector<std::string> said;
  for (const RuleVerdict& v : verdicts) {
    std::string through;
    for (const std::string& name : v.through) through += " through " + name;
    said.push_back(std::string(VerdictName(v.verdict)) + " " + v.name + through);
    if (v.verdict == Verdict::kDiffers) ExpectConfirmed(old, changed, v);
  }
  EXPECT_EQ(said, (std::vector<std::string>{"differs Legacy", "differs Own", "differs Raw",
                                            "differs Also through Legacy",
                                            "differs Uses through Legacy"}));
  const RuleVerdict* rawVerdict = Find(verdicts, "Raw");
  ASSERT_NE(rawVerdict, nullptr);
  EXPECT_EQ(rawVerdict->adapter, (std::vector<std::string>{"2:0=1"})) << "only the value read";
}

// A verdict holds for every host: a host list as long as the rules can tell
// apart, beyond --max-list when they need it (three groups, twelve values,
// against a default of eight); and a proof that leaves out the hosts under
// which an answer is made from where a list is kept says so where those
// hosts could undo it.
TEST(RuleDiffTest, ProofsCoverTheListsAHostMayAnswer) {
  const std::string declarations = "reserved list Pci = 1\nreserved X = 3\n";
  const CompiledRules three =
      Compile(declarations +
              "rule Three = !([0:0:0:0] matches Pci) && [1:1:1:1] matches Pci && "
              "[2:2:2:2] matches Pci && [3:3:3:3] matches Pci\n");
  const CompiledRules none = Compile(declarations + "rule Three = 0\n");
  const std::vector<RuleVerdict> verdicts = DiffRuleSets(SideOf(three), SideOf(none), {});
  ASSERT_EQ(Find(verdicts, "Three")->verdict, Verdict::kDiffers) << Find(verdicts, "Three")->why;
  ExpectConfirmed(three, none, *Find(verdicts, "Three"));

  std::vector<std::string> adapter;
  ModelAnswer answer;
  bool proved = false;
  std::string why;
  const RuleSet rules = EffectiveRules(three.records);
  EXPECT_TRUE(FindHolding(rules, three.names[0].id, {}, &adapter, &answer, &proved, &why)) << why;

  std::string groups;
  for (int i = 0; i < 300; ++i) groups += (i == 0 ? "" : ", ") + std::to_string(i) + ":1:1:1";
  const CompiledRules wide = Compile(declarations + "rule Three = Pci matches [" + groups + "]\n");
  const std::vector<RuleVerdict> wideVerdicts = DiffRuleSets(SideOf(wide), SideOf(none), {});
  const RuleVerdict* tooLong = Find(wideVerdicts, "Three");
  EXPECT_EQ(tooLong->verdict, Verdict::kUnknown);
  EXPECT_NE(tooLong->why.find("a host list of up to 1204 values"), std::string::npos)
      << tooLong->why;

  // A counterexample gives a value the kind that the source declares, where
  // one of that kind exists: it replays where the source is read.
  const CompiledRules gives = Compile("reserved list L = 4\nrule G = L\n");
  const CompiledRules zero = Compile("reserved list L = 4\nrule G = 0\n");
  ProveOptions declared;
  declared.declaredLists[{4, 0}] = true;
  const std::vector<RuleVerdict> kinds = DiffRuleSets(SideOf(gives), SideOf(zero), declared);
  ASSERT_EQ(Find(kinds, "G")->adapter.size(), 1u);
  EXPECT_EQ(Find(kinds, "G")->adapter[0].rfind("4:0=list:", 0), 0u) << Find(kinds, "G")->adapter[0];

  // An undeclared value that a host may answer with a list: the module then
  // answers 0 and 1, from where it keeps the list.
  const CompiledRules sum = Compile("rule R = (reserved(3) == 5) + (reserved(3) & 0)\n");
  const CompiledRules negated = Compile("rule R = !(reserved(3) != 5)\n");
  const std::vector<RuleVerdict> readVerdicts = DiffRuleSets(SideOf(sum), SideOf(negated), {});
  const RuleVerdict* read = Find(readVerdicts, "R");
  EXPECT_EQ(read->verdict, Verdict::kSame) << read->why;
  EXPECT_EQ(read->assumption, kListReadAsNumber) << "the verdict names what it leaves out";
}

// A long chain of references is compared once, not rule by rule: rewriting
// its first rule leaves the other 19,999 the same trees, decided without the
// solver (comparing each rule's whole closure took minutes). And the whole
// run is bounded: with its time spent, the rules that needed the solver are
// unknown, saying why.
TEST(RuleDiffTest, ChainsAreComparedOnceAndTheRunIsBounded) {
  std::string chain;
  for (int i = 1; i < 20000; ++i) {
    chain += "rule R" + std::to_string(i) + " = R" + std::to_string(i + 1) + " + 1\n";
  }
  chain += "rule R20000 = 1\n";
  const CompiledRules before = Compile("rule R0 = R1 + 1\n" + chain);
  const CompiledRules after = Compile("rule R0 = R1 + 2\n" + chain);
  const std::vector<RuleVerdict> verdicts = DiffRuleSets(SideOf(before), SideOf(after), {});
  ASSERT_EQ(verdicts.size(), 20001u);
  EXPECT_NE(Find(verdicts, "R0")->verdict, Verdict::kSame);
  EXPECT_EQ(Find(verdicts, "R1")->why, "the same trees");
  EXPECT_EQ(Find(verdicts, "R20000")->why, "the same trees");

  ProveOptions spent;
  spent.runDeadline = std::chrono::steady_clock::now();
  const CompiledRules a = Compile("reserved A = 2\nrule R = A >= 5\nrule S = 1\n");
  const CompiledRules b = Compile("reserved A = 2\nrule R = A > 5\nrule S = 1\n");
  const std::vector<RuleVerdict> bounded = DiffRuleSets(SideOf(a), SideOf(b), spent);
  EXPECT_EQ(Find(bounded, "R")->verdict, Verdict::kUnknown);
  EXPECT_EQ(Find(bounded, "R")->why, "the run's time limit was reached before this rule");
  EXPECT_EQ(Find(bounded, "S")->verdict, Verdict::kSame) << "no solver needed";
}

// A random host for the keys that random rules read: numbers that the
// operators care about, and lists of up to 8 values.
rulekit::ReservedValues RandomHost(std::mt19937& random) {
  static const uint32_t kNumbers[] = {0, 1, 2, 3, 7, 100, 0xFFFFFFFF, 0x80000000};
  static const uint16_t kValues[] = {0x1B4, 0x42, 0xFFFF, 1, 2, 3};
  rulekit::ReservedValues values;
  for (unsigned id = 0; id < 5; ++id) {
    for (int index = 0; index < 3; ++index) {
      rulekit::ReservedValues::Answer answer;
      answer.isList = random() % 3 == 0;
      answer.number = kNumbers[random() % 8];
      for (unsigned n = answer.isList ? random() % 9 : 0; n > 0; --n)
        answer.list.push_back(kValues[random() % 6]);
      values.answers[{id, index}] = answer;
    }
  }
  return values;
}

// The named rules of random records: "R" and the id.
CompiledRules Named(std::vector<Rule> records) {
  CompiledRules compiled;
  for (const Rule& rule : records)
    compiled.names.push_back({"R" + std::to_string(rule.id), rule.id, 0});
  compiled.records = std::move(records);
  return compiled;
}

// One number, opcode or mode of the records changed at random.
void Mutate(std::vector<Rule>* records, std::mt19937& random) {
  std::vector<Node*> nodes;
  for (Rule& rule : *records) {
    if (!rule.root) continue;
    std::vector<Node*> pending = {rule.root.get()};
    while (!pending.empty()) {
      Node* node = pending.back();
      pending.pop_back();
      nodes.push_back(node);
      if (node->left) pending.push_back(node->left.get());
      if (node->right) pending.push_back(node->right.get());
    }
  }
  if (nodes.empty()) return;
  Node& node = *nodes[random() % nodes.size()];
  if (node.kind == TokenKind::kOperator) {
    if (random() % 2 == 0) {
      node.opcode = static_cast<uint16_t>(261 + random() % 20);
    } else {
      node.mode = static_cast<uint8_t>(random() % 5);
    }
  } else if (node.kind == TokenKind::kNumber) {
    node.number += 1;
  } else if (node.kind == TokenKind::kReserved) {
    node.index = static_cast<uint8_t>((node.index + 1) % 3);
  }
}

// The random pairs' seeds: 300, or as many as ORV_DIFF_SEEDS says, for a
// longer run by hand.
uint32_t Seeds() {
  const char* seeds = std::getenv("ORV_DIFF_SEEDS");
  return seeds != nullptr && std::atoi(seeds) > 0 ? static_cast<uint32_t>(std::atoi(seeds)) : 300;
}

TEST(RuleDiffTest, RandomPairsAgreeWithTheModule) {
  std::mt19937 random(20261225);
  std::vector<rulekit::ReservedValues> hosts;
  for (int i = 0; i < 10000; ++i) hosts.push_back(RandomHost(random));
  size_t differs = 0;
  size_t same = 0;
  size_t hostsCompared = 0;
  for (uint32_t seed = 1; seed <= Seeds(); ++seed) {
    const CompiledRules before = Named(fixture::RandomRuleSet(seed).Make());
    std::vector<Rule> changed = fixture::RandomRuleSet(seed).Make();
    if (seed % 3 == 0) {
      changed = fixture::RandomRuleSet(seed + 100000).Make();
    } else {
      Mutate(&changed, random);
    }
    const CompiledRules after = Named(std::move(changed));
    const std::vector<RuleVerdict> verdicts = DiffRuleSets(SideOf(before), SideOf(after), {});
    LinkedModule oldModule(before);
    LinkedModule newModule(after);
    const RuleSet oldRules = EffectiveRules(before.records);
    const RuleSet newRules = EffectiveRules(after.records);
    for (const RuleVerdict& verdict : verdicts) {
      if (verdict.verdict == Verdict::kDiffers) {
        ++differs;
        ExpectConfirmed(before, after, verdict);
      }
      // A same of identical trees needs no checking; one that the solver
      // proved is checked on every random adapter. Those under which an
      // answer is made from where a list lives are no answer to compare, as
      // the model says.
      if (verdict.verdict != Verdict::kSame || verdict.why == "the same trees") continue;
      ++same;
      const uint16_t oldId = static_cast<uint16_t>(std::stoi(verdict.name.substr(1)));
      for (const rulekit::ReservedValues& host : hosts) {
        PlainEvaluator oldPlain(oldRules, rulekit::AnswerReserved, kWorkBudget);
        PlainEvaluator newPlain(newRules, rulekit::AnswerReserved, kWorkBudget);
        oldPlain.TreatHostListsAsAddresses();
        newPlain.TreatHostListsAsAddresses();
        RuleResult ignored = {};
        RuleResult ignoredToo = {};
        oldPlain.Evaluate(oldId, const_cast<rulekit::ReservedValues*>(&host), ignored);
        newPlain.Evaluate(oldId, const_cast<rulekit::ReservedValues*>(&host), ignoredToo);
        if (oldPlain.NumberIsAnAddress() || newPlain.NumberIsAnAddress() ||
            oldPlain.Failure() == PlainFailure::kUnknown ||
            newPlain.Failure() == PlainFailure::kUnknown) {
          continue;
        }
        ++hostsCompared;
        const ModelAnswer was = ModuleAnswer(oldModule, verdict.name, host);
        const ModelAnswer is = ModuleAnswer(newModule, verdict.name, host);
        ASSERT_TRUE(SameAnswer(was, is))
            << "seed " << seed << " " << verdict.name << ": " << Text(was) << " / " << Text(is);
      }
    }
  }
  std::printf("%zu differ, confirmed; %zu same, over %zu random hosts\n", differs, same,
              hostsCompared);
  EXPECT_GT(differs, 20u);
  EXPECT_GT(same, 10u);
}

TEST(RuleDiffTest, SolveFindsAnAdapterOrProvesThereIsNone) {
  const CompiledRules compiled = Compile(
      "reserved list Id = 1\nreserved Speed = 2\n"
      "rule Server = Id matches [0x1B4:0x41:*:*]\n"
      "rule Fast = Speed >= 10000\n"
      "rule 50 Q = Server && !Fast\n"
      "rule 51 Never = Server && Id matches [0x1B4:0x42:*:*] && !(Id matches "
      "[0xFFFF:0xFFFF:*:*])\n");
  const RuleSet rules = EffectiveRules(compiled.records);
  std::vector<std::string> adapter;
  ModelAnswer answer;
  bool proved = false;
  std::string why;
  ASSERT_TRUE(FindHolding(rules, 50, {}, &adapter, &answer, &proved, &why)) << why;
  LinkedModule module(compiled);
  EXPECT_EQ(ModuleAnswer(module, "Q", AdapterValues(adapter)).number, 1u);
  EXPECT_FALSE(FindHolding(rules, 51, {}, &adapter, &answer, &proved, &why));
  EXPECT_TRUE(proved);
}

// The proofs hold over what the declared domains let hosts answer, and no
// more: a counterexample stays inside them, and a difference that only an
// answer outside them shows is none.
TEST(RuleDiffTest, ProofsHoldToTheDeclaredDomains) {
  const struct {
    const char* declarations;  // with domains; the same without them decide otherwise
    const char* before;
    const char* after;
    Verdict withDomains;
    Verdict without;
  } cases[] = {
      {"reserved S = 2 in {10, 100, 1000, 10000}", "rule R = S >= 1000", "rule R = S > 100",
       Verdict::kSame, Verdict::kDiffers},
      {"reserved S = 2 in 1..8", "rule R = S * 3", "rule R = S + S + S", Verdict::kSame,
       Verdict::kSame},
      {"reserved S = 2 in 1..8", "rule R = S / S", "rule R = 1", Verdict::kSame, Verdict::kDiffers},
      {"reserved list P = 1 in [0x1B4:0x42:*:*] without wildcards",
       "rule R = P matches [0x1B4:0x42:*:*]", "rule R = P matches [0x1B4:0x42:*:*, *:0x43:*:*]",
       Verdict::kSame, Verdict::kDiffers},
      {"reserved list P = 1 in [0x1B4:*:*:*]", "rule R = P matches [0x1B4:0x42:*:*]",
       "rule R = P matches [0x1B4:0x42:0x1:*]", Verdict::kDiffers, Verdict::kDiffers},
  };
  for (const auto& c : cases) {
    const std::string with = std::string(c.declarations) + "\n";
    std::string without = with.substr(0, with.find(" in ")) + "\n";
    const CompiledRules before = Compile(with + c.before + "\n");
    const CompiledRules after = Compile(with + c.after + "\n");
    ProveOptions options;
    for (const auto& [key, domain] : after.domains)
      options.domains[{std::get<0>(key), std::get<1>(key)}] = domain;
    const RuleVerdict* verdict = nullptr;
    const std::vector<RuleVerdict> verdicts = DiffRuleSets(SideOf(before), SideOf(after), options);
    verdict = Find(verdicts, "R");
    ASSERT_NE(verdict, nullptr);
    EXPECT_EQ(verdict->verdict, c.withDomains)
        << c.before << " / " << c.after << ": " << verdict->why;
    EXPECT_EQ(verdict->domains.size(), 1u) << c.before;
    if (verdict->verdict == Verdict::kDiffers) {
      ExpectConfirmed(before, after, *verdict);
      // The counterexample is an answer that the domain holds.
      const ReservedValues values = AdapterValues(verdict->adapter);
      const ReservedDomain& domain = after.domains.begin()->second;
      for (const auto& [key, answer] : values.answers)
        EXPECT_TRUE(answer.isList ? domain.Contains(answer.list) : domain.Contains(answer.number))
            << c.before << " / " << c.after;
    }
    const std::vector<RuleVerdict> free = DiffRuleSets(
        SideOf(Compile(without + c.before + "\n")), SideOf(Compile(without + c.after + "\n")), {});
    EXPECT_EQ(Find(free, "R")->verdict, c.without) << without << c.before;
  }

  // solve: the adapter that the issue of a wildcard device gave, and none
  // once hosts are known to answer real identities.
  const CompiledRules compiled = Compile(
      "reserved list P = 1 in [0x1B4:*:*:*] without wildcards\n"
      "rule 50 Q = P matches [0x1B4:0x42:*:*] && P matches [0x1B4:0x43:*:*]\n");
  ProveOptions options;
  options.domains[{1, 0}] = compiled.domains.begin()->second;
  std::vector<std::string> adapter;
  ModelAnswer answer;
  bool proved = false;
  std::string why;
  const RuleSet rules = EffectiveRules(compiled.records);
  EXPECT_TRUE(FindHolding(rules, 50, {}, &adapter, &answer, &proved, &why)) << why;
  EXPECT_FALSE(FindHolding(rules, 50, options, &adapter, &answer, &proved, &why));
  EXPECT_TRUE(proved) << why;
}

TEST(RuleDiffTest, TheDeepCheckFindsConditionsThatNeverChangeAndValuesThatNeverMatter) {
  const CompiledRules compiled = Compile(
      "reserved A = 1\nreserved B = 2\n"
      "rule Never = A > 5 && A < 3\n"
      "rule Always = A >= 0\n"
      "rule Ignores = (B * 0) + A\n"
      "rule Fine = A > B\n"
      "rule NeverBitwise = (A > 5) & (A < 3)\n"
      "rule AlwaysBitwise = (A > 5) | (A < 7)\n"
      "rule Unnamed = reserved(7, 1) * 0\n");
  const RuleSet rules = EffectiveRules(compiled.records);
  ConditionFinder conditions(rules);
  std::map<std::string, std::vector<std::string>> found;
  for (const MapEntry& entry : compiled.names) {
    found[entry.name] = DeepFindings(rules, entry.id, conditions.AnswersCondition(entry.id), {},
                                     SourceNamesOf(compiled));
  }
  const std::vector<std::string> never = {"this condition never holds, whatever the host answers",
                                          "its answer never depends on A, which it reads"};
  const std::vector<std::string> always = {"this condition always holds, whatever the host answers",
                                           "its answer never depends on A, which it reads"};
  EXPECT_EQ(found["Never"], never);
  EXPECT_EQ(found["NeverBitwise"], never);
  EXPECT_EQ(found["Always"], always);
  EXPECT_EQ(found["AlwaysBitwise"], always);
  EXPECT_EQ(found["Ignores"],
            (std::vector<std::string>{"its answer never depends on B, which it reads"}));
  EXPECT_EQ(found["Unnamed"],
            (std::vector<std::string>{
                "its answer never depends on reserved value 7 index 1, which it reads"}));
  EXPECT_TRUE(found["Fine"].empty());
}

}  // namespace
