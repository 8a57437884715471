/*
 * Checks the cases of a test file against compiled rules. Prepare indexes the source's reserved
 * values, rules and conditions by name and turns down statements that cannot hold; Run looks names
 * up with at(), so it needs a Prepare that returned true for the case's file. Run lays the case's
 * givens over the file's and passes each expectation to Check, which evaluates the rule by the
 * plain evaluator and by the module, both fed by Answer. The module's answer is judged, the plain
 * one cross-checks it. The test file and the compiled rules are held by pointer and must outlive
 * the runs.
 */
#include "ruletest/TestRunner.h"

#include <algorithm>

#include "Operators.h"
#include "eval/PlainEvaluator.h"
#include "ruletest/Why.h"
#include "semantics/RuleAnalysis.h"

namespace rulekit {

namespace {

// The host's answers of one case, by reserved id and index, and what the
// rules asked for that the case does not give.
struct HostAnswers {
  // The pointers borrow the values of the test file's statements, which must stay in place while
  // the rules run. A subject's tag is not part of the key: reserved(5, 1, 2) and reserved(5, 1, 3)
  // share one answer.
  std::map<std::pair<unsigned, unsigned>, const TestValue*> values;
  // Filled by the evaluations of all the case's expectations. As a set it holds a value once
  // however often the rules ask for it, so Run writes one problem for it.
  std::set<std::pair<unsigned, unsigned>> missing;
};

// The callback of both evaluations: the case's answer, the record left as
// it was for `unanswered`, and a value not given recorded and left so too.
void Answer(unsigned short id, unsigned char index, void* context, RuleResult* result) {
  // `context` must be the HostAnswers that Run built; Check passes it through both evaluators as a
  // void pointer.
  auto* answers = static_cast<HostAnswers*>(context);
  const auto found = answers->values.find({id, index});
  if (found == answers->values.end()) {
    // The evaluation goes on as if the host had not answered. Run fails the case for the entry
    // afterwards, even when the expectations match.
    answers->missing.insert({id, index});
    return;
  }
  const TestValue& value = *found->second;
  switch (value.kind) {
    case TestValue::Kind::kNumber:
      result->eResultType = eNumber;
      result->ulNumber = value.number;
      return;
    case TestValue::Kind::kList:
      result->eResultType = eList;
      // The record points into the test's own list, without a copy. An empty list is given as null
      // with a count of 0, since data() of an empty vector may or may not be null.
      result->pList = value.list.empty() ? nullptr : value.list.data();
      result->usCount = static_cast<unsigned short>(value.list.size());
      return;
    default:
      return;  // unanswered
  }
}

// One evaluation's outcome, as both evaluators give it.
struct Outcome {
  bool answered = false;
  RuleResult result = {};
  std::vector<std::string> reports;
};

// Compares what a caller could tell apart: the answer, the reports in order, and the record. Lists
// are compared by content, because the two evaluators may hold equal lists at different addresses.
bool SameOutcome(const Outcome& a, const Outcome& b) {
  if (a.answered != b.answered || a.reports != b.reports) return false;
  // Both answered false: what the records hold then does not count.
  if (!a.answered) return true;
  if (a.result.eResultType != b.result.eResultType) return false;
  if (a.result.eResultType != eList) return a.result.ulNumber == b.result.ulNumber;
  if (a.result.usCount != b.result.usCount) return false;
  // The counts are equal by now, so one bound serves both lists, and with a count of 0 neither
  // pList is read.
  for (unsigned i = 0; i < a.result.usCount; ++i) {
    if (a.result.pList[i] != b.result.pList[i]) return false;
  }
  return true;
}

// The outcome as a test writes a rule's answer.
TestValue AsTestValue(const Outcome& outcome, bool condition) {
  // `condition` decides how a 1 reads: yes for a condition, the number 1 for another rule. A
  // condition that answers 2 stays a number, so it matches neither yes nor no and the test shows
  // the 2.
  TestValue value;
  if (!outcome.answered) {
    value.kind = TestValue::Kind::kFalse;
  } else if (outcome.result.eResultType == eList) {
    value.kind = TestValue::Kind::kList;
    value.list.assign(outcome.result.pList, outcome.result.pList + outcome.result.usCount);
  } else if (condition && outcome.result.ulNumber <= 1) {
    value.kind = outcome.result.ulNumber == 1 ? TestValue::Kind::kYes : TestValue::Kind::kNo;
  } else {
    value.number = outcome.result.ulNumber;
  }
  return value;
}

// Kinds must agree before values do, so the number 1 does not match yes. Lists must agree in
// length and order.
bool Matches(const TestValue& expected, const TestValue& actual) {
  if (expected.kind != actual.kind) return false;
  switch (expected.kind) {
    case TestValue::Kind::kNumber:
      return expected.number == actual.number;
    case TestValue::Kind::kList:
      return expected.list == actual.list;
    default:
      return true;
  }
}

std::string Quoted(const std::string& name) {
  return "'" + name + "'";
}

// The names that `byName` holds, in order.
template <typename ByName>
std::vector<std::string> NamesOf(const ByName& byName) {
  std::vector<std::string> names;
  for (const auto& entry : byName) names.push_back(entry.first);
  return names;
}

// The error for a name that the source does not define as it must be:
// `message`, and where it names no name of the source at all, the nearest
// of `candidates` as the compiler offers them, each with a note where the
// source defines it, and the fix when one is nearest.
Diagnostic NameError(const TestSubject& subject, std::string message,
                     const std::vector<std::string>& candidates, const CompiledRules& compiled,
                     const std::string& sourcePath) {
  const bool unknown = compiled.definitions.count(subject.name) == 0;
  // A name that the source defines as the other kind, such as a rule in a `given`, is not
  // misspelled, so it gets no suggestions.
  const std::vector<std::string> near =
      unknown ? NearestNames(subject.name, candidates) : std::vector<std::string>{};
  if (!near.empty()) message += "; did you mean " + AlternativesText(near) + "?";
  Diagnostic error(subject.line, subject.column, message, -1, std::max(subject.length, 1));
  for (const std::string& name : near) {
    // at() relies on each candidate having a definition in the compiled source; one without would
    // throw.
    const DefinedAt& at = compiled.definitions.at(name);
    error.notes.push_back(
        {at.line, at.column, at.length, Quoted(name) + " is defined here", sourcePath});
  }
  // Two or more near names leave the choice to the reader. A single one replaces the subject's
  // whole span, quotes included.
  if (near.size() == 1)
    error.fixes.push_back({subject.line, subject.column, subject.length, NameText(near[0])});
  return error;
}

}  // namespace

// Goes on past a bad statement, so one call gathers the errors of the whole file; the results of
// Resolve and CheckExpectation are not needed, as both also add to `errors`.
bool TestRunner::Prepare(const TestFile& file, const CompiledRules& compiled,
                         const std::string& sourcePath, std::vector<Diagnostic>* errors) {
  m_file = &file;
  m_sourcePath = sourcePath;
  m_compiled = &compiled;
  m_rules = EffectiveRules(compiled.records);
  // Turns the table around, from key to name into name to id and index. The domain pointer refers
  // into `compiled` and is null where no domain is declared.
  for (const auto& [key, name] : compiled.reservedNames) {
    const auto domain = compiled.domains.find(key);
    m_reserved[name] = {std::get<0>(key), std::get<1>(key), compiled.reservedLists.count(key) != 0,
                        domain == compiled.domains.end() ? nullptr : &domain->second};
  }
  // Reads m_rules, so it must come after they are set. Whether a rule is a condition later decides
  // if its answers are written yes and no or as numbers.
  ConditionFinder conditions(m_rules);
  for (const MapEntry& entry : DistinctNames(RuleMap{compiled.names, {}})) {
    m_ruleIds.emplace(entry.name, entry.id);
    if (conditions.AnswersCondition(entry.id)) m_conditions.insert(entry.name);
  }
  errors->clear();
  for (const TestStatement& given : file.givens) Resolve(given, errors);
  for (const TestCase& test : file.cases) {
    for (const TestStatement& given : test.givens) Resolve(given, errors);
    for (const TestStatement& expectation : test.expectations)
      CheckExpectation(expectation, errors);
  }
  return errors->empty();
}

// Checks the name, then list against number, then the domain. The order matters: InsideDomain
// needs the entry found here and picks its test by the value's kind.
bool TestRunner::Resolve(const TestStatement& given, std::vector<Diagnostic>* errors) {
  const TestSubject& subject = given.subject;
  if (subject.name.empty()) return true;  // raw: any id, any value
  const auto found = m_reserved.find(subject.name);
  if (found == m_reserved.end()) {
    const bool isRule = m_ruleIds.count(subject.name) != 0;
    errors->push_back(NameError(
        subject,
        Quoted(subject.name) + (isRule ? " is a rule: the host answers reserved values only"
                                       : " names no reserved value of the source"),
        NamesOf(m_reserved), *m_compiled, m_sourcePath));
    return false;
  }
  const bool isList = given.value.kind == TestValue::Kind::kList;
  // `unanswered` fits lists and numbers alike; whether it is allowed is left to the domain.
  if (given.value.kind != TestValue::Kind::kUnanswered && isList != found->second.isList) {
    errors->push_back({subject.line, subject.column,
                       Quoted(subject.name) + " is declared as " +
                           (found->second.isList ? "a list" : "a number") +
                           ", and the case gives " + (isList ? "a list" : "a number")});
    return false;
  }
  return InsideDomain(given, found->second, errors);
}

bool TestRunner::InsideDomain(const TestStatement& given, const Reserved& reserved,
                              std::vector<Diagnostic>* errors) const {
  const ReservedDomain* domain = reserved.domain;
  if (domain == nullptr || m_outsideDomainAllowed) return true;
  const TestValue& value = given.value;
  // `unanswered` is no value that Contains could look up, so the domain carries a flag of its own
  // for it.
  const bool inside = value.kind == TestValue::Kind::kUnanswered ? domain->unanswered
                      : value.kind == TestValue::Kind::kList     ? domain->Contains(value.list)
                                                                 : domain->Contains(value.number);
  if (inside) return true;
  const TestSubject& subject = given.subject;
  Diagnostic error(subject.line, subject.column,
                   Quoted(subject.name) + " = " + TestValueText(value) +
                       " is outside its declared domain, " + domain->Text() +
                       ": no host answers it (--outside-domain allows it)",
                   -1, std::max(subject.length, 1));
  error.notes.push_back({domain->line, domain->column, 2,
                         "the domain of " + Quoted(subject.name) + " is declared here",
                         m_sourcePath});
  errors->push_back(error);
  return false;
}

bool TestRunner::CheckExpectation(const TestStatement& expectation,
                                  std::vector<Diagnostic>* errors) {
  const TestSubject& subject = expectation.subject;
  if (m_ruleIds.count(subject.name) == 0) {
    const bool isReserved = m_reserved.count(subject.name) != 0;
    errors->push_back(NameError(
        subject,
        Quoted(subject.name) + (isReserved ? " is a reserved value: expect a rule's answer"
                                           : " names no rule of the source"),
        NamesOf(m_ruleIds), *m_compiled, m_sourcePath));
    return false;
  }
  const bool yesNo = expectation.value.kind == TestValue::Kind::kYes ||
                     expectation.value.kind == TestValue::Kind::kNo;
  const bool condition = m_conditions.count(subject.name) != 0;
  if (yesNo && !condition) {
    errors->push_back({subject.line, subject.column,
                       Quoted(subject.name) + " answers a number or a list, not yes or no"});
    return false;
  }
  // AsTestValue turns a condition's 0 and 1 into no and yes, so an expected 1 could never match;
  // it is turned down here instead of failing at each run.
  if (condition && expectation.value.kind == TestValue::Kind::kNumber) {
    errors->push_back(
        {subject.line, subject.column, Quoted(subject.name) + " is a condition: expect yes or no"});
    return false;
  }
  return true;
}

CaseResult TestRunner::Run(const TestCase& test, RuleHost& module, PlainObserver* coverage) const {
  CaseResult result;
  result.test = &test;
  // The base adapter's answers, then the case's over them.
  HostAnswers answers;
  // The order makes the override: with A = 5 in the file and A = 7 in the case, the second
  // assignment wins and the rules see 7. A raw subject with the same id and index replaces a named
  // one too.
  for (const std::vector<TestStatement>* givens : {&m_file->givens, &test.givens}) {
    for (const TestStatement& given : *givens) {
      const TestSubject& subject = given.subject;
      const bool raw = subject.name.empty();
      const unsigned id = raw ? subject.id : m_reserved.at(subject.name).id;
      const unsigned index = raw ? subject.index : m_reserved.at(subject.name).index;
      answers.values[{id, index}] = &given.value;
    }
  }
  std::vector<std::string> reports;
  for (const TestStatement& expectation : test.expectations) {
    result.expectations.push_back(
        Check(expectation, &answers, module, coverage, &reports, &result));
  }
  for (const auto& [id, index] : answers.missing) {
    std::string what = "reserved value " + std::to_string(id) + " index " + std::to_string(index);
    for (const auto& [key, name] : m_compiled->reservedNames) {
      // Puts the source's name in front of the numbers, as in NAME (reserved value 5 index 0).
      if (std::get<0>(key) == id && std::get<1>(key) == index) what = name + " (" + what + ")";
    }
    result.problems.push_back("the rules ask for " + what + ", which the case does not give");
  }
  // Order and repeats count. Without `report` statements, whatever the module reported is
  // accepted.
  if (test.reportsGiven && reports != test.reports) {
    std::string actual;
    for (const std::string& report : reports)
      actual += (actual.empty() ? "\"" : ", \"") + report + "\"";
    result.problems.push_back("expected the reports as written, the module reported " +
                              (actual.empty() ? std::string("none") : actual));
  }
  // A case without expectations evaluates nothing, so it fails only when it lists reports.
  result.passed = result.internalError.empty() && result.problems.empty();
  for (const ExpectationResult& expectation : result.expectations) {
    result.passed = result.passed && expectation.passed;
  }
  return result;
}

ExpectationResult TestRunner::Check(const TestStatement& expectation, void* answers,
                                    RuleHost& module, PlainObserver* coverage,
                                    std::vector<std::string>* reports, CaseResult* result) const {
  const std::string& name = expectation.subject.name;
  const uint16_t id = m_ruleIds.at(name);
  Outcome plain;
  // `coverage` watches this evaluation alone, so the second run after a failure adds nothing to
  // it.
  PlainEvaluator evaluator(m_rules, &Answer, kWorkBudget, coverage);
  plain.answered = evaluator.Evaluate(id, answers, plain.result);
  plain.reports = evaluator.Reports();
  Outcome real;
  real.answered = module.Evaluate(name, answers, &Answer, &real.result, &real.reports);
  // Answers made from a list's address, or deeper than the plain evaluator
  // follows, have nothing to compare.
  const bool comparable = !evaluator.NumberIsAnAddress() &&
                          evaluator.Failure() != PlainFailure::kUnknown &&
                          evaluator.Failure() != PlainFailure::kTooDeep;
  // A disagreement fails the case even when the module's answer is the expected one.
  if (comparable && !SameOutcome(plain, real)) {
    result->internalError = "the module and the plain evaluator disagree on " + name;
  }
  // The module's reports are the ones judged, gathered over the case's expectations in the order
  // written.
  reports->insert(reports->end(), real.reports.begin(), real.reports.end());

  ExpectationResult found;
  found.expectation = &expectation;
  const TestValue actual = AsTestValue(real, m_conditions.count(name) != 0);
  found.actual = TestValueText(actual);
  found.passed = Matches(expectation.value, actual);
  if (!found.passed) {
    // Once more, watched: what decided the answer.
    WhyObserver why(m_rules, *m_compiled, m_sourcePath);
    PlainEvaluator watched(m_rules, &Answer, kWorkBudget, &why);
    RuleResult again = {};
    // Run for the observer's sake: the answer and the reports are dropped, and Explain has to come
    // after it. The same answers are used, so the path to the answer can be retraced.
    watched.Evaluate(id, answers, again);
    found.why = why.Explain(id);
  }
  return found;
}

}  // namespace rulekit
