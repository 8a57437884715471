// Reports of conditions that do not hold, in the manner of the C runtime's
// assertion: one line on standard error,
//   Assertion failed: CONDITION, file SOURCE, line N
// A report never ends the operation: the caller decides what follows.
#ifndef ORV_REPORT_H
#define ORV_REPORT_H

// Reports `condition`, as written, when it is false.
#define ORV_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ReportFailure(#condition, __FILE__, __LINE__))

// Reports `text` as the condition that failed.
#define ORV_REPORT(text) ReportFailure((text), __FILE__, __LINE__)

void ReportFailure(const char* condition, const char* file, int line);

// Tests capture reports through a hook; null restores the line on standard
// error. Answers the hook that was set before.
using ReportHook = void (*)(const char* condition, const char* file, int line);
ReportHook SetReportHook(ReportHook hook);

#endif  // ORV_REPORT_H
