// The one collection of all loaded rule trees of the process, keyed by rule id.
#ifndef ORV_RULE_TREE_SET_H
#define ORV_RULE_TREE_SET_H

#include <cstdio>
#include <map>
#include <vector>

#include "RuleTree.h"

class RuleTreeSet {
 public:
  // The one set; made empty on first use. Null only when it could not be made.
  static RuleTreeSet* GetInstance();

  // Makes the one set by reading the whole rule data file from `pTreeFile`,
  // unless a set exists already, in which case the stream is not read. Answers
  // the one set, or null when it could not be made.
  static RuleTreeSet* CreateInstance(FILE* pTreeFile);

  RuleTreeSet() = default;

  // Reads rule-tree records until the stream ends. A damaged record is
  // reported, not added, and ends the reading: the complete records before it
  // stay. An empty stream gives an empty set and a report.
  explicit RuleTreeSet(FILE* pTreeFile);

  RuleTreeSet(const RuleTreeSet&) = delete;
  RuleTreeSet& operator=(const RuleTreeSet&) = delete;

  // Puts `tree` under its rule id, in place of a tree of the same id (which is
  // not destroyed).
  void Add(RuleTree* tree);

  // The tree whose rule id, widened to 32 bits, is `key`; null when none.
  RuleTree* Find(unsigned int key) const;

  size_t Size() const { return m_trees.size(); }

  // Every tree by key, for tools and tests that visit them all.
  const std::map<unsigned int, RuleTree*>& Trees() const { return m_trees; }

  // Tests replace the one set to evaluate trees of their own; answers the set
  // that was there before.
  static RuleTreeSet* ReplaceInstanceForTesting(RuleTreeSet* set);

 private:
  // Reads the records, adding the reference tokens of those it keeps to
  // `references`.
  void ReadRecords(FILE* pTreeFile, std::vector<tkReferrer*>* references);
  // Reads one record and adds it; answers false when the reading must end.
  bool ReadRecord(FILE* pTreeFile, unsigned recordNumber, std::vector<tkReferrer*>* references);
  // Finds, once, the tree that each reference token of the set names.
  void ResolveReferences(const std::vector<tkReferrer*>& references);

  std::map<unsigned int, RuleTree*> m_trees;
  // Trees that a later tree of the same id replaced: never destroyed, and
  // held here so that they stay accounted for rather than lost.
  std::vector<RuleTree*> m_replaced;
  static RuleTreeSet* m_instance;
};

#endif  // ORV_RULE_TREE_SET_H
