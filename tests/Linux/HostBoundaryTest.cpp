// The library as a host sees it: loaded with dlopen, reached through the
// public header alone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <thread>

#include "HostLibrary.h"
#include "ORVRuleReader.h"

namespace {

static_assert(offsetof(RuleResult, eResultType) == 0, "kind comes first");
static_assert(offsetof(RuleResult, ulNumber) == offsetof(RuleResult, pList),
              "number and list address share one slot");
static_assert(sizeof(void*) != 8 || (offsetof(RuleResult, ulNumber) == 8 &&
                                     offsetof(RuleResult, usCount) == 16 &&
                                     sizeof(RuleResult) == 24),
              "64-bit layout");
static_assert(sizeof(void*) != 4 || (offsetof(RuleResult, ulNumber) == 4 &&
                                     offsetof(RuleResult, usCount) == 8 &&
                                     sizeof(RuleResult) == 12),
              "32-bit layout");
static_assert(eNumber == 0 && eList == 1 && eNoResult == 125, "result kinds");

int g_callbackCalls = 0;
void CountingCallback(unsigned short, unsigned char, void*, RuleResult* result) {
  ++g_callbackCalls;
  result->eResultType = eNumber;
  result->ulNumber = 1;
}

bool IsLoaded(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST(HostBoundaryTest, GetRuleReaderAnswersOneReaderBeforeAndAfterLoading) {
  HostLibrary library(RULE_LIBRARY_PATH);
  ASSERT_NE(library.Reader(), nullptr) << library.Error();
  using GetRuleReaderProc = RuleReader* (*)();
  void* handle = dlopen(RULE_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  auto getRuleReader = reinterpret_cast<GetRuleReaderProc>(dlsym(handle, "GetRuleReader"));
  EXPECT_EQ(getRuleReader(), library.Reader());
  library.Reader()->LoadRules();
  EXPECT_EQ(getRuleReader(), library.Reader());
  dlclose(handle);
}

TEST(HostBoundaryTest, EvaluateBeforeLoadingAnswersFalseAndTouchesNothing) {
  HostLibrary library(RULE_LIBRARY_PATH);
  ASSERT_NE(library.Reader(), nullptr) << library.Error();
  g_callbackCalls = 0;
  for (const char* name : {"", "Alpha", "a rule with spaces", "\xC3\xA9t\xC3\xA9"}) {
    RuleResult record;
    std::memset(&record, 0xA5, sizeof record);
    RuleResult before = record;
    EXPECT_FALSE(library.Reader()->EvaluateRule(name, &record, &record, CountingCallback));
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << name;
  }
  EXPECT_EQ(g_callbackCalls, 0);
}

TEST(HostBoundaryTest, UnloadingReallyUnloadsAndALaterLoadStartsAfresh) {
  {
    HostLibrary library(RULE_LIBRARY_PATH);
    ASSERT_NE(library.Reader(), nullptr) << library.Error();
    EXPECT_TRUE(IsLoaded(RULE_LIBRARY_PATH));
  }
  EXPECT_FALSE(IsLoaded(RULE_LIBRARY_PATH)) << "a symbol pins the library in memory";
  HostLibrary again(RULE_LIBRARY_PATH);
  ASSERT_NE(again.Reader(), nullptr) << again.Error();
  RuleResult record{};
  EXPECT_FALSE(again.Reader()->EvaluateRule("Alpha", nullptr, &record, nullptr));
}

TEST(HostBoundaryTest, ThreadsComingAndGoingChangeNothing) {
  HostLibrary library(RULE_LIBRARY_PATH);
  ASSERT_NE(library.Reader(), nullptr) << library.Error();
  RuleReader* reader = library.Reader();
  const unsigned int count = reader->LoadRules();
  RuleReader* seenByThread = nullptr;
  std::thread([&] { seenByThread = reader; }).join();
  EXPECT_EQ(seenByThread, reader);
  EXPECT_EQ(reader->LoadRules(), count);
}

}  // namespace
