// Reads arbitrary bytes as a rule map file, as loading does.
#include <cstdlib>

#include "FuzzTarget.h"
#include "ORVRuleReaderImpl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* stream = StreamOver(data, size);
  if (stream == nullptr) return 0;
  ORVRuleReader::RuleIds ids;
  ORVRuleReader::ReadRuleMap(stream, ids);
  fclose(stream);
  for (const auto& entry : ids) {
    if (entry.first.size() > 255) std::abort();  // names never exceed the name buffer
  }
  return 0;
}
