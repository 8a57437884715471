#include "RuleTree.h"

#include <cstring>
#include <new>

#include "Report.h"
#include "RuleDataArena.h"

// The program is built where the tree's fields can precede it.
RecordReader::RecordReader() : m_builder(sizeof(RuleTree)) {}

RecordDamage RecordReader::Read(RuleDataStream& stream) {
  m_ruleId.Read(stream);
  m_hasValue.Read(stream);
  m_value = SBasicType<unsigned int>(0u);
  if (m_hasValue.GetValue() != 0) m_value.Read(stream);  // any non-zero flag byte is set
  if (StreamFailed(stream)) return ShortReadDamage(stream);

  bool rootFailed = !m_builder.Begin();
  RecordDamage damage = RecordDamage::kNoMemory;
  if (!rootFailed) damage = m_nodes.ReadTree(stream, &m_builder, &rootFailed);
  if (damage == RecordDamage::kNone && !m_builder.End(m_value.GetValue())) rootFailed = true;
  if (rootFailed) {
    ORV_REPORT("0 != m_pRootNode");
    return RecordDamage::kNoMemory;
  }
  if (damage != RecordDamage::kNone) return damage;
  // A program is run only once it is known to be sound.
  m_fault = m_verifier.Verify(m_builder.Code(), m_builder.Size(), m_builder.StackHeight());
  if (m_fault == ProgramVerifier::kNoMemory) return RecordDamage::kNoMemory;
  return m_fault == nullptr ? RecordDamage::kNone : RecordDamage::kUnsound;
}

namespace {

// The bytes of a tree's block: its fields, then its program.
size_t BlockBytes(size_t programSize) {
  return sizeof(RuleTree) + programSize * sizeof(Instruction);
}

// The arena's share of a tree with `programSize` instructions and lists of
// `listBytes`, to decide when a load moves its trees.
size_t ArenaBytes(size_t programSize, size_t listBytes) {
  return RuleDataArena::ObjectBytes(BlockBytes(programSize)) + listBytes;
}

}  // namespace

RuleTree* RuleTree::Make(RecordReader& record) {
  const size_t bytes = BlockBytes(record.Program().Size());
  if (bytes >= RuleDataArena::kOwnBlockBytes) {
    // A block of its own either way: the builder's buffer becomes it.
    void* memory = RuleDataArena::Adopt(record.Program().ReleaseBuffer(), bytes);
    return new (memory) RuleTree(record, true);
  }
  void* memory = RuleDataArena::Allocate(bytes);
  if (memory == nullptr) return nullptr;
  return new (memory) RuleTree(record, false);
}

RuleTree::RuleTree(const RecordReader& record, bool programInPlace)
    : m_ruleId(record.Id()),
      m_hasValue(record.ValueFlag()),
      m_hasReferences(record.Program().HasReferences()),
      m_value(record.Value()),
      m_programSize(static_cast<uint32_t>(record.Program().Size())),
      m_stackHeight(record.Program().StackHeight()) {
  if (!programInPlace) {
    std::memcpy(static_cast<void*>(Program()), record.Program().Code(),
                m_programSize * sizeof(Instruction));
  }
}

size_t RuleTree::BytesOf(const RecordReader& record) {
  return ArenaBytes(record.Program().Size(), record.Program().ListBytes());
}

RuleTree* RuleTree::Copy() const {
  const size_t size = BlockBytes(m_programSize);
  void* memory = RuleDataArena::Allocate(size);
  if (memory == nullptr) return nullptr;
  std::memcpy(memory, static_cast<const void*>(this), size);
  auto* copy = static_cast<RuleTree*>(memory);
  Instruction* program = copy->Program();
  for (size_t i = 0; i < m_programSize; i += InstructionWidth(program[i].step)) {
    if (program[i].step != Step::kList || program[i].half == 0) continue;
    const size_t bytes = program[i].half * sizeof(uint16_t);
    void* values = RuleDataArena::Allocate(bytes);
    if (values == nullptr) return nullptr;
    std::memcpy(values, AddressAfter<const uint16_t>(&program[i]), bytes);
    SetAddressAfter<const uint16_t>(&program[i], static_cast<const uint16_t*>(values));
  }
  return copy;
}

void RuleTree::ResolveReferences(const TreeIdTable& byId) {
  if (!m_hasReferences) return;
  Instruction* program = Program();
  for (size_t i = 0; i < m_programSize; i += InstructionWidth(program[i].step)) {
    if (program[i].step == Step::kReference) {
      SetAddressAfter<const RuleTree>(&program[i], byId.Find(program[i].half));
    }
  }
}
