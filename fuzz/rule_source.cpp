// Compiles arbitrary rule language source: it must fail cleanly with a
// position, or give records that decode whole, and whose decompiled source
// compiles to the same bytes; and what compiles formats, formats again to
// itself, and compiles to the same bytes.
#include <cstdlib>
#include <string>

#include "FuzzTarget.h"
#include "language/Formatter.h"
#include "language/RuleLanguage.h"
#include "model/RuleBinary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  rulekit::CompiledRules compiled;
  std::vector<rulekit::Diagnostic> errors;
  if (!rulekit::CompileRules(source, {}, &compiled, &errors)) {
    for (const rulekit::Diagnostic& error : errors) {
      if (error.line < 1 || error.column < 1 || error.message.empty()) std::abort();
    }
    return 0;
  }
  const std::string bytes = rulekit::Encode(compiled.records);
  const rulekit::Decoded decoded = rulekit::Decode(bytes);
  if (decoded.damaged) std::abort();
  const rulekit::RuleMap map = rulekit::ParseRuleMap(rulekit::MapText(compiled));
  rulekit::CompiledRules again;
  if (!rulekit::CompileRules(rulekit::DecompileRules(decoded.rules, map), {}, &again, &errors)) {
    std::abort();
  }
  if (rulekit::Encode(again.records) != bytes) std::abort();

  std::string formatted;
  std::string twice;
  if (!rulekit::FormatSource(source, &formatted, &errors) ||
      !rulekit::FormatSource(formatted, &twice, &errors) || twice != formatted) {
    std::abort();
  }
  rulekit::CompiledRules laidOut;
  if (!rulekit::CompileRules(formatted, {}, &laidOut, &errors) ||
      rulekit::Encode(laidOut.records) != bytes) {
    std::abort();
  }
  return 0;
}
