// Node records of a rule's expression tree. A TreeNode is one node record
// decoded: its child flags and its token's kind and fields; the NodeReader
// reads a whole tree of them, in the file's pre-order and without recursion,
// and compiles each node into the tree's program as it goes. Nodes are not
// kept after their reading.
#ifndef ORV_TREE_NODE_H
#define ORV_TREE_NODE_H

#include <cstddef>
#include <cstdint>

#include "RuleProgram.h"
#include "ValueHolders.h"

// Token type bytes of the file: the kind of each node.
enum TokenType : unsigned char {
  kOperatorToken = 0,
  kReservedToken = 1,
  kNumberToken = 2,
  kPciListToken = 3,
  kReferrerToken = 4,
};

class TreeNode {
 public:
  // Reads the two flags, the token's type byte and the fields of that type,
  // in file order. On damage sets *damage; the fields are then not to be used.
  TreeNode(RuleDataStream& stream, RecordDamage* damage);

  TreeNode(const TreeNode&) = delete;
  TreeNode& operator=(const TreeNode&) = delete;

  bool HasLeftChild() const { return m_leftFlag != 0; }
  bool HasRightChild() const { return m_rightFlag != 0; }
  // A TokenType.
  unsigned char GetType() const { return static_cast<unsigned char>(m_type); }

  // The fields of the token, by its type: an operator's mode and opcode; a
  // reserved value's id and index; a number; a list's count and values (in
  // the rule data arena, null when it holds none); a reference's rule id.
  unsigned char GetOperandMode() const { return static_cast<unsigned char>(m_mode); }
  unsigned short GetOpcode() const { return static_cast<unsigned short>(m_opcode); }
  unsigned short GetId() const { return static_cast<unsigned short>(m_id); }
  unsigned char GetIndex() const { return static_cast<unsigned char>(m_index); }
  uint32_t GetNumber() const { return m_number; }
  unsigned short GetCount() const { return static_cast<unsigned short>(m_count); }
  const uint16_t* GetValues() const { return m_values; }

 private:
  // The longest that the fields before a list's values take: two flags, the
  // type, and a reserved value's four bytes.
  static constexpr size_t kLongestFixedFields = 7;
  // Reads the flags, the type and the fields of that type but a list's
  // values, from a RuleDataStream or a BufferedFields; false, after the
  // type, for a type byte that names no token.
  template <typename Fields>
  bool ReadFixedFields(Fields& fields);

  uint32_t m_leftFlag = 0;
  uint32_t m_rightFlag = 0;
  uint32_t m_type = 0;
  uint32_t m_mode = 0;
  uint32_t m_opcode = 0;
  uint32_t m_id = 0;
  uint32_t m_tag = 0;  // carried by the file; nothing reads it
  uint32_t m_index = 0;
  uint32_t m_number = 0;
  uint32_t m_count = 0;
  uint16_t* m_values = nullptr;
};

class NodeReader {
 public:
  NodeReader() = default;
  ~NodeReader();
  NodeReader(const NodeReader&) = delete;
  NodeReader& operator=(const NodeReader&) = delete;

  // Reads the root node record and every node below it into `builder`, which
  // has begun the tree's program. Answers the damage that stopped the
  // reading, kNone when the tree is complete; *rootFailed is set when memory
  // ran out for the root node itself (the tree reports that).
  RecordDamage ReadTree(RuleDataStream& stream, ProgramBuilder* builder, bool* rootFailed);

 private:
  enum class Position : unsigned char { kRoot, kLeft, kRight };

  // An operator (or a leaf with children, whose children are never
  // evaluated) whose children are still being read.
  struct Pending {
    ProgramBuilder::Operator op;
    Position position;
    unsigned char stage;  // 0: the left child is next, 1: the right one, 2: done
    bool hasLeft;
    bool hasRight;
    bool dead;  // read only to be skipped: nothing of it is evaluated

    bool operator==(const Pending& other) const;
  };
  // Entries alike, one above the other, held once with their count: the
  // operators of a chain wait alike for the child that goes on down, so
  // that a deep chain costs one entry and not one per level.
  struct Run {
    Pending entry;
    uint32_t count;
  };

  // The node record to read next, and where it stands.
  struct Next {
    bool dead;
    bool toDestination;
    Position position;
  };

  // Reads one node record and compiles it; false when the reading must stop.
  bool ReadNode(RuleDataStream& stream, const Next& next, ProgramBuilder* builder,
                RecordDamage* damage);
  // Closes the operators whose children are complete and finds the next node
  // to read; false when the tree is complete or memory ran out.
  bool Advance(ProgramBuilder* builder, Next* next, RecordDamage* damage);
  // A new entry on top of the stack, or null when memory ran out. A slot
  // beyond the top stays free, so that the top can always be taken out of
  // its run.
  Pending* PushPending();
  // The top entry, alone in its run, to change.
  Pending& Top();
  // The top entry has changed and waits for a child: it joins the run below
  // when it is alike.
  void Settle();
  void Pop() { --m_size; }
  // Out of memory at a node in `position`: reported for a child here.
  RecordDamage OutOfMemory(Position position);

  Run* m_stack = nullptr;
  size_t m_size = 0;  // runs
  size_t m_capacity = 0;
  bool m_rootFailed = false;
};

#endif  // ORV_TREE_NODE_H
