// A temporary folder for a test, removed with everything in it afterwards.
#ifndef TESTS_TEMP_DIR_H
#define TESTS_TEMP_DIR_H

#include <cstdlib>
#include <filesystem>
#include <string>

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rule-test-XXXXXX").string();
    m_path = mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Path(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

#endif  // TESTS_TEMP_DIR_H
