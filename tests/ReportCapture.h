// Collects the module's reports while it lives, as "CONDITION @ FILE" lines.
#ifndef TESTS_REPORT_CAPTURE_H
#define TESTS_REPORT_CAPTURE_H

#include <string>
#include <vector>

#include "Report.h"

class ReportCapture {
 public:
  ReportCapture() : m_before(SetReportHook(&ReportCapture::Collect)) { Reports().clear(); }
  ~ReportCapture() { SetReportHook(m_before); }
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  const std::vector<std::string>& Lines() const { return Reports(); }

  // True when some report's condition starts with `prefix` and came from `file`.
  bool Has(const std::string& prefix, const std::string& file) const {
    for (const std::string& line : Reports()) {
      if (line.rfind(prefix, 0) == 0 && line.size() >= file.size() &&
          line.compare(line.size() - file.size(), file.size(), file) == 0) {
        return true;
      }
    }
    return false;
  }

 private:
  static std::vector<std::string>& Reports() {
    static std::vector<std::string> reports;
    return reports;
  }
  static void Collect(const char* condition, const char* file, int) {
    Reports().push_back(std::string(condition) + " @ " + file);
  }
  ReportHook m_before;
};

#endif  // TESTS_REPORT_CAPTURE_H
