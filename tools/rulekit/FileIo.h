// Whole-file reads and writes for ruletool's commands.
#ifndef RULETOOL_FILE_IO_H
#define RULETOOL_FILE_IO_H

#include <string>

namespace ruletool {

// Reads the whole file; false when it cannot be read, with the system's
// reason in *why when it is given.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* why = nullptr);

// Writes `bytes` to `path` through a temporary file beside it, so that a
// failed write leaves no partial file; false when it cannot be written.
bool WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace ruletool

#endif  // RULETOOL_FILE_IO_H
