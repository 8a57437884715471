// The library as a host sees it: loaded with dlopen, reached through the
// public header alone.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "HostLibrary.h"
#include "ORVRuleReader.h"
#include "StderrCapture.h"
#include "TempDir.h"
#include "TestRegistry.h"

namespace {

static_assert(offsetof(RuleResult, eResultType) == 0, "kind comes first");
static_assert(offsetof(RuleResult, ulNumber) == offsetof(RuleResult, pList),
              "number and list address share one slot");
static_assert(sizeof(void*) != 8 ||
                  (offsetof(RuleResult, ulNumber) == 8 && offsetof(RuleResult, usCount) == 16 &&
                   sizeof(RuleResult) == 24),
              "64-bit layout");
static_assert(sizeof(void*) != 4 ||
                  (offsetof(RuleResult, ulNumber) == 4 && offsetof(RuleResult, usCount) == 8 &&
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

// An installation's two files in a folder of their own: rule 1, named Alpha.
struct OneRuleFiles {
  OneRuleFiles() : data(dir.Path("rules.dat")), map(dir.Path("rules.map")) {
    std::ofstream(data, std::ios::binary)
        << std::string("\x01\x00\x00\x00\x00\x02\x01\x00\x00\x00", 10);
    std::ofstream(map) << "1=Alpha\n";
  }
  TempDir dir;
  std::string data;
  std::string map;
};

// Only regular files are read, and none is waited on: a FIFO without a
// writer, a device that never ends and a directory are each refused at once,
// as a file that cannot be opened; a symbolic link to a regular file is read.
TEST(HostBoundaryTest, OnlyRegularFilesAreReadAndNoneIsWaitedOn) {
  OneRuleFiles files;
  TempDir& dir = files.dir;
  const std::string& data = files.data;
  const std::string& map = files.map;
  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(data, dir.Path("data-link"));
  std::filesystem::create_symlink(map, dir.Path("map-link"));

  const std::string tree = "0 != pTreeFile @ Src/ORVRuleReader.cpp";
  const std::string names = "0 != pMapFile @ Src/ORVRuleReader.cpp";
  const struct {
    const char* name;
    std::string data, map;
    unsigned count;
    std::vector<std::string> reports;
  } cases[] = {
      {"rule data from a FIFO without a writer", fifo, map, 0, {tree}},
      {"rule map from a FIFO without a writer", data, fifo, 0, {names}},
      {"rule data from a device without end", "/dev/zero", map, 0, {tree}},
      {"rule map from a device without end", data, "/dev/zero", 0, {names}},
      {"symbolic links to regular files", dir.Path("data-link"), dir.Path("map-link"), 1, {}},
  };
  for (const auto& c : cases) {
    TestRegistry registry(dir.Path(""));
    registry.WriteRules(c.data, c.map);
    HostLibrary library(RULE_LIBRARY_PATH);
    StderrCapture capture;
    EXPECT_EQ(library.Reader()->LoadRules(), c.count) << c.name;
    EXPECT_EQ(capture.Reports(), c.reports) << c.name;
  }
}

// The registry file is held to the same rule, and reading it never throws:
// what cannot be read is a registry without the key.
TEST(HostBoundaryTest, ARegistryThatIsNoRegularFileIsOneWithoutTheKey) {
  TempDir dir;
  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string f = "false @ Src/ORVRuleReader.cpp";
  const std::vector<std::string> missingKey = {f, f, f, "0 != pTreeFile @ Src/ORVRuleReader.cpp",
                                               "0 != pMapFile @ Src/ORVRuleReader.cpp"};
  // A directory, a FIFO, a device without end, a file that fails to read.
  for (const std::string& registry :
       {dir.Path(""), fifo, std::string("/dev/zero"), std::string("/proc/self/mem")}) {
    setenv("ORV_REGISTRY", registry.c_str(), 1);
    HostLibrary library(RULE_LIBRARY_PATH);
    StderrCapture capture;
    EXPECT_EQ(library.Reader()->LoadRules(), 0u) << registry;
    EXPECT_EQ(capture.Reports(), missingKey) << registry;
    unsetenv("ORV_REGISTRY");
  }
}

// A read error fails the pass, reported, and leaves the reader unloaded: a
// later call with readable files loads. (/proc/self/mem is a regular file
// whose first bytes cannot be read.)
TEST(HostBoundaryTest, AReadErrorFailsThePassAndALaterCallLoads) {
  OneRuleFiles files;
  TempDir& dir = files.dir;
  const std::string& data = files.data;
  const std::string& map = files.map;
  const struct {
    const char* name;
    std::string data, map;
    std::string report;  // the start of the one report
  } cases[] = {
      {"rule data", "/proc/self/mem", map, "rule data record 1 could not be read (read error)"},
      {"rule map", data, "/proc/self/mem",
       "rule map file could not be read (read error) @ Src/ORVRuleReader.cpp"},
  };
  for (const auto& c : cases) {
    TestRegistry registry(dir.Path(""));
    registry.WriteRules(c.data, c.map);
    HostLibrary library(RULE_LIBRARY_PATH);
    StderrCapture capture;
    EXPECT_EQ(library.Reader()->LoadRules(), 0u) << c.name;
    const std::vector<std::string> reports = capture.Reports();
    ASSERT_EQ(reports.size(), 1u) << c.name;
    EXPECT_EQ(reports[0].rfind(c.report, 0), 0u) << c.name << ": " << reports[0];
    registry.WriteRules(data, map);
    EXPECT_EQ(library.Reader()->LoadRules(), 1u) << c.name << ": a later call loads";
  }
}

}  // namespace
