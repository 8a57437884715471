// Compiles arbitrary rule language source: it must fail cleanly with a
// position, or give records that decode whole, and whose decompiled source
// compiles to the same bytes.
#include <cstdlib>
#include <string>

#include "FuzzTarget.h"
#include "RuleBinary.h"
#include "RuleLanguage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  ruletool::CompiledRules compiled;
  std::vector<ruletool::SourceError> errors;
  if (!ruletool::CompileRules(source, {}, &compiled, &errors)) {
    for (const ruletool::SourceError& error : errors) {
      if (error.line < 1 || error.column < 1 || error.message.empty()) std::abort();
    }
    return 0;
  }
  const std::string bytes = ruletool::Encode(compiled.records);
  const ruletool::Decoded decoded = ruletool::Decode(bytes);
  if (decoded.damaged) std::abort();
  const ruletool::RuleMap map = ruletool::ParseRuleMap(ruletool::MapText(compiled));
  ruletool::CompiledRules again;
  if (!ruletool::CompileRules(ruletool::DecompileRules(decoded.rules, map), {}, &again, &errors)) {
    std::abort();
  }
  if (ruletool::Encode(again.records) != bytes) std::abort();
  return 0;
}
