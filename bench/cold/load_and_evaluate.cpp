// A host's cold start, for the benchmark to time as a whole process: the
// library loads with the program, then one LoadRules and one evaluation of
// the rule named on the command line. Exits 0 when the rule answered.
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
  if (argc != 2) return 2;
  RuleReader* reader = GetRuleReader();
  if (reader->LoadRules() == 0) return 1;
  RuleResult result;
  return reader->EvaluateRule(argv[1], nullptr, &result, &Answer) ? 0 : 1;
}
