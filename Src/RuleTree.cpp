#include "RuleTree.h"

#include <cstring>
#include <memory>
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
      m_entryCharge(record.Program().EntryCharge()),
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
    if (program[i].step != Step::kReference) continue;
    const RuleTree* target = byId.Find(program[i].half);
    SetAddressAfter<const RuleTree>(&program[i], target);
    if (target != nullptr) program[i].word = AddSteps(program[i].word, target->m_entryCharge);
  }
}

bool RuleTree::IsInlinable() const {
  if (m_programSize > kMaxInlinedSlots) return false;
  const Instruction* program = GetProgram();
  for (size_t i = 0; i < m_programSize; i += InstructionWidth(program[i].step)) {
    const Step step = program[i].step;
    if (step == Step::kReserve || (step >= Step::kLazyFirst && step <= Step::kLazyFinish)) {
      return false;
    }
  }
  return true;
}

namespace {

// The tree that the reference at `instruction` would copy in its place, or
// null: a small one that is settled.
const RuleTree* InlinedTarget(const Instruction& instruction, const TreeIdTable& byId,
                              const IdTable<bool>& settled) {
  if (instruction.step != Step::kReference) return nullptr;
  const RuleTree* target = byId.Find(instruction.half);
  if (target == nullptr || !target->IsInlinable()) return nullptr;
  return !target->HasReferences() || settled.Find(instruction.half) ? target : nullptr;
}

// The slots of `target`'s copy: the inline step, its program but for its
// return, and the end that applies its stored value, if it stores one.
size_t CopySlots(const RuleTree& target) {
  return 1 + (target.GetProgramSize() - 1) + (target.GetStoredValue().GetValue() != 0 ? 1 : 0);
}

// The word of the instruction at `i`, with its jump, if it has one, across
// the instructions' new places `moved`: a unit's length, a decision's
// distance back to its unit, a skip's length.
uint32_t MovedJump(const Instruction& instruction, size_t i, const uint32_t* moved) {
  switch (instruction.step) {
    case Step::kLazyFirst:
    case Step::kLazyAndThen:
    case Step::kLazyOrThen:
      return moved[i + instruction.word] - moved[i];
    case Step::kLazyAnd:
    case Step::kLazyOr:
      return moved[i] - moved[i - instruction.word];
    default:
      return instruction.word;
  }
}

}  // namespace

bool RuleTree::InliningGrowth(const TreeIdTable& byId, const IdTable<bool>& settled,
                              size_t* growth) const {
  *growth = 0;
  // A program that reserves as it goes keeps its heights as built.
  if (!m_hasReferences || m_stackHeight >= ProgramBuilder::kReserveChunk) return false;
  const Instruction* program = GetProgram();
  bool copies = false;
  for (size_t i = 0; i < m_programSize; i += InstructionWidth(program[i].step)) {
    if (const RuleTree* target = InlinedTarget(program[i], byId, settled)) {
      *growth += CopySlots(*target) - InstructionWidth(Step::kReference);
      copies = true;
    }
  }
  return copies;
}

RuleTree* RuleTree::WithInlined(const TreeIdTable& byId, const IdTable<bool>& settled) const {
  const Instruction* from = GetProgram();
  // Where each instruction lands, so that the lazy operators' jumps, which
  // count slots, span their code as it grew; the last place is the size.
  std::unique_ptr<uint32_t[]> moved(new (std::nothrow) uint32_t[m_programSize + 1]);
  if (moved == nullptr) return nullptr;
  uint32_t at = 0;
  for (size_t i = 0; i < m_programSize; i += InstructionWidth(from[i].step)) {
    moved[i] = at;
    const RuleTree* target = InlinedTarget(from[i], byId, settled);
    at += static_cast<uint32_t>(target == nullptr ? InstructionWidth(from[i].step)
                                                  : CopySlots(*target));
  }
  moved[m_programSize] = at;
  const size_t size = at;
  if (BlockBytes(size) >= RuleDataArena::kOwnBlockBytes) return nullptr;
  void* memory = RuleDataArena::Allocate(BlockBytes(size));
  if (memory == nullptr) return nullptr;
  std::memcpy(memory, static_cast<const void*>(this), sizeof(RuleTree));
  auto* copy = static_cast<RuleTree*>(memory);
  Instruction* to = copy->Program();
  bool references = false;
  for (size_t i = 0; i < m_programSize; i += InstructionWidth(from[i].step)) {
    const RuleTree* target = InlinedTarget(from[i], byId, settled);
    if (target == nullptr) {
      references = references || from[i].step == Step::kReference;
      std::memcpy(static_cast<void*>(to), &from[i],
                  InstructionWidth(from[i].step) * sizeof(Instruction));
      to->word = MovedJump(from[i], i, moved.get());
      to += InstructionWidth(from[i].step);
      continue;
    }
    // In the reference's place: its step, then the target's code, which
    // writes where the reference would have written: into the destination,
    // or into a fresh record on the stack.
    const bool toDestination = from[i].toDestination != 0;
    // The step takes what the reference would: its own charge and the
    // target's entry.
    *to++ = Instruction{Step::kInline, 0, from[i].half,
                        AddSteps(from[i].word, target->GetEntryCharge())};
    const Instruction* code = target->GetProgram();
    const size_t codeSize = target->GetProgramSize() - 1;  // its return apart
    for (size_t k = 0; k < codeSize; k += InstructionWidth(code[k].step)) {
      Instruction instruction = code[k];
      references = references || instruction.step == Step::kReference;
      if (!toDestination && instruction.toDestination != 0) {
        instruction.toDestination = 0;
        instruction.step = FreshForm(instruction.step);
      }
      *to = instruction;
      if (InstructionWidth(instruction.step) == 2) to[1] = code[k + 1];
      to += InstructionWidth(instruction.step);
    }
    const uint32_t stored = target->GetStoredValue().GetValue();
    if (stored != 0) {
      *to++ = Instruction{toDestination ? Step::kInlineEndD : Step::kInlineEnd,
                          static_cast<uint8_t>(toDestination ? 1 : 0), 0, stored};
    }
  }
  copy->m_programSize = static_cast<uint32_t>(size);
  copy->m_stackHeight = StackHeightOf(copy->GetProgram(), size);
  copy->m_hasReferences = references;
  // Records that an evaluation reserves as it enters: the whole height.
  if (copy->m_stackHeight > ProgramBuilder::kReserveChunk) return nullptr;
  return copy;
}

size_t RuleTree::BlockArenaBytes() const {
  return RuleDataArena::ObjectBytes(BlockBytes(m_programSize));
}
