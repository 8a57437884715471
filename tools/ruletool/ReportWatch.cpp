/*
 * Points the stderr descriptor at a temporary file, then puts it back and replays what was caught
 * line by line, counting the lines that begin with the report prefix. Restart and Stop take turns
 * on one file, which Stop empties for the next round. A null m_caught turns watching off for good,
 * and m_watching makes a repeated Restart or Stop do nothing.
 */
#include "ReportWatch.h"

#include <unistd.h>

#include <cstring>
#include <string>

namespace ruletool {

ReportWatch::ReportWatch(bool start) {
  m_caught = std::tmpfile();
  if (start) Restart();
}

ReportWatch::~ReportWatch() {
  Stop();
  if (m_caught != nullptr) std::fclose(m_caught);
}

void ReportWatch::Restart() {
  if (m_caught == nullptr || m_watching) return;
  std::fflush(stderr);
  m_saved = dup(fileno(stderr));
  // Without a saved duplicate the real stderr could not be put back, so either failure gives up
  // the file.
  if (m_saved < 0 || dup2(fileno(m_caught), fileno(stderr)) < 0) {
    if (m_saved >= 0) close(m_saved);
    m_saved = -1;
    std::fclose(m_caught);
    m_caught = nullptr;
    return;
  }
  m_watching = true;
}

size_t ReportWatch::Stop(std::vector<std::string>* conditions) {
  if (!m_watching) return 0;
  m_watching = false;
  // Buffered text must reach the file before the descriptor is switched back, or it would go
  // uncounted.
  std::fflush(stderr);
  dup2(m_saved, fileno(stderr));
  close(m_saved);
  std::fflush(m_caught);
  std::rewind(m_caught);
  size_t reports = 0;
  std::string line;
  for (int c = std::getc(m_caught); c != EOF; c = std::getc(m_caught)) {
    line += static_cast<char>(c);
    if (c != '\n') continue;
    static const char kPrefix[] = "Assertion failed: ";
    const bool report = line.rfind(kPrefix, 0) == 0;
    reports += report;
    if (report && conditions != nullptr) {
      // Assertion failed: CONDITION, file SOURCE, line N
      const size_t end = line.rfind(", file ");
      const size_t start = sizeof kPrefix - 1;
      conditions->push_back(
          line.substr(start, end == std::string::npos ? line.size() - start - 1 : end - start));
    } else {
      std::fputs(line.c_str(), stderr);
    }
    line.clear();
  }
  if (!line.empty()) std::fputs(line.c_str(), stderr);
  // Empty again, for a Restart.
  std::rewind(m_caught);
  // The rewind comes first because the redirected descriptor shares this offset: later writes
  // would otherwise land after a gap of zero bytes.
  if (ftruncate(fileno(m_caught), 0) != 0) {
    std::fclose(m_caught);
    m_caught = nullptr;
  }
  return reports;
}

const char* ReportsExplained(size_t reports) {
  return reports == 0
             ? ""
             : "ruletool eval: the lines above that begin \"Assertion failed\" are the rule "
               "module's reports of conditions it met and went on from, not crashes; "
               "docs/hosts.md says what each means\n";
}

}  // namespace ruletool
