// Whole-file reads and writes for ruletool's commands.
#ifndef RULEKIT_FILE_IO_H
#define RULEKIT_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rulekit {

// The most that a tool reads of one input.
constexpr size_t kMaxInputBytes = size_t{1} << 30;

// Reads the whole file, which must be a regular file of at most
// kMaxInputBytes: every input of the tools (sources, test files, adapters,
// locks, rule data), so that a link to a device or a FIFO, which a
// repository can hold, is refused at once instead of read forever. False
// when it cannot be read, with the reason in *why when it is given.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* why = nullptr);

// One file to write: where, and what it holds.
struct OutputFile {
  std::string path;
  std::string bytes;
};

// Writes every file or none: each target that exists must be a regular file;
// each is written whole to a new temporary file in its own folder (made
// afresh, never through a link or an existing file), flushed and checked,
// and only when all are written are they renamed over their targets, in the
// order given. False, with *why naming the file and the reason, when a file
// cannot be written; no target has then changed (unless a rename itself
// fails, which *why says).
bool WriteFiles(const std::vector<OutputFile>& files, std::string* why);

// As WriteFiles, for one file.
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* why = nullptr);

// Gives the existing file at `path` the content `bytes`, as an editor saves
// a file: through a symbolic link to the file that it names, the link kept;
// the file's permissions kept; a file without its owner's write permission
// refused, as read-only. Atomic, as WriteFiles: the file is replaced whole,
// so a hard link to the old content keeps it.
bool RewriteFile(const std::string& path, const std::string& bytes, std::string* why);

// The regular file at `path`, opened for reading in binary mode, without
// waiting: null, with *why saying why, for anything else (a FIFO, a device,
// a folder, a pipe) and for a file that cannot be opened. The platform's part
// of ReadWholeFile.
FILE* OpenRegularFile(const std::string& path, std::string* why);

// An exclusive lock on the folder of `path` (the id lock file that compile
// reads and rewrites), held while the object lives: compiles that share a
// lock file take their turns, each reading what the one before wrote. Waits
// for the lock as long as another process holds it.
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // False, with *why set, when the folder cannot be locked.
  bool Acquire(const std::string& path, std::string* why);

 private:
  intptr_t m_handle = -1;
};

// A new file at `path`, opened for writing in binary mode; null, with errno
// set, when a file (or a link) of that name exists or it cannot be made. The
// platform's part of WriteFiles.
FILE* CreateNewFile(const std::string& path);

}  // namespace rulekit

#endif  // RULEKIT_FILE_IO_H
