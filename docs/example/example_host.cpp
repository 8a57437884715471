// A complete small host of the rule module: loads libRule.so, loads the
// installed rules and evaluates one rule by name for an adapter whose
// identity and link speed it knows.
//
//   c++ -std=c++17 -I<include dir> example_host.cpp -ldl -o example_host
//   ORV_REGISTRY=/path/registry.reg ./example_host libRule.so.1 SupportsJumboFrames
#include <dlfcn.h>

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
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  using GetRuleReaderProc = RuleReader* (*)();
  auto getRuleReader = reinterpret_cast<GetRuleReaderProc>(dlsym(library, "GetRuleReader"));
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
  dlclose(library);
  return 0;
}
