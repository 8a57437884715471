/*
 * Calls the library's entry point with all four loader notifications and checks that the rule
 * reader survives them.
 */
#include <gtest/gtest.h>

#include "ORVRuleReaderImpl.h"

namespace {

TEST(EntryTest, AnswersSuccessForEveryNotificationAndLeavesTheReaderAlone) {
  RuleReader* reader = GetRuleReader();
  const unsigned int count = reader->LoadRules();
  for (DWORD reason :
       {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_ATTACH, DLL_PROCESS_DETACH}) {
    EXPECT_EQ(DllMain(nullptr, reason, nullptr), TRUE) << "reason " << reason;
  }
  EXPECT_EQ(GetRuleReader(), reader);
  // Loading again shows that the reader still works after the detach, which an equal pointer alone
  // would not.
  EXPECT_EQ(reader->LoadRules(), count);
}

}  // namespace
