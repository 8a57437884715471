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
#include "RuleDataArena.h"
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

  struct NamedRule {
    unsigned short id;
    const RuleTree* tree;  // null when the rule data holds no tree of that id
  };
  using NameIndex = std::unordered_map<std::string_view, NamedRule>;

  // One loading pass and what it takes: the rule tree set that it makes, the
  // arena blocks of its trees and the names that it reads are its own until
  // it commits them to the reader. A pass that ends without committing (a
  // failure, an exception) gives all of it back, as if it had not been, so
  // that a later call reads the files afresh.
  class LoadPass {
   public:
    LoadPass();
    ~LoadPass();
    LoadPass(const LoadPass&) = delete;
    LoadPass& operator=(const LoadPass&) = delete;

    RuleIds& Names() { return m_ruleIds; }
    NameIndex& Index() { return m_index; }
    // Hands the names to the reader; the set and its trees stay.
    void Commit(RuleIds* ruleIds, NameIndex* index);

   private:
    RuleDataArena::Mark m_mark;
    bool m_setBefore;  // a set was there already: it is not the pass's
    bool m_committed = false;
    RuleIds m_ruleIds;
    NameIndex m_index;
  };

  // The registry, both files, the rule data, the map, read into `pass`.
  // Answers whether the pass ended loaded.
  bool LoadInstalledRules(LoadPass& pass);
  // Reads the registry value `valueName` into `value` and converts it; null,
  // after the report "false", when the value could not be read.
  NarrowPath ReadPath(COrvRegKey& key, const char* valueName, COrvString& value);
  // Reads the map's names into the pass and indexes them; false, reported,
  // on a read error or when memory runs out.
  static bool ReadNames(FILE* pMapFile, LoadPass& pass);
  // Indexes the pass's names by hash, each with the tree it names.
  static void IndexNames(LoadPass& pass);

  RuleIds m_ruleIds;
  bool m_loaded;
  // m_ruleIds again, by hash over the map's own strings, with each name's tree
  // found once when the load completes: evaluating by name then costs one hash
  // lookup and no tree search. Never changed after the load.
  NameIndex m_index;
};

// The library's entry routine: answers TRUE for every notification and does
// nothing else. It sees the process notifications after the reader is
// constructed and before it is destroyed.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

#endif  // ORV_RULE_READER_IMPL_H
