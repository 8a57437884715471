// The platform's part of the tools' file input and output: files made
// afresh, and only regular files read.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "model/FileIo.h"

namespace rulekit {

// O_EXCL refuses any name that exists, a symbolic link (even a dangling one)
// included.
FILE* CreateNewFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) close(fd);
  return file;
}

FILE* OpenRegularFile(const std::string& path, std::string* why) {
  // Opened without waiting: a FIFO would wait at the open for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return nullptr;
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    *why = "is not a regular file";
    close(fd);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  FILE* file =
      flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb") : nullptr;
  if (file == nullptr) {
    *why = std::strerror(errno);
    close(fd);
  }
  return file;
}

// The folder itself is locked, not the file: the file is replaced whole when
// it is rewritten, and a lock on the old file would not hold the new one.
bool FolderLock::Acquire(const std::string& path, std::string* why) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *why = folder.string() + ": " + std::strerror(errno);
    return false;
  }
  int status;
  while ((status = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (status != 0) {
    *why = folder.string() + ": cannot be locked: " + std::strerror(errno);
    close(fd);
    return false;
  }
  m_handle = fd;
  return true;
}

FolderLock::~FolderLock() {
  if (m_handle >= 0) close(static_cast<int>(m_handle));
}

}  // namespace rulekit
