// Loading through the system registry: what the registry itself adds to
// loading on Windows, beside the cases that both platforms share.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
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
