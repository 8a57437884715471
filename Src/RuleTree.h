// One compiled rule: its id, its optional stored value and its program. A
// RecordReader reads a rule-tree record from the rule data stream; a
// complete record becomes a RuleTree in the rule data arena, the program
// following the tree's fields in the same block.
#ifndef ORV_RULE_TREE_H
#define ORV_RULE_TREE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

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
  RecordReader();
  RecordDamage Read(RuleDataStream& stream);

  unsigned short Id() const { return m_ruleId.GetValue(); }
  unsigned char ValueFlag() const { return m_hasValue.GetValue(); }
  unsigned int Value() const { return m_value.GetValue(); }
  const ProgramBuilder& Program() const { return m_builder; }
  ProgramBuilder& Program() { return m_builder; }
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

class RuleTree;

// Values by rule id, such as the trees of a load: a later record of an id
// takes the earlier one's place at the cost of one store. The ids are paged,
// 256 to a page made on first use, so a load of few ids touches little
// memory and a full one the same as one slot per id. An id without a value
// holds T{}.
template <typename T>
class IdTable {
 public:
  IdTable() = default;
  ~IdTable() {
    for (T* page : m_pages) delete[] page;
  }
  IdTable(const IdTable&) = delete;
  IdTable& operator=(const IdTable&) = delete;

  // The slot of `id`, T{} before any; a null pointer when the page of the
  // slot could not be made.
  T* Slot(uint16_t id) {
    T*& page = m_pages[id >> kPageBits];
    if (page == nullptr) page = new (std::nothrow) T[kPageSlots]();
    return page == nullptr ? nullptr : &page[id & (kPageSlots - 1)];
  }
  T Find(uint16_t id) const {
    const T* page = m_pages[id >> kPageBits];
    return page == nullptr ? T{} : page[id & (kPageSlots - 1)];
  }
  // Calls visit(id, value) for every id that has a value, in ascending order.
  template <typename Visit>
  void ForEach(Visit visit) const {
    ForEachPage([&visit](size_t first, T* page) {
      for (size_t i = 0; i < kPageSlots; ++i) {
        if (page[i] != T{}) visit(static_cast<uint16_t>(first + i), page[i]);
      }
    });
  }
  // Calls visit(slot) for the slot of every id that has a value.
  template <typename Visit>
  void ForEachSlot(Visit visit) {
    ForEachPage([&visit](size_t, T* page) {
      for (size_t i = 0; i < kPageSlots; ++i) {
        if (page[i] != T{}) visit(&page[i]);
      }
    });
  }

 private:
  static constexpr unsigned kPageBits = 8;
  static constexpr size_t kPageSlots = size_t{1} << kPageBits;
  static constexpr size_t kPages = 65536 / kPageSlots;

  template <typename Visit>
  void ForEachPage(Visit visit) const {
    for (size_t p = 0; p < kPages; ++p) {
      if (m_pages[p] != nullptr) visit(p * kPageSlots, m_pages[p]);
    }
  }

  T* m_pages[kPages] = {};
};
using TreeIdTable = IdTable<RuleTree*>;

class RuleTree {
 public:
  // The tree of a complete record, in the rule data arena; null when the
  // memory cannot be had. A large program stays where it was built, in a
  // block of its own. Trees are never destroyed.
  static RuleTree* Make(RecordReader& record);

  // The arena bytes that the tree that `record` makes and its lists take.
  static size_t BytesOf(const RecordReader& record);
  // A copy of the tree and its lists in the arena, for a load that moves
  // what it keeps before giving back the rest; null when the memory cannot
  // be had. Its references must not have been resolved yet.
  RuleTree* Copy() const;

  RuleTree(const RuleTree&) = delete;
  RuleTree& operator=(const RuleTree&) = delete;

  SBasicType<unsigned short> GetId() const { return SBasicType<unsigned short>(m_ruleId); }
  // The stored value, 0 when the tree stores none: its return's.
  SBasicType<unsigned int> GetStoredValue() const {
    return SBasicType<unsigned int>(GetProgram()[m_programSize - 1].word);
  }
  // The value flag as read; kept, not used.
  unsigned char GetValueFlag() const { return m_hasValue; }

  const Instruction* GetProgram() const { return reinterpret_cast<const Instruction*>(this + 1); }
  size_t GetProgramSize() const { return m_programSize; }
  // The most operand records that the program holds at once.
  uint32_t GetStackHeight() const { return m_stackHeight; }
  // The steps that an evaluation takes as it enters the program: those up
  // to its first reference, and that reference's own.
  uint32_t GetEntryCharge() const { return m_entryCharge; }
  // The records that an evaluation reserves as it enters the program; its
  // reserve steps ask for more as it goes.
  uint32_t GetEntryReserve() const {
    return m_stackHeight < ProgramBuilder::kReserveChunk ? m_stackHeight
                                                         : ProgramBuilder::kReserveChunk;
  }

  // Points each reference of the program at the tree of its rule id in
  // `byId`, or at none, its charge taking that tree's entry too. Called
  // once, when the load is complete.
  void ResolveReferences(const TreeIdTable& byId);

  // Whether the program may be copied in place of a reference to it: at
  // most kMaxInlinedSlots slots, no lazy operator and no reserve step, so
  // that every instruction that writes into the destination is its root's.
  bool IsInlinable() const;
  static constexpr size_t kMaxInlinedSlots = 32;
  bool HasReferences() const { return m_hasReferences; }
  // Whether small programs of settled trees (those without references, and
  // those that `settled` marks: their own copies are made) would be copied
  // in place of some of this program's references to them, and the slots
  // that that would add; false as well for a program too tall to take them.
  bool InliningGrowth(const TreeIdTable& byId, const IdTable<bool>& settled, size_t* growth) const;
  // This tree with those programs copied in place of the references, for a
  // tree whose InliningGrowth answers true, in the arena; null when the
  // memory cannot be had or the copy would not fit a block of the arena.
  // Its references must not have been resolved yet.
  RuleTree* WithInlined(const TreeIdTable& byId, const IdTable<bool>& settled) const;
  // The arena bytes of the tree's block, its lists apart.
  size_t BlockArenaBytes() const;

 private:
  // `programInPlace`: the program follows the fields already.
  RuleTree(const RecordReader& record, bool programInPlace);
  Instruction* Program() { return reinterpret_cast<Instruction*>(this + 1); }

  uint16_t m_ruleId;
  uint8_t m_hasValue;
  bool m_hasReferences;  // the program has references to resolve
  uint32_t m_entryCharge;
  uint32_t m_programSize;
  uint32_t m_stackHeight;
};
static_assert(sizeof(RuleTree) % alignof(Instruction) == 0, "the program follows the tree");
static_assert(sizeof(RuleTree) == 16, "a tree's fields take 16 bytes before its program");

#endif  // ORV_RULE_TREE_H
