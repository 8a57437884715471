#include "RuleTree.h"

#include <cstring>
#include <new>

#include "Report.h"
#include "RuleDataArena.h"

RecordDamage RecordReader::Read(FILE* stream) {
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
  return damage;
}

RuleTree* RuleTree::Make(const RecordReader& record) {
  const size_t size = sizeof(RuleTree) + record.Program().Size() * sizeof(Instruction);
  void* memory = RuleDataArena::Allocate(size);
  if (memory == nullptr) return nullptr;
  return new (memory) RuleTree(record);
}

RuleTree::RuleTree(const RecordReader& record)
    : m_ruleId(record.Id()),
      m_hasValue(record.ValueFlag()),
      m_value(record.Value()),
      m_programSize(static_cast<uint32_t>(record.Program().Size())),
      m_stackHeight(record.Program().StackHeight()) {
  std::memcpy(static_cast<void*>(Program()), record.Program().Code(),
              m_programSize * sizeof(Instruction));
}

void RuleTree::ResolveReferences(RuleTree* const* byId) {
  Instruction* program = Program();
  for (size_t i = 0; i < m_programSize; i += InstructionWidth(program[i].step)) {
    if (program[i].step == Step::kReference) {
      SetAddressAfter<const RuleTree>(&program[i], byId[program[i].half]);
    }
  }
}
