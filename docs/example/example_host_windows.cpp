// A complete small Windows host of the rule module: loads Rule.dll, loads the
// installed rules and evaluates one rule by name for an adapter whose
// identity and link speed it knows.
//
//   x86_64-w64-mingw32-g++ -std=c++17 -I<include dir> example_host_windows.cpp -o example_host.exe
//   example_host.exe "C:\Program Files\ORV\Rule.dll" SupportsJumboFrames
#include <windows.h>

#include <cstdio>

#include "ORVRuleReader.h"

namespace {

// What the host knows about the adapter it configures.
struct Adapter {
  unsigned short pciIdentity[4];  // vendor, device, subsystem vendor, subsystem
  unsigned int linkSpeedMbps;
};

// Answers the reserved values that the rules ask for. The list stays valid
// while the host reads results, because it lives in the adapter.
void GetReservedValue(unsigned short reservedId, unsigned char, void* context,
                      RuleResult* result) {
  const Adapter* adapter = static_cast<const Adapter*>(context);
  switch (reservedId) {
    case 1:
      result->eResultType = eList;
      result->pList = adapter->pciIdentity;
      result->usCount = 4;
      return;
    case 2:
      result->eResultType = eNumber;
      result->ulNumber = adapter->linkSpeedMbps;
      return;
    default:
      result->eResultType = eNumber;  // an id this host does not know counts as 0
      result->ulNumber = 0;
      return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: example_host LIBRARY RULE\n");
    return 2;
  }
  // By its full path, with the DLLs that it imports (OrvColib.dll) looked
  // for beside it and in the system's folder only, never in the current one.
  char path[MAX_PATH];
  const DWORD length = GetFullPathNameA(argv[1], MAX_PATH, path, nullptr);
  if (length == 0 || length >= MAX_PATH) {
    std::fprintf(stderr, "cannot find %s\n", argv[1]);
    return 2;
  }
  HMODULE library =
      LoadLibraryExA(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: error %lu\n", argv[1], GetLastError());
    return 2;
  }
  using GetRuleReaderProc = RuleReader* (*)();
  auto getRuleReader = reinterpret_cast<GetRuleReaderProc>(
      reinterpret_cast<void*>(GetProcAddress(library, "GetRuleReader")));
  if (getRuleReader == nullptr) {
    std::fprintf(stderr, "no GetRuleReader\n");
    return 2;
  }

  RuleReader* reader = getRuleReader();
  if (reader->LoadRules() == 0) {
    std::fprintf(stderr, "no rules are installed\n");
    return 1;
  }

  Adapter adapter = {{0x1B4, 0x42, 0x1C0, 0x7}, 10000};
  RuleResult result;
  if (!reader->EvaluateRule(argv[2], &adapter, &result, GetReservedValue)) {
    std::printf("%s: unknown, or its evaluation cannot complete\n", argv[2]);
    return 1;
  }
  if (result.eResultType == eNumber) {
    std::printf("%s = %u\n", argv[2], result.ulNumber);
  } else if (result.eResultType == eList) {
    std::printf("%s = list of %u values\n", argv[2], result.usCount);
  }
  FreeLibrary(library);
  return 0;
}
