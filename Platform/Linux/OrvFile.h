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
// anything is read. Reads that would wait fail instead.
inline FILE* OpenRegularFile(const char* path, const char* mode) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  // The descriptor stays non-blocking: a regular file whose reads would wait
  // (a stalled network or FUSE file, /proc/kmsg) fails the read (EAGAIN)
  // instead, which ends the loading pass as any read error does.
  FILE* stream = fdopen(fd, mode);
  if (stream == nullptr) close(fd);
  return stream;
}

// What a file was when it was opened: its size, its last modification and
// its last change. The change time is the kernel's own: a rewrite that puts
// the old modification time back (cp -p, rsync -t, tar) still moves it.
struct FileSnapshot {
  off_t size;
  struct timespec modified;
  struct timespec changed;
};

// The snapshot of the file that `stream` reads; false when it cannot be
// taken.
inline bool TakeFileSnapshot(FILE* stream, FileSnapshot* snapshot) {
  struct stat status;
  if (fstat(fileno(stream), &status) != 0) return false;
  snapshot->size = status.st_size;
  snapshot->modified = status.st_mtim;
  snapshot->changed = status.st_ctim;
  return true;
}

// True when the file that `stream` reads is as `snapshot` found it: the same
// size, modification and change now, and, when a binary stream has reached its end,
// all of it read. (Text streams are not held to their size, as on platforms
// where one ends at a 0x1A byte.)
inline bool FileUnchanged(FILE* stream, const FileSnapshot& snapshot, bool binary) {
  FileSnapshot now;
  if (!TakeFileSnapshot(stream, &now)) return false;
  const auto same = [](const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  if (now.size != snapshot.size || !same(now.modified, snapshot.modified) ||
      !same(now.changed, snapshot.changed)) {
    return false;
  }
  return !binary || feof(stream) == 0 || ftello(stream) == snapshot.size;
}

#endif  // ORV_FILE_H
