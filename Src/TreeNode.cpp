/*
 * Reads a tree in preorder, each node followed by its left and then its right subtree, and passes
 * the evaluated nodes to a ProgramBuilder as they arrive. ReadTree alternates two steps: ReadNode
 * takes one record and pushes an entry for it if children or operator work remain, and Advance
 * works the stack until another record is needed or the tree is complete. The explicit stack
 * replaces recursion, and equal neighbouring entries share one slot with a count.
 */
#include "TreeNode.h"

#include "Report.h"
#include "RuleTokenFactory.h"

// Works on either a BufferedFields or the stream itself, so both paths share one field order. A
// list yields only its count here; false means the type byte names no token.
template <typename Fields>
bool TreeNode::ReadFixedFields(Fields& fields) {
  // Fields that the stream did not supply count as 0.
  fields.Read(1, &m_leftFlag);
  fields.Read(1, &m_rightFlag);
  fields.Read(1, &m_type);
  switch (m_type) {
    case kOperatorToken:
      fields.Read(1, &m_mode);
      fields.Read(2, &m_opcode);
      return true;
    case kReservedToken:
      fields.Read(2, &m_id);
      fields.Read(1, &m_tag);
      fields.Read(1, &m_index);
      return true;
    case kNumberToken:
      fields.Read(4, &m_number);
      return true;
    case kPciListToken:
      fields.Read(2, &m_count);
      return true;
    case kReferrerToken:
      fields.Read(2, &m_id);
      return true;
    default:
      return false;
  }
}

TreeNode::TreeNode(RuleDataStream& stream, RecordDamage* damage) {
  // Most records lie whole in the stream's buffer: read from there, with
  // one check of their length.
  bool known;
  // The longest layout above takes 7 bytes: three leading bytes, then four for a number or a
  // reserved value.
  if (const unsigned char* bytes = stream.Buffered(kLongestFixedFields)) {
    BufferedFields fields(bytes);
    known = ReadFixedFields(fields);
    // Only the bytes used are consumed: a list header moves the stream by 5, to its first value.
    stream.Advance(fields.Position());
  } else {
    known = ReadFixedFields(stream);
  }
  if (!known) {
    ReportUnknownTokenType();
    *damage = RecordDamage::kUnknownToken;
    return;
  }
  // A list's values go straight to the arena; without it they stay unread.
  if (m_type == kPciListToken && m_count != 0 && !StreamFailed(stream)) {
    m_values = static_cast<uint16_t*>(RuleDataArena::Allocate(m_count * sizeof(uint16_t)));
    if (m_values == nullptr) {
      *damage = RecordDamage::kNoMemory;
      return;
    }
    stream.ReadArray(m_values, m_count);
  }
  // Catches both short fixed fields and a short value array. A missing type byte counts as 0, an
  // operator, so it passes the switch and is caught only here.
  if (StreamFailed(stream)) *damage = ShortReadDamage(stream);
}

NodeReader::~NodeReader() {
  delete[] m_stack;
}

RecordDamage NodeReader::ReadTree(RuleDataStream& stream, ProgramBuilder* builder,
                                  bool* rootFailed) {
  m_size = 0;
  m_rootFailed = false;
  RecordDamage damage = RecordDamage::kNone;
  Next next = {false, true, Position::kRoot};
  while (ReadNode(stream, next, builder, &damage) && Advance(builder, &next, &damage)) {
  }
  *rootFailed = m_rootFailed;
  return damage;
}

bool NodeReader::ReadNode(RuleDataStream& stream, const Next& next, ProgramBuilder* builder,
                          RecordDamage* damage) {
  TreeNode node(stream, damage);
  if (*damage != RecordDamage::kNone) return false;
  const bool isOperator = node.GetType() == kOperatorToken;
  if (!isOperator) {
    // A dead leaf emits nothing, but its record has still been consumed, which keeps the stream in
    // step.
    if (!next.dead && !builder->Leaf(node, next.toDestination)) {
      *damage = OutOfMemory(next.position);
      return false;
    }
    // A leaf's children are read and never evaluated.
    if (!node.HasLeftChild() && !node.HasRightChild()) return true;
  }
  // Filled where it stands on the stack, field by field; the fields that
  // come later start at 0, so that alike entries compare equal.
  Pending* pending = PushPending();
  if (pending == nullptr) {
    *damage = OutOfMemory(next.position);
    return false;
  }
  pending->position = next.position;
  pending->stage = 0;
  pending->hasLeft = node.HasLeftChild();
  pending->hasRight = node.HasRightChild();
  // Deadness is inherited, so the whole subtree below a leaf or an unevaluated operand is read
  // without reaching the builder.
  pending->dead = next.dead || !isOperator;
  pending->op = {};
  if (!isOperator) return true;
  pending->op.opcode = node.GetOpcode();
  pending->op.mode = node.GetOperandMode();
  pending->op.toDestination = next.toDestination;
  if (!next.dead && !builder->BeforeChildren(&pending->op)) {
    *damage = OutOfMemory(next.position);
    return false;
  }
  return true;
}

