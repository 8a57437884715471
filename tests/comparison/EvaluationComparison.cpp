/*
 * Runs the module's evaluator and the plain one over the same encoded rules and describes the
 * first rule on which they disagree. CompareEvaluations loads the bytes into a RuleTreeSet and
 * into a decoded rule set, compares the ids that both keep, then calls CompareOne for each id with
 * and without a callback. CompareOne gives each side its own Host with the same seed, so equal
 * call sequences get equal answers. The report hook, the g_reports pointer, the installed tree
 * set, the work budget and the arena mark are shared state that is set up first and put back at
 * the end, so two comparisons must not overlap.
 */
#include "EvaluationComparison.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "Report.h"
#include "RuleTreeEvaluator.h"
#include "RuleTreeSet.h"
#include "TempDir.h"
#include "eval/PlainEvaluator.h"
#include "model/RuleBinary.h"

namespace comparison {

namespace {

// The host's own lists: the same storage for both evaluators.
const unsigned short kPool[16] = {0x1B4,  0x42,   0xFFFF, 0xFFFF, 0x2A7, 0x51,   0x3D1, 0x9,
                                  0xFFFF, 0x0001, 0x0002, 0x0003, 0x1B4, 0xFFFF, 0x1C0, 0x7};

// A host whose answers depend on the call's arguments and on how many calls
// came before, so that a re-evaluated child may answer differently; it
// writes the fields that it answers with and leaves some records unfilled.
struct Host {
  uint32_t seed = 0;
  std::vector<std::string> calls;

