// The evaluator: computes the value of one compiled rule into a RuleResult by
// walking its tree from the root. Leaves answer for themselves (numbers, PCI
// lists), ask the host (reserved values) or stand for another rule
// (references); operators combine their children's results by an opcode.
#ifndef ORV_RULE_TREE_EVALUATOR_H
#define ORV_RULE_TREE_EVALUATOR_H

#include "ORVRuleReader.h"
#include "RuleTree.h"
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

// Watches an evaluation, for tools that show how a rule was evaluated. Not
// part of the module's boundary; an evaluator without one pays one branch per
// node.
class EvaluationObserver {
 public:
  // A node is entered at nesting level `depth` (the root of the first tree is 1).
  virtual void EnterNode(const TreeNode& node, unsigned depth) = 0;
  // The node is left: `completed` false when the evaluation failed there or
  // below, with `why` naming the first failure.
  virtual void LeaveNode(const TreeNode& node, const RuleResult& result, bool completed,
                         const char* why) = 0;
  // The tree of `ruleId` is evaluated (a reference, or the named rule).
  virtual void EnterTree(unsigned short ruleId) = 0;
  // The host answered a reserved value.
  virtual void HostAnswered(unsigned short reservedId, unsigned char index,
                            const RuleResult& answer) = 0;
  // A stored value replaced the result's number.
  virtual void StoredValueApplied(unsigned short ruleId, unsigned int value) = 0;

 protected:
  ~EvaluationObserver() = default;
};

class RuleTreeEvaluator {
 public:
  explicit RuleTreeEvaluator(GetReservedValueProc getReservedValue,
                             EvaluationObserver* observer = nullptr);

  // Evaluates the tree of rule `ruleId` into `result`, then puts a non-zero
  // stored value of the tree in place of the number. Answers false when the
  // evaluation cannot complete soundly: a rule without a tree (asked for here
  // or through a reference), an operator without a child that it evaluates, a
  // reserved value without a callback, or nesting of nodes and references
  // deeper than kMaxNestingDepth. `result` then holds what was written before
  // the evaluation stopped; the caller decides what the host sees.
  bool EvaluateTree(SBasicType<unsigned short> ruleId, void* context, RuleResult& result);

  // As above for the tree of `ruleId` already found (null: it has none).
  bool EvaluateTree(const RuleTree* tree, SBasicType<unsigned short> ruleId, void* context,
                    RuleResult& result);

  // Evaluates the subtree under `node` into `result`; false as above.
  bool EvaluateNode(TreeNode* node, void* context, RuleResult& result);

 private:
  // The work of the public operations, with `depth` the number of nodes
  // (references included) entered above the current one.
  bool EvaluateTreeAt(const RuleTree* tree, SBasicType<unsigned short> ruleId, void* context,
                      RuleResult& result, unsigned depth);
  bool EvaluateNodeAt(TreeNode* node, void* context, RuleResult& result, unsigned depth);
  bool EvaluateObserved(TreeNode& node, void* context, RuleResult& result, unsigned depth);
  bool EvaluateToken(const TreeNode& node, void* context, RuleResult& result, unsigned depth);
  // Notes why the evaluation cannot complete, for an observer; answers false.
  bool Fail(const char* why);
  bool EvaluateOperator(const TreeNode& node, const tkOperator& op, void* context,
                        RuleResult& result, unsigned depth);
  bool EvaluateOperand(TreeNode* child, void* context, RuleResult& result, unsigned depth);
  bool ApplyOpcode(const TreeNode& node, unsigned short opcode, void* context,
                   RuleResult& result1, RuleResult& result2, RuleResult& result, unsigned depth);
  bool EvaluateReserved(const tkReserved& token, void* context, RuleResult& result);
  bool EvaluateReference(const tkReferrer& token, void* context, RuleResult& result,
                         unsigned depth);

  GetReservedValueProc m_GetReservedValue;
  EvaluationObserver* m_observer;
  const char* m_failure;  // the first reason the evaluation failed, or null
};

#endif  // ORV_RULE_TREE_EVALUATOR_H
