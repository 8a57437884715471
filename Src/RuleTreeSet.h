// The one collection of all loaded rule trees of the process, keyed by rule id.
#ifndef ORV_RULE_TREE_SET_H
#define ORV_RULE_TREE_SET_H

#include <cstdio>
#include <memory>

#include "RuleDataArena.h"
#include "RuleTree.h"

class RuleTreeSet {
 public:
  // The one set; made empty on first use. Null only when it could not be made.
  static RuleTreeSet* GetInstance();

  // Whether the one set has been made.
  static bool Exists() { return m_instance != nullptr; }

  // Destroys the one set, for a loading pass that failed: nothing can hold a
  // pointer into it, since no rule was evaluated from it.
  static void DiscardInstance();

  // Makes the one set by reading the whole rule data file from `pTreeFile`,
  // unless a set exists already, in which case the stream is not read. Answers
  // the one set, or null when it could not be made.
  static RuleTreeSet* CreateInstance(FILE* pTreeFile);

  RuleTreeSet() = default;

  // Reads rule-tree records until the stream ends. A damaged record is
  // reported, not added, and ends the reading: the complete records before it
  // stay. An empty stream gives an empty set and a report. When the reading
  // ends, each reference is pointed at the tree of its rule id. What the set
  // keeps is bounded by the trees that stay, however many records of the
  // same ids the file holds.
  explicit RuleTreeSet(FILE* pTreeFile);

  // True when the reading stopped not for the file's content but because
  // the stream failed or memory ran out: what the set holds is not the
  // file's rules, and a loading pass that made it fails.
  bool ReadFailed() const { return m_readFailed; }

  RuleTreeSet(const RuleTreeSet&) = delete;
  RuleTreeSet& operator=(const RuleTreeSet&) = delete;

  // The tree whose rule id, widened to 32 bits, is `key`; null when none.
  RuleTree* Find(unsigned int key) const;

  size_t Size() const { return m_count; }

  // Calls visit(id, tree) for every tree, in ascending order of rule id, for
  // tools and tests that visit them all.
  template <typename Visit>
  void ForEachTree(Visit visit) const {
    m_byId.ForEach([&visit](uint16_t id, const RuleTree* tree) { visit(id, tree); });
  }

  // Tests replace the one set to evaluate trees of their own; answers the set
  // that was there before.
  static RuleTreeSet* ReplaceInstanceForTesting(RuleTreeSet* set);

 private:
  // Reads the records into `byId`; a later record of an id takes the
  // earlier one's place.
  void ReadRecords(RuleDataStream& stream);
  // Reads one record and keeps it; answers false when the reading must end.
  bool ReadRecord(RuleDataStream& stream, unsigned recordNumber, RecordReader* reader);
  // Reports why the reading stops at record `recordNumber`, and notes when
  // that is not the file's content.
  void StopReading(unsigned recordNumber, RecordDamage damage, const RuleDataStream& stream,
                   const char* fault = nullptr);
  // Copies small referenced programs in place of their references, the
  // referenced first, so that a chain of small rules becomes one program,
  // as long as what the copies add and the trees they replace stay within
  // a sixteenth of the programs' slots; a reference that closes a cycle
  // stays.
  void InlineSmallReferences();
  // Moves the trees to new arena blocks and gives back the blocks
  // that the reading took, with the trees that later records replaced;
  // false when memory ran out, with every tree valid where it is.
  bool KeepOnlyLiveTrees();

  TreeIdTable m_byId;
  size_t m_count = 0;
  // While the records are read: the arena bytes of each id's tree, on the
  // heap, so that the set itself stays small as a frame on a host's stack
  // may hold it.
  std::unique_ptr<IdTable<size_t>> m_treeBytes;
  bool m_readFailed = false;
  // While the records are read: the arena as the reading found it, and the
  // bytes of the trees that stay and of those that were replaced.
  RuleDataArena::Mark m_region = {};
  size_t m_liveBytes = 0;
  size_t m_deadBytes = 0;
  static RuleTreeSet* m_instance;
};

#endif  // ORV_RULE_TREE_SET_H
