// Linked into a test copy of the module with --wrap=DllMain: the C runtime's
// start-up calls this in place of the module's entry routine, which it then
// calls. It writes what it finds of the reader at each process notification to
// the file that ORV_ENTRY_LOG names.
#include <cstdio>
#include <cstdlib>

#include "ORVRuleReaderImpl.h"

extern "C" BOOL WINAPI __real_DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

void Log(const char* line) {
  const char* path = std::getenv("ORV_ENTRY_LOG");
  if (path == nullptr) return;
  if (FILE* log = std::fopen(path, "a")) {
    std::fputs(line, log);
    std::fclose(log);
  }
}

}  // namespace

extern "C" BOOL WINAPI __wrap_DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  RuleReader* reader = GetRuleReader();
  if (reason == DLL_PROCESS_ATTACH) {
    // The reader's storage is zero until its constructor sets its table.
    const bool constructed = *reinterpret_cast<void* const*>(reader) != nullptr;
    Log(constructed ? "attach: reader constructed\n" : "attach: reader not constructed\n");
  } else if (reason == DLL_PROCESS_DETACH) {
    // A loaded reader answers its count from its name map, which its
    // destructor empties.
    char line[64];
    std::snprintf(line, sizeof line, "detach: reader holds %u names\n", reader->LoadRules());
    Log(line);
  }
  return __real_DllMain(instance, reason, reserved);
}
