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
  const HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

// What a file was when it was opened: its size, its last write and its last
// change. The change time is the file system's own: a rewrite that puts the
// old write time back still moves it.
struct FileSnapshot {
  unsigned long long size;
  FILETIME modified;
  LARGE_INTEGER changed;
};

// The snapshot of the file that `stream` reads; false when it cannot be
// taken.
inline bool TakeFileSnapshot(FILE* stream, FileSnapshot* snapshot) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  BY_HANDLE_FILE_INFORMATION information;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information)) {
    return false;
  }
  snapshot->size =
      (static_cast<unsigned long long>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  snapshot->modified = information.ftLastWriteTime;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return false;
  snapshot->changed = basic.ChangeTime;
  return true;
}

// True when the file that `stream` reads is as `snapshot` found it: the same
// size, write and change now, and, when a binary stream has reached its end,
// all of it read. (A text stream may end early, at a 0x1A byte.)
inline bool FileUnchanged(FILE* stream, const FileSnapshot& snapshot, bool binary) {
  FileSnapshot now;
  if (!TakeFileSnapshot(stream, &now)) return false;
  if (now.size != snapshot.size || CompareFileTime(&now.modified, &snapshot.modified) != 0 ||
      now.changed.QuadPart != snapshot.changed.QuadPart) {
    return false;
  }
  return !binary || feof(stream) == 0 ||
         static_cast<unsigned long long>(_ftelli64(stream)) == snapshot.size;
}

#endif  // ORV_FILE_H
