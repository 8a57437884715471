// The rule reader behind the public interface, and the library's entry
// routine. Internal to the module; hosts see only ORVRuleReader.h.
#ifndef ORV_RULE_READER_IMPL_H
#define ORV_RULE_READER_IMPL_H

#include <cstdio>
#include <memory>

#include "ORVRuleReader.h"
#include "OrvColib.h"
#include "OrvPlatform.h"
#include "RuleDataArena.h"
#include "RuleNames.h"
#include "RuleTreeEvaluator.h"

class ORVRuleReader : public RuleReader {
 public:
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

 private:
  using NarrowPath = std::unique_ptr<char[]>;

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

    RuleNames& Names() { return m_names; }
    // Hands the names to the reader; the set and its trees stay.
    void Commit(RuleNames* names);

   private:
    RuleDataArena::Mark m_mark;
    bool m_setBefore;  // a set was there already: it is not the pass's
    bool m_committed = false;
    RuleNames m_names;
  };

  // The registry, both files, the rule data, the map, read into `pass`.
  // Answers whether the pass ended loaded.
  bool LoadInstalledRules(LoadPass& pass);
  // Reads the registry value `valueName` into `value` and converts it; null,
  // after the report "false", when the value could not be read.
  NarrowPath ReadPath(COrvRegKey& key, const char* valueName, COrvString& value);
  // Reads the map's names into the pass and indexes them, each with the tree
  // it names; false, reported, on a read error or when memory runs out.
  static bool ReadNames(FILE* pMapFile, LoadPass& pass);

  bool m_loaded;
  // The map's names, each with its tree found once when the load completes:
  // evaluating by name then costs one hash lookup and no tree search. Never
  // changed after the load.
  RuleNames m_names;
};

// The library's entry routine: answers TRUE for every notification and does
// nothing else. It sees the process notifications after the reader is
// constructed and before it is destroyed.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

#endif  // ORV_RULE_READER_IMPL_H
