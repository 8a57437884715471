// Whole-file reads and writes for ruletool's commands.
#ifndef RULEKIT_FILE_IO_H
#define RULEKIT_FILE_IO_H

#include <cstdio>
#include <string>
#include <vector>

namespace rulekit {

// Reads the whole file; false when it cannot be read, with the system's
// reason in *why when it is given.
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

// A new file at `path`, opened for writing in binary mode; null, with errno
// set, when a file (or a link) of that name exists or it cannot be made. The
// platform's part of WriteFiles.
FILE* CreateNewFile(const std::string& path);

}  // namespace rulekit

#endif  // RULEKIT_FILE_IO_H
