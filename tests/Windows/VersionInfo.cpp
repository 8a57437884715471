// Prints the version resource of the library named on the command line, as
// Windows reads it: FileDescription, InternalName, FileVersion, and the fixed
// file version.
#include <cstdio>
#include <vector>

#include "OrvPlatform.h"

namespace {

void PrintString(const std::vector<char>& data, const char* name) {
  char path[128];
  std::snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", name);
  char* text = nullptr;
  UINT length = 0;
  if (VerQueryValueA(data.data(), path, reinterpret_cast<void**>(&text), &length) && length > 0) {
    std::printf("%s: %s\n", name, text);
  } else {
    std::printf("%s: (none)\n", name);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const DWORD size = GetFileVersionInfoSizeA(argv[1], nullptr);
  std::vector<char> data(size);
  if (size == 0 || !GetFileVersionInfoA(argv[1], 0, size, data.data())) {
    std::printf("no version resource in %s\n", argv[1]);
    return 1;
  }
  PrintString(data, "FileDescription");
  PrintString(data, "InternalName");
  PrintString(data, "FileVersion");
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length)) return 1;
  std::printf("fixed: %u.%u.%u.%u\n", unsigned{HIWORD(fixed->dwFileVersionMS)},
              unsigned{LOWORD(fixed->dwFileVersionMS)}, unsigned{HIWORD(fixed->dwFileVersionLS)},
              unsigned{LOWORD(fixed->dwFileVersionLS)});
  return 0;
}
