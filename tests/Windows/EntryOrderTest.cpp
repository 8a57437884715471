// The order of the library's start and stop under the real loader: the reader
// is constructed before the entry routine sees the process attach, and
// destroyed only after it has answered the detach.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ORVRuleReader.h"
#include "OrvPlatform.h"
#include "RuleDataBuilder.h"
#include "TempDir.h"
#include "TestRegistry.h"

namespace {

using namespace fixture;

TEST(EntryOrderTest, ReaderLivesFromBeforeTheAttachToAfterTheDetach) {
  TempDir dir;
  TestRegistry registry(dir.Path(""));
  std::ofstream(dir.Path("rules.dat"), std::ios::binary) << Tree(1, Leaf(Num(1)));
  std::ofstream(dir.Path("rules.map")) << "1=Alpha\n1=Beta\n";
  registry.WriteRules(dir.Path("rules.dat"), dir.Path("rules.map"));
  const std::string log = dir.Path("entry.log");
  // The probe reads the C runtime's environment, which the test and the
  // library share.
  _putenv_s("ORV_ENTRY_LOG", log.c_str());

  HMODULE module = LoadLibraryA(ENTRY_PROBE_LIBRARY_PATH);
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  auto getRuleReader = reinterpret_cast<RuleReader* (*)()>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetRuleReader")));
  ASSERT_NE(getRuleReader, nullptr);
  EXPECT_EQ(getRuleReader()->LoadRules(), 2u);
  FreeLibrary(module);
  _putenv_s("ORV_ENTRY_LOG", "");

  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  EXPECT_EQ(text.str(), "attach: reader constructed\ndetach: reader holds 2 names\n");
}

}  // namespace
