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

namespace {

// The values of all lists of a program.
size_t ListValues(const Instruction* code, size_t size) {
  size_t values = 0;
  for (size_t i = 0; i < size; i += InstructionWidth(code[i].step)) {
    if (code[i].step == Step::kList) values += code[i].half;
  }
  return values;
}

}  // namespace

RuleTree* RuleTree::Make(const RecordReader& record) {
  const ProgramBuilder& program = record.Program();
  const size_t codeBytes = sizeof(RuleTree) + program.Size() * sizeof(Instruction);
  const size_t size = codeBytes + ListValues(program.Code(), program.Size()) * sizeof(unsigned short);
  void* memory = RuleDataArena::AllocateRecord(size);
  if (memory == nullptr) return nullptr;
  auto* lists = reinterpret_cast<unsigned short*>(static_cast<char*>(memory) + codeBytes);
  return new (memory) RuleTree(record, lists);
}

void RuleTree::Release(RuleTree* tree) { RuleDataArena::ReleaseRecord(tree); }

RuleTree::RuleTree(const RecordReader& record, unsigned short* lists)
    : m_ruleId(record.Id()),
      m_hasValue(record.ValueFlag()),
      m_value(record.Value()),
      m_programSize(static_cast<uint32_t>(record.Program().Size())),
      m_stackHeight(record.Program().StackHeight()) {
  Instruction* program = Program();
  std::memcpy(static_cast<void*>(program), record.Program().Code(),
              m_programSize * sizeof(Instruction));
  // Each list moves from the scratch it was read into to the block's end.
  for (size_t i = 0; i < m_programSize; i += InstructionWidth(program[i].step)) {
    if (program[i].step != Step::kList || program[i].half == 0) continue;
    const size_t count = program[i].half;
    std::memcpy(lists, AddressAfter<const unsigned short>(&program[i]), count * sizeof *lists);
    SetAddressAfter<const unsigned short>(&program[i], lists);
    lists += count;
  }
}

void RuleTree::ResolveReferences(RuleTree* const* byId) {
  Instruction* program = Program();
  for (size_t i = 0; i < m_programSize; i += InstructionWidth(program[i].step)) {
    if (program[i].step == Step::kReference) {
      SetAddressAfter<const RuleTree>(&program[i], byId[program[i].half]);
    }
  }
}
