// Prints the version resource of the library named on the command line, as
// Windows reads it: its translation, every string of it, and the fixed
// versions, file type and operating system.
#include <cstdio>
#include <vector>

#include "OrvPlatform.h"

namespace {

void PrintString(const std::vector<char>& data, const char* name) {
  char path[128];
  // The strings are looked up in one fixed table, 040904B0, whatever translation main prints. The
  // prefix takes 25 characters and the longest name passed, OriginalFilename, 16, so the path fits
  // in 128.
  std::snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", name);
  char* text = nullptr;
  UINT length = 0;
  // The call points text into data and copies nothing, so data must outlive its use. A string that
  // is present with length 0 prints as (none) too.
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
  // size is tested first: a failed size query gives 0 and an empty vector, which is no buffer to
  // read into.
  if (size == 0 || !GetFileVersionInfoA(argv[1], 0, size, data.data())) {
    std::printf("no version resource in %s\n", argv[1]);
    return 1;
  }
  WORD* translation = nullptr;
  UINT length = 0;
  // The value is an array of language and code page WORD pairs and its length is in bytes, so 4 is
  // one whole pair; the first pair is the one printed.
  if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < 4) {
    return 1;
  }
  std::printf("translation: 0x%x %u\n", unsigned{translation[0]}, unsigned{translation[1]});
  for (const char* name : {"CompanyName", "FileDescription", "FileVersion", "InternalName",
                           "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion"}) {
    PrintString(data, name);
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length)) return 1;
  // Each DWORD packs two 16-bit parts: 0x00010002 and 0x00030004 print as 1.2.3.4.
  auto version = [](DWORD high, DWORD low) {
    std::printf("%u.%u.%u.%u", unsigned{HIWORD(high)}, unsigned{LOWORD(high)},
                unsigned{HIWORD(low)}, unsigned{LOWORD(low)});
  };
  std::printf("fixed: ");
  version(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  std::printf(", product ");
  version(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  std::printf(", %s, %s\n", fixed->dwFileType == VFT_DLL ? "VFT_DLL" : "another file type",
              fixed->dwFileOS == VOS_NT_WINDOWS32 ? "VOS_NT_WINDOWS32" : "another system");
  return 0;
}
