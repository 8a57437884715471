// A host's cold start, for the benchmark to time as a whole process: the
// library loads with the program, then one LoadRules and one evaluation of
// the rule named on the command line. Exits 0 when the rule answered. With a
// second argument, writes there how long LoadRules took, in nanoseconds.
#include <chrono>
#include <cstdio>

#include "ORVRuleReader.h"

namespace {

// Reserved value 1 is the adapter's PCI identity, every other one the
// number 1000.
void Answer(unsigned short id, unsigned char, void*, RuleResult* result) {
  static const unsigned short kIdentity[4] = {0x1B4, 0x1001, 0x1C0, 0x11};
  if (id == 1) {
    result->eResultType = eList;
    result->pList = kIdentity;
    result->usCount = 4;
    return;
  }
  result->eResultType = eNumber;
  result->ulNumber = 1000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  RuleReader* reader = GetRuleReader();
  const auto start = std::chrono::steady_clock::now();
  if (reader->LoadRules() == 0) return 1;
  const auto took = std::chrono::steady_clock::now() - start;
  if (argc == 3) {
    FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) return 2;
    std::fprintf(
        out, "%lld\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()));
    std::fclose(out);
  }
  RuleResult result;
  return reader->EvaluateRule(argv[1], nullptr, &result, &Answer) ? 0 : 1;
}
