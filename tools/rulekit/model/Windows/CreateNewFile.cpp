// A file made afresh: CREATE_NEW refuses any name that exists.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "model/FileIo.h"

namespace rulekit {

FILE* CreateNewFile(const std::string& path) {
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // CreateFileA reports through GetLastError, so errno is set here by hand for the caller.
    errno = GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EACCES;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    // The handle is still ours to close here; once a descriptor owns it, closing the descriptor
    // closes the handle too.
    CloseHandle(handle);
    return nullptr;
  }
  FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) _close(fd);
  return file;
}

}  // namespace rulekit
