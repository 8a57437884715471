// One node of a rule's expression tree: a token and up to two children.
#ifndef ORV_TREE_NODE_H
#define ORV_TREE_NODE_H

#include <cstdio>
#include <vector>

#include "Token.h"
#include "RuleDataArena.h"
#include "ValueHolders.h"

// The deepest nesting that a rule may have, in nodes from the root (level 1).
// Loading rejects a deeper tree, and evaluation stops a deeper chain of nodes
// and references, so that no rule can exhaust the stack.
constexpr unsigned kMaxNestingDepth = 1000;

// What reading one record finds besides its objects: the damage that stops
// it, and its reference tokens, which the set resolves once the load is
// complete.
struct RecordReading {
  RecordDamage damage = RecordDamage::kNone;
  std::vector<tkReferrer*> references;
};

class TreeNode {
 public:
  ORV_RULE_DATA_ALLOCATION

  // Reads one node record at nesting level `depth` and, recursively, its
  // children. On damage the node stops reading, sets reading->damage and keeps
  // what it had read; a node without damage has a token.
  TreeNode(FILE* stream, unsigned depth, RecordReading* reading);

  // Nodes of loaded rules are never destroyed; this releases a record that
  // was discarded as damaged.
  ~TreeNode();

  TreeNode(const TreeNode&) = delete;
  TreeNode& operator=(const TreeNode&) = delete;

  // Never changed after construction; a child is present when it is not null.
  Token* m_token;
  TreeNode* m_leftChild;
  TreeNode* m_rightChild;
};

#endif  // ORV_TREE_NODE_H
