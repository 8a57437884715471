// One compiled rule: its id, its optional stored value and its program. A
// RecordReader reads a rule-tree record from the rule data stream; a
// complete record becomes a RuleTree in the rule data arena, the program
// following the tree's fields in the same block.
#ifndef ORV_RULE_TREE_H
#define ORV_RULE_TREE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "RuleProgram.h"
#include "TreeNode.h"
#include "ValueHolders.h"

// Reads rule-tree records, one after another, reusing its buffers.
class RecordReader {
 public:
  // Reads one record: the rule id, the value flag, the value when the flag is
  // set, then the root node and every node below it, and checks the program
  // built from them. Answers kNone for a complete record with a sound
  // program, else the damage that stopped the reading.
  RecordDamage Read(FILE* stream);

  unsigned short Id() const { return m_ruleId.GetValue(); }
  unsigned char ValueFlag() const { return m_hasValue.GetValue(); }
  unsigned int Value() const { return m_value.GetValue(); }
  const ProgramBuilder& Program() const { return m_builder; }
  // After kUnsound: what the program's check found.
  const char* Fault() const { return m_fault; }

 private:
  SBasicType<unsigned short> m_ruleId;
  SBasicType<unsigned char> m_hasValue;
  SBasicType<unsigned int> m_value;
  ProgramBuilder m_builder;
  ProgramVerifier m_verifier;
  const char* m_fault = nullptr;
  NodeReader m_nodes;
};

class RuleTree {
 public:
  // The tree of a complete record, in the rule data arena; null when the
  // memory cannot be had. Trees are never destroyed.
  static RuleTree* Make(const RecordReader& record);

  // The arena bytes that the tree and its lists take.
  size_t Bytes() const { return m_bytes; }
  // A copy of the tree and its lists in the arena, for a load that moves
  // what it keeps before giving back the rest; null when the memory cannot
  // be had. Its references must not have been resolved yet.
  RuleTree* Copy() const;

  RuleTree(const RuleTree&) = delete;
  RuleTree& operator=(const RuleTree&) = delete;

  SBasicType<unsigned short> GetId() const { return SBasicType<unsigned short>(m_ruleId); }
  // The stored value, 0 when the tree stores none.
  SBasicType<unsigned int> GetStoredValue() const { return SBasicType<unsigned int>(m_value); }
  // The value flag as read; kept, not used.
  unsigned char GetValueFlag() const { return m_hasValue; }

  const Instruction* GetProgram() const { return reinterpret_cast<const Instruction*>(this + 1); }
  size_t GetProgramSize() const { return m_programSize; }
  // The most operand records that the program holds at once.
  uint32_t GetStackHeight() const { return m_stackHeight; }

  // Points each reference of the program at the tree of its rule id in
  // `byId` (65,536 slots, null where no tree is), or at none. Called once,
  // when the load is complete.
  void ResolveReferences(RuleTree* const* byId);

 private:
  RuleTree(const RecordReader& record);
  Instruction* Program() { return reinterpret_cast<Instruction*>(this + 1); }

  uint16_t m_ruleId;
  uint8_t m_hasValue;
  uint32_t m_value;
  uint32_t m_programSize;
  uint32_t m_stackHeight;
  uint32_t m_bytes;  // the tree's and its lists' share of the arena
};
static_assert(sizeof(RuleTree) % alignof(Instruction) == 0, "the program follows the tree");

#endif  // ORV_RULE_TREE_H
