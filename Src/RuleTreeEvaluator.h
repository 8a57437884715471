// The evaluator: computes the value of one compiled rule into a RuleResult by
// walking its tree from the root. Leaves answer for themselves (numbers, PCI
// lists), ask the host (reserved values) or stand for another rule
// (references); operators combine their children's results by an opcode.
#ifndef ORV_RULE_TREE_EVALUATOR_H
#define ORV_RULE_TREE_EVALUATOR_H

#include "ORVRuleReader.h"
#include "Token.h"
#include "TreeNode.h"
#include "ValueHolders.h"

// The opcodes of operators. Arithmetic is unsigned 32-bit and wraps;
// comparisons are unsigned and answer 0 or 1.
enum Opcode : unsigned short {
  kOpAdd = 261,
  kOpSubtract = 262,
  kOpMultiply = 263,
  kOpDivide = 264,
  kOpGreater = 265,
  kOpLess = 266,
  kOpGreaterOrEqual = 267,
  kOpLessOrEqual = 268,
  kOpEqual = 269,
  kOpNotEqual = 270,
  kOpPciMatch = 271,
  kOpBitAnd = 272,
  kOpBitOr = 273,
  kOpNot = 274,
  kOpComplement = 275,
  kOpNone276 = 276,  // 276 to 278 write nothing
  kOpNone277 = 277,
  kOpNone278 = 278,
  kOpLazyAnd = 279,
  kOpLazyOr = 280,
};

class RuleTreeEvaluator {
 public:
  explicit RuleTreeEvaluator(GetReservedValueProc getReservedValue);

  // Evaluates the tree of rule `ruleId` into `result`, then puts a non-zero
  // stored value of the tree in place of the number. Answers false when the
  // evaluation cannot complete soundly: a rule without a tree (asked for here
  // or through a reference), an operator without a child that it evaluates, a
  // reserved value without a callback, or nesting of nodes and references
  // deeper than kMaxNestingDepth. `result` then holds what was written before
  // the evaluation stopped; the caller decides what the host sees.
  bool EvaluateTree(SBasicType<unsigned short> ruleId, void* context, RuleResult& result);

  // Evaluates the subtree under `node` into `result`; false as above.
  bool EvaluateNode(TreeNode* node, void* context, RuleResult& result);

 private:
  bool EvaluateToken(const TreeNode& node, void* context, RuleResult& result);
  bool EvaluateOperator(const TreeNode& node, const tkOperator& op, void* context,
                        RuleResult& result);
  bool ApplyOpcode(const TreeNode& node, unsigned short opcode, void* context,
                   RuleResult& result1, RuleResult& result2, RuleResult& result);
  bool EvaluateReserved(const tkReserved& token, void* context, RuleResult& result);
  bool EvaluateReference(const Token& token, void* context, RuleResult& result);

  GetReservedValueProc m_GetReservedValue;
  unsigned m_depth;  // nodes entered and not yet left
};

#endif  // ORV_RULE_TREE_EVALUATOR_H
