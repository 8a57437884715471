// A tiny host linked against the installed library.
#include <ORVRuleReader.h>

#include <cstdio>

int main() {
  RuleReader* reader = GetRuleReader();
  if (reader == nullptr || reader != GetRuleReader()) return 1;
  RuleResult result{};
  result.eResultType = eNumber;
  result.ulNumber = 7;
  if (reader->EvaluateRule("NoSuchRule", nullptr, &result, nullptr)) return 1;
  std::printf("consumer: reader ready\n");
  return result.ulNumber == 7 ? 0 : 1;
}
