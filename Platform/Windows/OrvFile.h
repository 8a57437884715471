// Opening the files that the registry names: only regular files, and never
// waiting on one.
#ifndef ORV_FILE_H
#define ORV_FILE_H

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include "OrvPlatform.h"

// A stream over `path` (in the ANSI code page) for reading in `mode` ("r" or
// "rb"), when `path` names a file on disk; null otherwise, as when the file
// cannot be opened. A pipe, a device or a directory is refused before
// anything is read, and opening one does not wait.
inline FILE* OpenRegularFile(const char* path, const char* mode) {
  const HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    return nullptr;
  }
  const int textMode = strchr(mode, 'b') != nullptr ? _O_BINARY : _O_TEXT;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | textMode);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE* stream = _fdopen(fd, mode);
  if (stream == nullptr) _close(fd);
  return stream;
}

#endif  // ORV_FILE_H
