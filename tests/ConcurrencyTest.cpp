// After LoadRules, evaluations only read: threads may evaluate at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "ORVRuleReaderImpl.h"
#include "RuleDataBuilder.h"
#include "RuleTreeSet.h"
#include "SampleRegistry.h"
#include "TempDir.h"

namespace {

// Takes the answers of ten rule names for two adapters on one thread, then has eight threads
// repeat the same evaluations through one shared reader and counts the answers that differ.
// Evaluate turns a call of EvaluateRule into an Answer that can be compared, and AdapterValues
// supplies the reserved values from the Adapter passed as the context. The expected answers must
// be complete before the threads start, because the threads read them without a lock.
struct Adapter {
  unsigned short identity[4];
  unsigned int speed;
};

// The list for id 1 points into the adapter itself, so the adapter must outlive any use of the
// result. The index is ignored, and an id above 4 answers 2.
void AdapterValues(unsigned short id, unsigned char, void* context, RuleResult* result) {
  const auto* adapter = static_cast<const Adapter*>(context);
  if (id == 1) {
    result->eResultType = eList;
    result->pList = adapter->identity;
    result->usCount = 4;
    return;
  }
  result->eResultType = eNumber;
  result->ulNumber = id == 2 ? adapter->speed : id == 3 ? 0x30 : id == 4 ? 0x00020001 : 2;
}

struct Answer {
  bool known;
  unsigned kind;
  unsigned number;
  unsigned count;
  bool operator==(const Answer& o) const {
    return known == o.known && kind == o.kind && number == o.number && count == o.count;
  }
};

Answer Evaluate(RuleReader& reader, const std::string& name, const Adapter& adapter) {
  RuleResult result = {};
  const bool known =
      reader.EvaluateRule(name.c_str(), const_cast<Adapter*>(&adapter), &result, &AdapterValues);
  // A list's address is compared by its count: each thread's adapter differs.
  return {known, result.eResultType, result.eResultType == eList ? 0u : result.ulNumber,
          result.eResultType == eList ? result.usCount : 0u};
}

TEST(ConcurrencyTest, EightThreadsEvaluateEverySampleRuleAsOneDoes) {
  TempDir dir;
  WriteSampleRegistry(dir.Path("registry.reg"));
  setenv("ORV_REGISTRY", dir.Path("registry.reg").c_str(), 1);
  RuleTreeSet* saved = RuleTreeSet::ReplaceInstanceForTesting(nullptr);
  static ORVRuleReader reader;  // lives as the module's reader does
  ASSERT_EQ(reader.LoadRules(), 9u);
  unsetenv("ORV_REGISTRY");

  const std::vector<std::string> names = {
      "IsServerAdapter",     "IsSupportedAdapter",  "JumboFrameSize",
      "NeedsFirmwareUpdate", "OffloadLevel",        "ReceiveQueues",
      "SupportedIdentities", "SupportsJumboFrames", "SupportsSegmentationOffload",
      "NoSuchRule"};
  const Adapter adapters[2] = {{{0x1B4, 0x42, 0x1C0, 0x7}, 10000},
                               {{0x1B4, 0x41, 0x3D1, 0x0001}, 100}};
  // Filled on this thread alone; keyed by adapter index and rule name.
  std::map<std::pair<int, std::string>, Answer> expected;
  for (int a = 0; a < 2; ++a) {
    for (const std::string& name : names) expected[{a, name}] = Evaluate(reader, name, adapters[a]);
  }

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const int a = t % 2;
      for (int round = 0; round < 500; ++round) {
        for (const std::string& name : names) {
          // The lookup is at() and not [], which may insert and so would be a write shared between
          // threads.
          if (!(Evaluate(reader, name, adapters[a]) == expected.at({a, name}))) ++mismatches;
        }
      }
    });
  }
  // The threads hold references to locals of this test, so they must all end before the count is
  // read and the tree set is replaced.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  fixture::KeepForever(RuleTreeSet::ReplaceInstanceForTesting(saved));
}

}  // namespace
