// A host's cold start, for the benchmark to time as a whole process: the
// library loads with the program, then one LoadRules and one evaluation of
// the rule named on the command line. Exits 0 when the rule answered.
#include "ORVRuleReader.h"

namespace {

// Every reserved value is the number 1000.
void Answer(unsigned short, unsigned char, void*, RuleResult* result) {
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
