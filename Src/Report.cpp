/*
 * Passes each failed condition to a replaceable hook, or to standard error while none is set.
 */
#include "Report.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<ReportHook> g_reportHook{nullptr};
}  // namespace

void ReportFailure(const char* condition, const char* file, int line) {
  // A single load serves both test and call, so a concurrent SetReportHook(nullptr) cannot cause a
  // null call.
  if (ReportHook hook = g_reportHook.load(std::memory_order_acquire)) {
    hook(condition, file, line);
    return;
  }
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, file, line);
}

ReportHook SetReportHook(ReportHook hook) {
  return g_reportHook.exchange(hook, std::memory_order_acq_rel);
}
