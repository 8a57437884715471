// Loading through the system registry: what the registry itself adds to
// loading on Windows, beside the cases that both platforms share.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "HostLibrary.h"
#include "ORVRuleReader.h"
#include "RuleDataBuilder.h"
#include "StderrCapture.h"
#include "TempDir.h"
#include "TestRegistry.h"

namespace {

using namespace fixture;

std::wstring Wide(const std::string& utf8) {
  return std::filesystem::u8path(utf8).wstring();
}

// An installation of one rule, Alpha = 4, in `folder` (wide, any text).
void WriteInstallation(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / L"rules.dat", std::ios::binary) << Tree(4, Leaf(Num(4)));
  std::ofstream(folder / L"rules.map") << "4=Alpha\n";
}

unsigned LoadAndCapture(std::vector<std::string>* reports) {
  HostLibrary library(RULE_LIBRARY_PATH);
  StderrCapture capture;
  const unsigned count = library.Reader()->LoadRules();
  *reports = capture.Reports();
  return count;
}

TEST(RegistryLoadingTest, ExpandableStringValuesAreExpanded) {
  TempDir dir;
  TestRegistry registry(dir.Path(""));
  WriteInstallation(Wide(dir.Path("installation")));
  SetEnvironmentVariableW(L"ORV_TEST_INSTALLATION", Wide(dir.Path("installation")).c_str());
  ASSERT_TRUE(
      registry.SetValue(L"InstalledData", REG_EXPAND_SZ, L"%ORV_TEST_INSTALLATION%\\rules.dat"));
  ASSERT_TRUE(
      registry.SetValue(L"InstalledMap", REG_EXPAND_SZ, L"%ORV_TEST_INSTALLATION%\\rules.map"));
  std::vector<std::string> reports;
  EXPECT_EQ(LoadAndCapture(&reports), 1u);
  EXPECT_EQ(reports, std::vector<std::string>());
  SetEnvironmentVariableW(L"ORV_TEST_INSTALLATION", nullptr);
}

TEST(RegistryLoadingTest, AValueThatIsNotAStringIsAMissingValue) {
  TempDir dir;
  TestRegistry registry(dir.Path(""));
  WriteInstallation(Wide(dir.Path("installation")));
  registry.WriteRules(std::nullopt, dir.Path("installation/rules.map"));
  ASSERT_TRUE(registry.SetValue(L"InstalledData", REG_BINARY, L"C:\\rules.dat"));
  std::vector<std::string> reports;
  EXPECT_EQ(LoadAndCapture(&reports), 0u);
  EXPECT_EQ(reports, (std::vector<std::string>{"false @ Src/ORVRuleReader.cpp",
                                               "0 != pTreeFile @ Src/ORVRuleReader.cpp"}));
}

// The thread-local indexes that the process can still take: each is taken
// until none is left, then all are given back.
unsigned FreeThreadLocalIndexes() {
  std::vector<DWORD> taken;
  for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
  for (DWORD index : taken) TlsFree(index);
  return static_cast<unsigned>(taken.size());
}

// A library loaded again starts afresh, also in what it asks of the process:
// thousands of cycles of loading and unloading, every fourth with rules loaded
// and evaluated, some also on a thread that ends while the library is loaded,
// leave every thread-local index free that was free before. (Each load under
// Wine takes milliseconds; the cycles go well past where a library that kept
// one index a load made the process fail.)
TEST(RegistryLoadingTest, LoadingAgainAndAgainKeepsNoThreadLocalIndex) {
  TempDir dir;
  TestRegistry registry(dir.Path(""));
  WriteInstallation(Wide(dir.Path("installation")));
  registry.WriteRules(dir.Path("installation/rules.dat"), dir.Path("installation/rules.map"));
  auto evaluate = [](RuleReader* reader) {
    RuleResult record{};
    return reader->EvaluateRule("Alpha", nullptr, &record, nullptr) && record.ulNumber == 4;
  };
  const unsigned before = FreeThreadLocalIndexes();
  for (int cycle = 0; cycle < 1200; ++cycle) {
    HostLibrary library(RULE_LIBRARY_PATH);
    ASSERT_NE(library.Reader(), nullptr) << library.Error();
    if (cycle % 4 != 0) continue;
    ASSERT_EQ(library.Reader()->LoadRules(), 1u) << "cycle " << cycle;
    ASSERT_TRUE(evaluate(library.Reader())) << "cycle " << cycle;
    if (cycle % 100 == 0) {
      bool answered = false;
      std::thread([&] { answered = evaluate(library.Reader()); }).join();
      ASSERT_TRUE(answered) << "cycle " << cycle;
    }
  }
  EXPECT_EQ(FreeThreadLocalIndexes(), before);
}

// Paths reach the C runtime in the ANSI code page: a folder whose name it
// cannot represent is a file that cannot be opened.
TEST(RegistryLoadingTest, APathOutsideTheAnsiCodePageCannotBeOpened) {
  if (GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page is UTF-8";
  TempDir dir;
  TestRegistry registry(dir.Path(""));
  const std::filesystem::path folder =
      Wide(dir.Path("")) + L"\u4E2D\u6587";  // not in code page 1252
  WriteInstallation(folder);
  registry.WriteRulesWide((folder / L"rules.dat").wstring(), (folder / L"rules.map").wstring());
  std::vector<std::string> reports;
  EXPECT_EQ(LoadAndCapture(&reports), 0u) << "code page " << GetACP();
  EXPECT_EQ(reports, (std::vector<std::string>{"0 != pTreeFile @ Src/ORVRuleReader.cpp",
                                               "0 != pMapFile @ Src/ORVRuleReader.cpp"}));
}

// A character that the code page holds only by a best fit does not become
// that fit: a fullwidth backslash names no folder.
TEST(RegistryLoadingTest, APathHeldOnlyByABestFitCannotBeOpened) {
  if (GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page is UTF-8";
  TempDir dir;
  TestRegistry registry(dir.Path(""));
  const std::filesystem::path folder = Wide(dir.Path("installation"));
  WriteInstallation(folder);
  registry.WriteRulesWide(folder.wstring() + L"\uFF3Crules.dat",
                          folder.wstring() + L"\uFF3Crules.map");
  std::vector<std::string> reports;
  EXPECT_EQ(LoadAndCapture(&reports), 0u) << "code page " << GetACP();
  EXPECT_EQ(reports, (std::vector<std::string>{"0 != pTreeFile @ Src/ORVRuleReader.cpp",
                                               "0 != pMapFile @ Src/ORVRuleReader.cpp"}));
}

}  // namespace
