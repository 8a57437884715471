// Assembles arbitrary text: it must fail cleanly, or give bytes that dump and
// assemble again to the same bytes.
#include <cstdlib>
#include <string>

#include "FuzzTarget.h"
#include "model/RuleBinary.h"
#include "model/RuleText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<rulekit::Rule> rules;
  rulekit::TextError error;
  if (!rulekit::ParseRuleText(text, &rules, &error)) {
    if (error.line < 1 || error.column < 1 || error.message.empty()) std::abort();
    return 0;
  }
  const std::string bytes = rulekit::Encode(rules);
  const rulekit::Decoded decoded = rulekit::Decode(bytes);
  if (decoded.damaged) std::abort();
  std::vector<rulekit::Rule> again;
  if (!rulekit::ParseRuleText(rulekit::WriteRuleText(decoded.rules, nullptr), &again, &error)) {
    std::abort();
  }
  if (rulekit::Encode(again) != bytes) std::abort();
  return 0;
}
