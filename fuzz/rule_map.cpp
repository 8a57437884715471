// Reads arbitrary bytes as a rule map file, as loading does, and as the C
// library's formatted input does: both must find the same names and ids.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "FormattedRuleMap.h"
#include "FuzzTarget.h"
#include "RuleNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* stream = StreamOver(data, size);
  if (stream == nullptr) return 0;
  RuleNames names;
  if (!names.Read(stream) || !names.Index(nullptr)) std::abort();
  rewind(stream);
  const std::vector<std::pair<std::string, unsigned short>> expected =
      comparison::ReadRuleMapFormatted(stream);
  fclose(stream);
  std::vector<std::pair<std::string, unsigned short>> read;
  names.ForEach([&read](std::string_view name, unsigned short id) {
    if (name.size() > RuleNames::kMaxName) std::abort();  // names never exceed the name buffer
    read.emplace_back(name, id);
  });
  if (read != expected || names.Count() != expected.size()) std::abort();
  return 0;
}
