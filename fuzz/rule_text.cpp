// Assembles arbitrary text: it must fail cleanly, or give bytes that dump and
// assemble again to the same bytes.
#include <cstdlib>
#include <string>

#include "FuzzTarget.h"
#include "RuleBinary.h"
#include "RuleText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<ruletool::Rule> rules;
  ruletool::TextError error;
  if (!ruletool::ParseRuleText(text, &rules, &error)) {
    if (error.line < 1 || error.column < 1 || error.message.empty()) std::abort();
    return 0;
  }
  const std::string bytes = ruletool::Encode(rules);
  const ruletool::Decoded decoded = ruletool::Decode(bytes);
  if (decoded.damaged) std::abort();
  std::vector<ruletool::Rule> again;
  if (!ruletool::ParseRuleText(ruletool::WriteRuleText(decoded.rules, nullptr), &again, &error)) {
    std::abort();
  }
  if (ruletool::Encode(again) != bytes) std::abort();
  return 0;
}
