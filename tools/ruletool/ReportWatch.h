// Watches the process's standard error while the module runs, so that
// ruletool can explain the module's report lines after its own: what is
// written there still reaches standard error, when the watch stops.
#ifndef RULETOOL_REPORT_WATCH_H
#define RULETOOL_REPORT_WATCH_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace ruletool {

class ReportWatch {
 public:
  // Starts watching, unless `start` is false (Restart starts then); when
  // standard error cannot be redirected, watches nothing and everything
  // goes straight through.
  explicit ReportWatch(bool start = true);
  ~ReportWatch();
  ReportWatch(const ReportWatch&) = delete;
  ReportWatch& operator=(const ReportWatch&) = delete;

  // Stops watching, writes what was caught to standard error, and answers
  // how many of its lines are the module's reports ("Assertion failed: ...").
  // With `conditions`, the reports are not written but their conditions
  // collected there, in order; other lines still go to standard error.
  size_t Stop(std::vector<std::string>* conditions = nullptr);
  // Watches again after Stop, in the same file: for a watch of each of many
  // evaluations.
  void Restart();

 private:
  FILE* m_caught = nullptr;
  int m_saved = -1;
  bool m_watching = false;
};

// The line that says what the module's reports are, for a person who sees
// them for the first time; empty when there were none.
const char* ReportsExplained(size_t reports);

}  // namespace ruletool

#endif  // RULETOOL_REPORT_WATCH_H
