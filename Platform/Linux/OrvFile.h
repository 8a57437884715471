// Opening the files that the registry names: only regular files, and never
// waiting on one.
#ifndef ORV_FILE_H
#define ORV_FILE_H

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

// A stream over `path` for reading in `mode` ("r" or "rb"), when `path`
// names a regular file (a symbolic link to one is fine); null otherwise, as
// when the file cannot be opened. A FIFO, a device or a directory is not
// waited on: the open does not block, and the file type is checked before
// anything is read.
inline FILE* OpenRegularFile(const char* path, const char* mode) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* stream = fdopen(fd, mode);
  if (stream == nullptr) close(fd);
  return stream;
}

#endif  // ORV_FILE_H
