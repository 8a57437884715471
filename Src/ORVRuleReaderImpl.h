// The rule reader behind the public interface, and the library's entry
// routine. Internal to the module; hosts see only ORVRuleReader.h.
#ifndef ORV_RULE_READER_IMPL_H
#define ORV_RULE_READER_IMPL_H

#include <functional>
#include <map>
#include <string>

#include "ORVRuleReader.h"
#include "OrvPlatform.h"

class ORVRuleReader : public RuleReader {
 public:
  ORVRuleReader();
  ~ORVRuleReader();

  ORVRuleReader(const ORVRuleReader&) = delete;
  ORVRuleReader& operator=(const ORVRuleReader&) = delete;

  unsigned int LoadRules() override;
  bool EvaluateRule(const char* name, void* context, RuleResult* result,
                    GetReservedValueProc callback) override;

 private:
  // Rule names to rule ids, ordered by the standard string's less-than. The
  // transparent comparator finds a name without copying it.
  std::map<std::string, unsigned short, std::less<>> m_ruleIds;
  bool m_loaded;
};

// The library's entry routine: answers TRUE for every notification and does
// nothing else. The library's load and unload hooks call it with the process
// notifications, after the reader is constructed and before it is destroyed.
BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

#endif  // ORV_RULE_READER_IMPL_H