// Each entry goes through stage 0 (left), 1 (right) and 2 (finish). The stage is raised before
// descending, so the loop resumes at the next step once the child's subtree is done.
bool NodeReader::Advance(ProgramBuilder* builder, Next* next, RecordDamage* damage) {
  while (m_size > 0) {
    Pending& top = Top();
    const bool live = !top.dead;
    if (top.stage == 0) {
      top.stage = 1;
      const bool evaluated = live && ModeEvaluatesLeft(top.op.mode);
      if (top.hasLeft) {
        *next = {!evaluated, false, Position::kLeft};
        // Settle may merge the top entry away, so `top` must not be used after it.
        Settle();
        return true;
      }
      if (evaluated && !builder->MissingChild(false)) break;
      continue;
    }
    if (top.stage == 1) {
      top.stage = 2;
      // The left operand depends on the mode alone, the right one on the opcode too.
      const bool evaluated = live && ProgramBuilder::UsesRight(top.op.mode, top.op.opcode);
      if (evaluated && !builder->BetweenChildren(&top.op)) break;
      const bool unitRoot = evaluated && ProgramBuilder::RightIsUnit(top.op.mode, top.op.opcode);
      if (top.hasRight) {
        *next = {!evaluated, unitRoot, Position::kRight};
        Settle();
        return true;
      }
      if (evaluated && !builder->MissingChild(unitRoot)) break;
      continue;
    }
    if (live && !builder->AfterChildren(top.op)) {
      *damage = OutOfMemory(top.position);
      return false;
    }
    Pop();
  }
  // A break leaves its entry on the stack with the stage already raised: 1 means the left side
  // failed, 2 the right.
  if (m_size == 0) return false;  // the tree is complete
  *damage = OutOfMemory(m_stack[m_size - 1].entry.stage == 1 ? Position::kLeft : Position::kRight);
  return false;
}

// Must cover every field that later steps use, since merged entries are restored from a single
// copy.
bool NodeReader::Pending::operator==(const Pending& other) const {
  return op.opcode == other.op.opcode && op.mode == other.op.mode &&
         op.toDestination == other.op.toDestination && op.leftStart == other.op.leftStart &&
         op.rightStart == other.op.rightStart && op.unitStart == other.op.unitStart &&
         op.reservedBeforeRight == other.op.reservedBeforeRight &&
         op.chargeBeforeRight == other.op.chargeBeforeRight &&
         op.stepsBeforeRight == other.op.stepsBeforeRight && position == other.position &&
         stage == other.stage && hasLeft == other.hasLeft && hasRight == other.hasRight &&
         dead == other.dead;
}

NodeReader::Pending* NodeReader::PushPending() {
  // Growing while fewer than two slots are free leaves one above the new entry for Top to split
  // into: with capacity 64, the push at size 63 grows to 128.
  if (m_capacity - m_size < 2) {
    const size_t capacity = m_capacity == 0 ? 64 : m_capacity * 2;
    Run* grown = GrowArray(m_stack, m_size, capacity);
    if (grown == nullptr) return nullptr;
    m_stack = grown;
    m_capacity = capacity;
  }
  m_stack[m_size] = {Pending{}, 1};
  return &m_stack[m_size++].entry;
}

// Splits one entry off a run before handing it out, so changing its stage leaves the others in the
// run untouched.
NodeReader::Pending& NodeReader::Top() {
  Run& top = m_stack[m_size - 1];
  if (top.count > 1) {
    // The slot above the top is always free.
    --top.count;
    m_stack[m_size++] = {top.entry, 1};
  }
  return m_stack[m_size - 1].entry;
}

// Folds the top entry, a run of one after Top, into an equal run below. A chain of 1000 nested
// nodes with equal entries thus takes one slot with count 1000. A full count starts a new run
// instead of wrapping.
void NodeReader::Settle() {
  if (m_size < 2) return;
  Run& below = m_stack[m_size - 2];
  if (below.count < UINT32_MAX && below.entry == m_stack[m_size - 1].entry) {
    ++below.count;
    --m_size;
  }
}

// A failed root is only flagged, for ReadTree to pass on through `rootFailed`; a failed child is
// reported here.
RecordDamage NodeReader::OutOfMemory(Position position) {
  switch (position) {
    case Position::kRoot:
      m_rootFailed = true;
      break;
    case Position::kLeft:
      ORV_REPORT("0 != m_leftChild");
      break;
    case Position::kRight:
      ORV_REPORT("0 != m_rightChild");
      break;
  }
  return RecordDamage::kNoMemory;
}
