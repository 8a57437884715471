// A file made afresh: O_EXCL refuses any name that exists, a symbolic link
// (even a dangling one) included.
#include <fcntl.h>
#include <unistd.h>

#include "model/FileIo.h"

namespace rulekit {

FILE* CreateNewFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) close(fd);
  return file;
}

}  // namespace rulekit
