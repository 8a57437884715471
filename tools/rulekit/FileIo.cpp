/*
 * Reads and writes whole files in binary mode; a write reaches its target only by renaming a
 * finished temporary file.
 */
#include "FileIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace ruletool {

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* why) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    if (why != nullptr) *why = std::strerror(errno);
    return false;
  }
  bytes->clear();
  char buffer[64 * 1024];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may change errno.
  const int error = errno;
  std::fclose(file);
  if (failed && why != nullptr) *why = std::strerror(error);
  return !failed;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed by hand because buffered bytes may fail only when they are flushed; the test below
    // must see that before the rename replaces the target.
    file.close();
    if (!file) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  // Replaces a file of that name where the platform's rename would refuse to.
  std::error_code error;
  // The error_code form reports failure without throwing, so the temporary file can still be
  // removed.
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace ruletool
