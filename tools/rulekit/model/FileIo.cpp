/*
 * Reads whole files up to a size limit and replaces files so that a reader sees the old content or
 * the new, not a half-written mix. Writing takes two stages: the bytes go to a temporary file in
 * the target's folder, then a rename puts it in place. WriteFiles completes the first stage for
 * its whole list before it starts the second, while RewriteFile does both for one existing file
 * whose link and permissions must survive. Each failure path removes the temporaries that are
 * still there.
 */
#include "model/FileIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace rulekit {

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* why) {
  std::string reason;
  FILE* file = OpenRegularFile(path, &reason);
  if (file == nullptr) {
    if (why != nullptr) *why = reason;
    return false;
  }
  // Cleared only once the file is open, so a failed open leaves the caller's *bytes as it was.
  bytes->clear();
  char buffer[64 * 1024];
  size_t got = 0;
  bool tooLarge = false;
  while (!tooLarge && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    // Tested before the append, so *bytes never grows past the limit; a file of exactly
    // kMaxInputBytes is still accepted.
    tooLarge = bytes->size() + got > kMaxInputBytes;
    if (!tooLarge) bytes->append(buffer, got);
  }
  const bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may change errno.
  const int error = errno;
  std::fclose(file);
  if (why != nullptr && (failed || tooLarge)) {
    *why = failed ? std::strerror(error) : "is larger than 1 GiB, the most that the tools read";
  }
  if (tooLarge) bytes->clear();
  return !failed && !tooLarge;
}

namespace {

// "PATH: reason", the reason the system's for the last call.
std::string Failure(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// A name for a new temporary file beside `target`, different at each call.
std::string TemporaryName(const std::string& target) {
  static std::mt19937_64 random(std::random_device{}());
  const std::filesystem::path path(target);
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
  // Staying in the target's folder keeps the later rename within one file system. For "dir/a.txt"
  // the name is "dir/.a.txt.", 16 hex digits and ".tmp".
  return (path.parent_path() / ("." + path.filename().string() + suffix)).string();
}

// Writes `bytes` to a new temporary file beside `target`; answers its name,
// or empty with *why set.
std::string WriteTemporary(const std::string& target, const std::string& bytes, std::string* why) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string temporary = TemporaryName(target);
    FILE* file = CreateNewFile(temporary);
    if (file == nullptr) {
      // Only a name that is already taken is worth another try; other errors would come back with
      // a new name too.
      if (errno == EEXIST) continue;
      *why = Failure(target, errno);
      return "";
    }
    const bool written =
        std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
    const int error = errno;
    // fclose comes first in the condition so that the file is closed even after a failed write. It
    // can also report a late write error itself, and `written` decides which of the two errno
    // values is given.
    if (std::fclose(file) != 0 || !written) {
      *why = Failure(target, written ? errno : error);
      std::remove(temporary.c_str());
      return "";
    }
    return temporary;
  }
  *why = target + ": no temporary name is free beside it";
  return "";
}

// False, with *why set, when `target` exists and is not a regular file (or a
// link to one): a device, a FIFO or a folder is never replaced.
bool TargetReplaceable(const std::string& target, std::string* why) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(target, error);
  // status follows links, so a link to a regular file passes, and a target that doesn't exist yet
  // passes as well.
  if (!std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) return true;
  *why = target + ": exists and is not a regular file";
  return false;
}

}  // namespace

bool WriteFiles(const std::vector<OutputFile>& files, std::string* why) {
  // The targets are all checked before the first temporary is made, so a refusal here has nothing
  // to undo.
  for (const OutputFile& file : files) {
    if (!TargetReplaceable(file.path, why)) return false;
  }
  std::vector<std::string> temporaries;
  auto removeTemporaries = [&temporaries](size_t from) {
    for (size_t i = from; i < temporaries.size(); ++i) std::remove(temporaries[i].c_str());
  };
  for (const OutputFile& file : files) {
    const std::string temporary = WriteTemporary(file.path, file.bytes, why);
    if (temporary.empty()) {
      removeTemporaries(0);
      return false;
    }
    temporaries.push_back(temporary);
  }
  // Replaces a file of that name where the platform's rename would refuse to.
  for (size_t i = 0; i < files.size(); ++i) {
    std::error_code error;
    std::filesystem::rename(temporaries[i], files[i].path, error);
    if (error) {
      *why = files[i].path + ": " + error.message() +
             (i > 0 ? " (the files before it were replaced already)" : "");
      // Temporaries before i have already become their targets. If the second of three renames
      // fails, the first target stays replaced and the last two temporaries are removed.
      removeTemporaries(i);
      return false;
    }
  }
  return true;
}

bool RewriteFile(const std::string& path, const std::string& bytes, std::string* why) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The rename must hit the file that a link names, or it would replace the link itself. canonical
  // also fails for a path that doesn't exist, so this function never creates a file.
  const fs::path target = fs::canonical(path, error);
  if (error) {
    *why = path + ": " + error.message();
    return false;
  }
  const fs::perms permissions = fs::status(target, error).permissions();
  if (error || !TargetReplaceable(target.string(), why)) {
    if (error) *why = path + ": " + error.message();
    return false;
  }
  // Needed because a rename on Linux asks for write permission on the folder, not on the file, and
  // would replace a read-only file without complaint.
  if ((permissions & fs::perms::owner_write) == fs::perms::none) {
    *why = path + ": is read-only";
    return false;
  }
  const std::string temporary = WriteTemporary(target.string(), bytes, why);
  if (temporary.empty()) return false;
  // Set before the rename, so the new content never appears under the target's name with the
  // temporary's permissions.
  fs::permissions(temporary, permissions, fs::perm_options::replace, error);
  if (!error) fs::rename(temporary, target, error);
  if (error) {
    *why = path + ": " + error.message();
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* why) {
  std::string ignored;
  // WriteFiles writes through `why` without a null check, so a caller that gave none gets a local
  // string in its place.
  return WriteFiles({{path, bytes}}, why != nullptr ? why : &ignored);
}

}  // namespace rulekit
