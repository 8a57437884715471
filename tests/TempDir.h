// A temporary folder for a test, removed with everything in it afterwards, and
// temporary streams in a folder of the process's own.
#ifndef TESTS_TEMP_DIR_H
#define TESTS_TEMP_DIR_H

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

class TempDir {
 public:
  TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
      const std::filesystem::path candidate = base / ("rule-test-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) m_path = candidate.generic_string();
    }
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

// A read-write stream over a new, empty file, positioned at its start; the
// caller closes it. The file goes with the process's temporary folder at exit,
// or sooner where the caller, given its `path`, removes it once closed, as
// callers that make many do. It takes the place of tmpfile(), which Wine's C
// runtime fails now and then when several processes run at once.
inline FILE* TemporaryStream(std::string* path = nullptr) {
  static TempDir dir;
  static std::atomic<unsigned> next{0};
  const std::string name = dir.Path("stream-" + std::to_string(next++));
  if (path != nullptr) *path = name;
  return std::fopen(name.c_str(), "w+b");
}

#endif  // TESTS_TEMP_DIR_H
