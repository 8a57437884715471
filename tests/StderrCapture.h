// Captures what a library writes to standard error while it lives, and gives
// its report lines as "CONDITION @ FILE".
#ifndef TESTS_STDERR_CAPTURE_H
#define TESTS_STDERR_CAPTURE_H

#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "TempDir.h"

class StderrCapture {
 public:
  StderrCapture() {
    fflush(stderr);
    m_file = TemporaryStream();
    m_saved = dup(STDERR_FILENO);
    dup2(fileno(m_file), STDERR_FILENO);
  }
  ~StderrCapture() { Stop(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Ends the capture and answers the report lines written meanwhile.
  std::vector<std::string> Reports() {
    Stop();
    std::vector<std::string> reports;
    const std::regex line("Assertion failed: (.*), file (.*), line [0-9]+");
    std::smatch match;
    for (size_t start = 0; start < m_text.size();) {
      size_t end = m_text.find('\n', start);
      if (end == std::string::npos) end = m_text.size();
      const std::string text = m_text.substr(start, end - start);
      if (std::regex_match(text, match, line))
        reports.push_back(match[1].str() + " @ " + match[2].str());
      start = end + 1;
    }
    return reports;
  }

 private:
  void Stop() {
    if (m_file == nullptr) return;
    fflush(stderr);
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
    rewind(m_file);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, m_file)) > 0) m_text.append(buffer, n);
    fclose(m_file);
    m_file = nullptr;
  }

  FILE* m_file = nullptr;
  int m_saved = -1;
  std::string m_text;
};

#endif  // TESTS_STDERR_CAPTURE_H
