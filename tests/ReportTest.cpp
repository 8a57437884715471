/*
 * Checks the two places a failed condition can be reported, standard error by default or a hook
 * that takes its place, and that execution continues afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "Report.h"

namespace {

TEST(ReportTest, WritesOneAssertionLineToStandardErrorAndGoesOn) {
  testing::internal::CaptureStderr();
  int value = 3;
  ORV_ASSERT(0 != value);  // holds: no report
  // The expected numbers are counted from here, so the two reporting lines must follow directly,
  // one after the other.
  const int line = __LINE__ + 1;
  ORV_ASSERT(value == 4);
  ORV_REPORT("false");
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines, "Assertion failed: value == 4, file tests/ReportTest.cpp, line " +
                       std::to_string(line) + "\n" +
                       "Assertion failed: false, file tests/ReportTest.cpp, line " +
                       std::to_string(line + 1) + "\n");
}

std::string g_captured;
void Capture(const char* condition, const char* file, int) {
  g_captured += std::string(condition) + "@" + file + "\n";
}

TEST(ReportTest, HookReceivesReportsInsteadOfStandardError) {
  g_captured.clear();
  ReportHook before = SetReportHook(Capture);
  testing::internal::CaptureStderr();
  ORV_ASSERT(1 + 1 == 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // SetReportHook returns the hook it replaces, so this one call restores the earlier hook and
  // proves Capture was installed.
  EXPECT_EQ(SetReportHook(before), &Capture);
  EXPECT_EQ(g_captured, "1 + 1 == 3@tests/ReportTest.cpp\n");
}

}  // namespace
