// The rule reader behind the public interface, and the library's entry
// routine. Internal to the module; hosts see only ORVRuleReader.h.
#ifndef ORV_RULE_READER_IMPL_H
#define ORV_RULE_READER_IMPL_H

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ORVRuleReader.h"
#include "OrvColib.h"
#include "OrvPlatform.h"
#include "RuleTreeEvaluator.h"

class ORVRuleReader : public RuleReader {
 public:
  // Rule names to rule ids, ordered by the standard string's less-than. The
  // transparent comparator finds a name without copying it.
  using RuleIds = std::map<std::string, unsigned short, std::less<>>;

  ORVRuleReader();
  ~ORVRuleReader();

  ORVRuleReader(const ORVRuleReader&) = delete;
  ORVRuleReader& operator=(const ORVRuleReader&) = delete;

  unsigned int LoadRules() override;
  bool EvaluateRule(const char* name, void* context, RuleResult* result,
                    GetReservedValueProc callback) override;

  // A new narrow string of `text` in the code page of the system default
  // locale, owned by the caller; null when it could not be converted or
  // allocated.
  char* WideToAnsi(const COrvString& text);

  // Reads the rule map file's entries into `ruleIds`: one entry per call of
  // the formatted input; the first entry of a name wins.
  static void ReadRuleMap(FILE* pMapFile, RuleIds& ruleIds);

 private:
  using NarrowPath = std::unique_ptr<char[]>;

  // One loading pass: the registry, both files, the rule data, the map.
  // Answers whether the pass ended loaded.
  bool LoadInstalledRules();
  // Reads the registry value `valueName` into `value` and converts it; null,
  // after the report "false", when the value could not be read.
  NarrowPath ReadPath(COrvRegKey& key, const char* valueName, COrvString& value);
  // Reads the map's names into m_ruleIds and indexes them; false, reported,
  // on a read error or when memory runs out.
  bool ReadNames(FILE* pMapFile);
  // Indexes the names of m_ruleIds by hash, each with the tree it names.
  void IndexNames();

  struct NamedRule {
    unsigned short id;
    const RuleTree* tree;  // null when the rule data holds no tree of that id
  };

  RuleIds m_ruleIds;
  bool m_loaded;
  // m_ruleIds again, by hash over the map's own strings, with each name's tree
  // found once when the load completes: evaluating by name then costs one hash
  // lookup and no tree search. Never changed after the load.
  std::unordered_map<std::string_view, NamedRule> m_index;
};

// The library's entry routine: answers TRUE for every notification and does
// nothing else. It sees the process notifications after the reader is
// constructed and before it is destroyed.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

#endif  // ORV_RULE_READER_IMPL_H
