// One compiled rule: its id, its optional stored value and its root node.
#ifndef ORV_RULE_TREE_H
#define ORV_RULE_TREE_H

#include <cstdio>

#include "TreeNode.h"
#include "RuleDataArena.h"
#include "ValueHolders.h"

class RuleTree {
 public:
  ORV_RULE_DATA_ALLOCATION

  // Reads one rule-tree record, root node included. On damage the reading
  // stops and reading->damage says why; such a tree is not to be used.
  RuleTree(FILE* stream, RecordReading* reading);

  // Trees of loaded rules are never destroyed; this releases a record that
  // was discarded as damaged.
  ~RuleTree();

  RuleTree(const RuleTree&) = delete;
  RuleTree& operator=(const RuleTree&) = delete;

  SBasicType<unsigned short> GetId() const { return m_ruleId; }
  // The stored value, 0 when the tree stores none.
  SBasicType<unsigned int> GetStoredValue() const { return m_value; }
  TreeNode* GetRootNode() const { return m_pRootNode; }

 private:
  SBasicType<unsigned short> m_ruleId;
  SBasicType<unsigned char> m_hasValue;  // the flag byte as read; kept, not used
  SBasicType<unsigned int> m_value;
  TreeNode* m_pRootNode;
};

#endif  // ORV_RULE_TREE_H
