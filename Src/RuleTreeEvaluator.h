// The evaluator: computes the value of one compiled rule into a RuleResult by
// running the rule's program. Leaves answer for themselves (numbers, PCI
// lists), ask the host (reserved values) or stand for another rule
// (references); operators combine their operands by an opcode. The loop
// holds its operands and the references it has entered on stacks of its own,
// so the native stack that an evaluation takes is the same whatever the
// depth of the tree.
#ifndef ORV_RULE_TREE_EVALUATOR_H
#define ORV_RULE_TREE_EVALUATOR_H

#include <cstddef>
#include <cstdint>

#include "ORVRuleReader.h"
#include "Operators.h"
#include "RuleTree.h"
#include "ValueHolders.h"

// Why an evaluation could not complete.
enum class EvaluationFailure : unsigned char {
  kNone,
  kNoTree,        // the rule, or a rule that it refers to, has no tree
  kMissingChild,  // an operator lacks a child that it evaluates
  kNoCallback,    // a reserved value is asked for without a callback
  kWorkBudget,    // more than the work budget of steps
  kNesting,       // evaluations nested deeper than kMaxNestedEvaluations on the thread
  kNoMemory,      // the operand stack, or the thread's state, could not be had
  kStackLimit,    // the stacks of the thread's evaluations would pass kMaxStackBytes
};

class RuleTreeEvaluator {
 public:
  // Evaluations that may be under way on one thread at once, the outermost
  // included: a callback may evaluate rules, to this depth.
  static constexpr unsigned kMaxNestedEvaluations = 16;
  // Operand records and entered references held in the evaluation's own
  // frame; an evaluation that needs more takes them from the heap.
  static constexpr size_t kFrameRecords = 64;
  static constexpr size_t kFrameReferences = 32;
  // The heap that the operand and frame stacks of the evaluations under way
  // on one thread may hold. An evaluation whose stacks would pass it answers
  // false as one out of budget does, and spends the budget that was left.
  // An evaluation that completes within the budget holds at most one pending
  // record per step and one frame per step and record, far below it.
  static constexpr size_t kMaxStackBytes = 64u << 20;

  explicit RuleTreeEvaluator(GetReservedValueProc getReservedValue)
      : m_GetReservedValue(getReservedValue), m_failure(EvaluationFailure::kNone) {}

  // Evaluates the tree of rule `ruleId` into `result`, then puts a non-zero
  // stored value of the tree in place of the number. Answers false when the
  // evaluation cannot complete soundly (GetFailure says why); `result` then
  // holds what was written before the evaluation stopped, and the caller
  // decides what the host sees.
  bool EvaluateTree(SBasicType<unsigned short> ruleId, void* context, RuleResult& result);

  // As above for the tree already found (null: the rule has none).
  bool EvaluateTree(const RuleTree* tree, void* context, RuleResult& result);

  EvaluationFailure GetFailure() const { return m_failure; }

  // The library's entry notifications (DLL_PROCESS_ATTACH and the others):
  // where the platform's thread-local state needs them, the state of each
  // thread's evaluations is taken and given back with them.
  static void OnLibraryEntry(DWORD reason);

  // Tests that compare the evaluator with a plain one use a smaller budget;
  // 0 restores ::kWorkBudget. Not for use while evaluations run.
  static void SetWorkBudgetForTesting(uint32_t budget);

 private:
  GetReservedValueProc m_GetReservedValue;
  EvaluationFailure m_failure;
};

#endif  // ORV_RULE_TREE_EVALUATOR_H