  // Logs the call before answering it, with the result kind that the evaluator passed in, so a
  // difference in the incoming record shows up in the call lists as well.
  static void Callback(unsigned short id, unsigned char index, void* context, RuleResult* result) {
    auto* host = static_cast<Host*>(context);
    const uint32_t n = static_cast<uint32_t>(host->calls.size());
    host->calls.push_back(std::to_string(id) + "." + std::to_string(index) + " kind " +
                          std::to_string(result->eResultType));
    // n is the number of earlier calls, so the same id and index can get another answer the next
    // time. The remainder by 7 then picks the answer: 0 to 2 a number, 3 and 4 a list, 5 a number
    // whose kind is left alone, 6 nothing.
    const uint32_t pick = (id * 2654435761u) ^ (index * 40503u) ^ host->seed ^ (n * 97u);
    switch (pick % 7) {
      case 0:
      case 1:
      case 2:
        result->eResultType = eNumber;
        // A pick of 14 answers 14 % 4 = 2, while 35, a multiple of 5, is answered in full.
        result->ulNumber = pick % 5 == 0 ? pick : pick % 4;  // small numbers decide lazy operators
        break;
      case 3:
      case 4:
        result->eResultType = eList;
        // The count runs from 0 to 16, the size of kPool, so a list never reaches past the pool. A
        // null list may still carry a count: a pick of 11 gives count 11 and no values.
        result->usCount = static_cast<unsigned short>(pick % 17);
        result->pList = pick % 11 == 0 ? nullptr : kPool;
        break;
      case 5:
        result->ulNumber = pick;  // a number without a kind
        break;
      default:
        break;  // nothing at all
    }
  }
};

// The hook's signature has no context argument, so the list that collects the reports is reached
// through this global. While it is null, reports are dropped.
std::vector<std::string>* g_reports = nullptr;
void CollectReport(const char* condition, const char* file, int) {
  if (g_reports != nullptr) g_reports->push_back(std::string(condition) + " @ " + file);
}

// Both FailureName overloads must spell a shared failure the same way, because CompareOne compares
// the two enums through these texts.
const char* FailureName(EvaluationFailure failure) {
  switch (failure) {
    case EvaluationFailure::kNone:
      return "none";
    case EvaluationFailure::kNoTree:
      return "no tree";
    case EvaluationFailure::kMissingChild:
      return "missing child";
    case EvaluationFailure::kNoCallback:
      return "no callback";
    case EvaluationFailure::kWorkBudget:
      return "work budget";
    case EvaluationFailure::kNesting:
      return "nesting";
    case EvaluationFailure::kNoMemory:
      return "no memory";
    case EvaluationFailure::kStackLimit:
      return "stack limit";
  }
  return "?";
}

const char* FailureName(rulekit::PlainFailure failure) {
  switch (failure) {
    case rulekit::PlainFailure::kNone:
      return "none";
    case rulekit::PlainFailure::kNoTree:
      return "no tree";
    case rulekit::PlainFailure::kMissingChild:
      return "missing child";
    case rulekit::PlainFailure::kNoCallback:
      return "no callback";
    case rulekit::PlainFailure::kWorkBudget:
      return "work budget";
    default:
      return "?";
  }
}

// A host record with recognisable content in every field.
RuleResult HostRecord() {
  RuleResult record;
  std::memset(&record, 0, sizeof record);
  record.eResultType = 0x55;
  // The mask cuts the pattern down to the width of a pointer: with 32-bit pointers it becomes
  // 0x34567890.
  record.pList = reinterpret_cast<const unsigned short*>(0x1234567890ULL & UINTPTR_MAX);
  record.usCount = 0x4321;
  return record;
}

// Lists are described by their values and not by their pointer, since each side may hold equal
// values at another place. A number that is an address is left out for the same reason.
std::string Describe(const RuleResult& record, bool numberIsAnAddress) {
  std::ostringstream text;
  text << "kind " << static_cast<unsigned>(record.eResultType) << " count " << record.usCount;
  if (record.eResultType == eList) {
    text << " values";
    for (unsigned i = 0; i < record.usCount && record.pList != nullptr; ++i)
      text << " " << record.pList[i];
    if (record.pList == nullptr) text << " (null)";
  } else if (!numberIsAnAddress) {
    text << " number " << record.ulNumber;
  }
  return text.str();
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n    " + line;
  return text;
}

// The size test comes first because std::equal reads as many elements of whole as prefix has.
bool IsPrefix(const std::vector<std::string>& prefix, const std::vector<std::string>& whole) {
  return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

// Compares one evaluation; empty when both agree.
std::string CompareOne(uint16_t id, const rulekit::RuleSet& rules, uint32_t seed, uint32_t budget,
                       bool withCallback, bool* skipped) {
  const GetReservedValueProc callback = withCallback ? &Host::Callback : nullptr;
  std::vector<std::string> reports;
  g_reports = &reports;
  Host moduleHost{seed, {}};
  RuleResult moduleRecord = HostRecord();
  RuleTreeEvaluator evaluator(callback);
  const bool moduleCompleted =
      evaluator.EvaluateTree(SBasicType<unsigned short>(id), &moduleHost, moduleRecord);
  // Detached before the plain evaluator runs, so that the list holds the module's reports alone,
  // and before the local vector goes away.
  g_reports = nullptr;
  std::vector<std::string> plainReports;

  Host plainHost{seed, {}};
  RuleResult plainRecord = HostRecord();
  rulekit::PlainEvaluator plain(rules, callback, budget);
  const bool plainCompleted = plain.Evaluate(id, &plainHost, plainRecord);
  const rulekit::PlainFailure failure = plain.Failure();
  // The plain evaluator has no answer to hold the module against here, so the evaluation counts as
  // skipped and not as a difference.
  if (failure == rulekit::PlainFailure::kTooDeep || failure == rulekit::PlainFailure::kUnknown) {
    *skipped = true;
    return "";
  }
  // Plain reports carry the condition alone; the suffix gives them the "condition @ file" form
  // that CollectReport builds, so that the lists can be compared as strings.
  for (const std::string& report : plain.Reports()) {
    plainReports.push_back(report + " @ Src/RuleTreeEvaluator.cpp");
  }

  std::ostringstream difference;
  if (evaluator.GetFailure() == EvaluationFailure::kStackLimit) {
    // The cap on the module's stacks, which the plain evaluator does not
    // keep: an evaluation that reaches it cannot complete within its budget,
    // so the plain one fails too, after doing at least what the module did.
    if (plainCompleted) difference << "  failure: module stack limit, plain completed\n";
    if (!IsPrefix(moduleHost.calls, plainHost.calls)) difference << "  host calls differ\n";
    if (!IsPrefix(reports, plainReports)) difference << "  reports differ\n";
    if (difference.str().empty()) return "";
    return "rule " + std::to_string(id) + ":\n" + difference.str();
  }
  if (moduleCompleted != plainCompleted ||
      std::string(FailureName(evaluator.GetFailure())) != FailureName(failure)) {
    difference << "  failure: module " << FailureName(evaluator.GetFailure()) << ", plain "
               << FailureName(failure) << "\n";
  }
  if (moduleHost.calls != plainHost.calls) {
    difference << "  host calls: module" << Join(moduleHost.calls) << "\n  plain"
               << Join(plainHost.calls) << "\n";
  }
  if (reports != plainReports) {
    difference << "  reports: module" << Join(reports) << "\n  plain" << Join(plainReports) << "\n";
  }
  // The records are compared only when both sides completed; after a failure their contents are
  // not held against each other.
  if (moduleCompleted && plainCompleted) {
    const std::string a = Describe(moduleRecord, plain.NumberIsAnAddress());
    const std::string b = Describe(plainRecord, plain.NumberIsAnAddress());
    if (a != b) difference << "  result: module " << a << ", plain " << b << "\n";
  }
  if (difference.str().empty()) return "";
  return "rule " + std::to_string(id) + (withCallback ? "" : " without a callback") + ":\n" +
         difference.str();
}

}  // namespace

Outcome CompareEvaluations(const std::string& bytes, uint32_t seed, uint32_t budget) {
  Outcome outcome;
  const ReportHook before = SetReportHook(&CollectReport);
  std::string path;
  FILE* stream = TemporaryStream(&path);
  if (stream == nullptr) {
    SetReportHook(before);
    outcome.difference = "no temporary file";
    return outcome;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  // Goes back to the start for the reader; C streams also need a repositioning or a flush between
  // writing and reading.
  std::rewind(stream);
  // Taken before the set is built and released after the inner block has destroyed it, so the
  // arena's memory is not given back while the set still exists.
  const RuleDataArena::Mark mark = RuleDataArena::CurrentMark();
  {
    RuleTreeSet set(stream);
    // The stream is closed before its file is removed, because Windows does not normally remove an
    // open file.
    std::fclose(stream);
    std::remove(path.c_str());
    const rulekit::Decoded decoded = rulekit::Decode(bytes);
    const rulekit::RuleSet rules = rulekit::EffectiveRules(decoded.rules);

    std::vector<uint16_t> ids;
    set.ForEachTree([&ids](uint16_t id, const RuleTree*) { ids.push_back(id); });
    std::vector<uint16_t> modelIds;
    for (const auto& [id, rule] : rules) modelIds.push_back(id);
    if (ids != modelIds) outcome.difference = "the module and the model keep different rules\n";

    // CompareOne hands the evaluator an id and no set, so this set has to be the installed
    // instance while the loop runs.
    RuleTreeSet* saved = RuleTreeSet::ReplaceInstanceForTesting(&set);
    RuleTreeEvaluator::SetWorkBudgetForTesting(budget);
    // With ids 3 and 9 this adds 10; with no rules at all it adds 0.
    ids.push_back(static_cast<uint16_t>(ids.empty() ? 0 : ids.back() + 1));  // no tree
    for (size_t i = 0; i < ids.size() && outcome.difference.empty(); ++i) {
      for (bool withCallback : {true, false}) {
        bool skipped = false;
        // The index shifts the seed, so each rule meets a different host, while its runs with and
        // without a callback share one seed.
        outcome.difference = CompareOne(ids[i], rules, seed + static_cast<uint32_t>(i), budget,
                                        withCallback, &skipped);
        ++outcome.evaluations;
        outcome.skipped += skipped;
        if (!outcome.difference.empty()) break;
      }
    }
    // A difference ends the loops by condition and break, not by return, so these restoring steps
    // run in that case too.
    RuleTreeEvaluator::SetWorkBudgetForTesting(0);
    RuleTreeSet::ReplaceInstanceForTesting(saved);
  }
  RuleDataArena::ReleaseToMark(mark);
  SetReportHook(before);
  return outcome;
}

}  // namespace comparison
