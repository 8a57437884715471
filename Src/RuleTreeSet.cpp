#include "RuleTreeSet.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "OrvStream.h"
#include "Report.h"

RuleTreeSet* RuleTreeSet::m_instance = nullptr;

namespace {

// Holds a stream's lock while it lives, also when an exception passes.
class StreamLock {
 public:
  explicit StreamLock(FILE* stream) : m_stream(stream) { LockStream(stream); }
  ~StreamLock() { UnlockStream(m_stream); }
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;

 private:
  FILE* m_stream;
};

const char* DescribeDamage(RecordDamage damage) {
  switch (damage) {
    case RecordDamage::kTruncated:
      return "ends inside its fields";
    case RecordDamage::kReadError:
      return "could not be read (read error)";
    case RecordDamage::kUnknownToken:
      return "holds a token type that names no token";
    case RecordDamage::kNoMemory:
      return "could not be stored (out of memory)";
    case RecordDamage::kUnsound:
      return "was refused: the program built from it failed its check";
    case RecordDamage::kNone:
      break;
  }
  return "is damaged";
}

// Reports a damaged record, saying which one, what is wrong and where the
// reading stopped.
void ReportDamage(unsigned recordNumber, RecordDamage damage, const char* fault,
                  const RuleDataStream& stream) {
  char what[160];
  if (fault != nullptr) {
    std::snprintf(what, sizeof what, "%s (%s)", DescribeDamage(damage), fault);
  } else {
    std::snprintf(what, sizeof what, "%s", DescribeDamage(damage));
  }
  char condition[240];
  const long offset = stream.Offset();
  if (offset >= 0) {
    std::snprintf(condition, sizeof condition, "rule data record %u %s (stopped at offset %ld)",
                  recordNumber, what, offset);
  } else {
    std::snprintf(condition, sizeof condition, "rule data record %u %s", recordNumber, what);
  }
  ORV_REPORT(condition);
}

}  // namespace

RuleTreeSet* RuleTreeSet::GetInstance() {
  if (m_instance == nullptr) {
    m_instance = new (std::nothrow) RuleTreeSet();
    ORV_ASSERT(0 != m_instance);
  }
  return m_instance;
}

RuleTreeSet* RuleTreeSet::CreateInstance(FILE* pTreeFile) {
  if (m_instance == nullptr) {
    m_instance = new (std::nothrow) RuleTreeSet(pTreeFile);
    ORV_ASSERT(0 != m_instance);
  }
  return m_instance;
}

void RuleTreeSet::DiscardInstance() {
  delete m_instance;
  m_instance = nullptr;
}

RuleTreeSet* RuleTreeSet::ReplaceInstanceForTesting(RuleTreeSet* set) {
  RuleTreeSet* before = m_instance;
  m_instance = set;
  return before;
}

RuleTreeSet::RuleTreeSet(FILE* pTreeFile) {
  m_region = RuleDataArena::CurrentMark();
  m_treeBytes.reset(new (std::nothrow) IdTable<size_t>());
  {
    // The whole file is read under one hold of the stream's lock; the reads
    // themselves take no lock.
    StreamLock lock(pTreeFile);
    RuleDataStream stream(pTreeFile);
    ReadRecords(stream);
  }
  if (!m_readFailed) InlineSmallReferences();
  // What the load keeps is within an eighth of what its trees need.
  if (m_deadBytes > m_liveBytes / 8 && !KeepOnlyLiveTrees()) {
    ORV_REPORT("rule data could not be stored (out of memory)");
    m_readFailed = true;
  }
  m_treeBytes.reset();
  // The set never changes after the load, so each reference is looked up
  // here instead of at every evaluation.
  m_byId.ForEach([this](uint16_t, RuleTree* tree) {
    tree->ResolveReferences(m_byId);
    ++m_count;
  });
}

void RuleTreeSet::ReadRecords(RuleDataStream& stream) {
  if (!stream.Ready() || m_treeBytes == nullptr) {
    StopReading(1, RecordDamage::kNoMemory, stream);
    return;
  }
  // The end test comes before each record: an empty file has no first record.
  if (stream.AtEnd()) {
    if (stream.ReadError()) {
      StopReading(1, RecordDamage::kReadError, stream);
    } else {
      ORV_REPORT("rule data file holds no record");
    }
    return;
  }
  RecordReader reader;
  for (unsigned recordNumber = 1;; ++recordNumber) {
    if (!ReadRecord(stream, recordNumber, &reader)) return;
    if (stream.AtEnd()) {
      if (stream.ReadError()) StopReading(recordNumber + 1, RecordDamage::kReadError, stream);
      return;
    }
  }
}

bool RuleTreeSet::ReadRecord(RuleDataStream& stream, unsigned recordNumber, RecordReader* reader) {
  RecordDamage damage = reader->Read(stream);
  RuleTree* pRuleTree = nullptr;
  if (damage == RecordDamage::kNone) {
    pRuleTree = RuleTree::Make(*reader);
    ORV_ASSERT(0 != pRuleTree);
    if (pRuleTree == nullptr) damage = RecordDamage::kNoMemory;
  }
  if (damage != RecordDamage::kNone) {
    StopReading(recordNumber, damage, stream,
                damage == RecordDamage::kUnsound ? reader->Fault() : nullptr);
    return false;
  }
  const uint16_t id = pRuleTree->GetId().GetValue();
  RuleTree** slot = m_byId.Slot(id);
  size_t* bytes = m_treeBytes->Slot(id);
  if (slot == nullptr || bytes == nullptr) {
    StopReading(recordNumber, RecordDamage::kNoMemory, stream);
    return false;
  }
  // The tree that this one replaces, if any, counts as dead.
  m_liveBytes -= *bytes;
  m_deadBytes += *bytes;
  *slot = pRuleTree;
  *bytes = RuleTree::BytesOf(*reader);
  m_liveBytes += *bytes;
  // A tree that a later one of the same id replaces was never evaluated:
  // once the replaced ones outweigh the trees that stay, those move and the
  // rest is given back, so that what the reading holds stays within a few
  // times what it keeps, at a cost of at most one move per replaced byte.
  constexpr size_t kDeadBytesAllowed = 1 << 20;
  if (m_deadBytes > m_liveBytes + kDeadBytesAllowed && !KeepOnlyLiveTrees()) {
    StopReading(recordNumber + 1, RecordDamage::kNoMemory, stream);
    return false;
  }
  return true;
}

void RuleTreeSet::InlineSmallReferences() {
  size_t slots = 0;
  size_t referring = 0;
  m_byId.ForEach([&](uint16_t, const RuleTree* tree) {
    slots += tree->GetProgramSize();
    referring += tree->HasReferences() ? 1 : 0;
  });
  // What the copies add and the trees that they replace, which stay in the
  // arena, together: a sixteenth of the programs, so that a large load keeps
  // at most some 12 bytes a node, or 4 KiB of slots, so that a small one
  // copies its small rules freely.
  constexpr size_t kSmallLoadSlots = 512;
  size_t allowance = std::max(slots / 16, kSmallLoadSlots);
  if (referring == 0) return;
  // Depth first through the trees that refer to others, each once: a tree
  // takes its copies once every tree that it refers to is settled, a tree
  // without references being settled as it is. Copying is a gain, not a
  // need: without the memory for its tables, nothing more is copied.
  IdTable<bool> reached;
  IdTable<bool> settled;
  struct Visit {
    uint16_t id;
    uint32_t at;  // the next instruction to look at
  };
  std::unique_ptr<Visit[]> path(new (std::nothrow) Visit[referring]);
  if (path == nullptr) return;
  ProgramVerifier verifier;
  bool failed = false;
  // Marks `id` reached; false when its table's page cannot be had.
  auto reach = [&reached, &failed](uint16_t id) {
    bool* mark = reached.Slot(id);
    if (mark == nullptr) failed = true;
    return mark != nullptr && !std::exchange(*mark, true);
  };
  m_byId.ForEach([&](uint16_t root, const RuleTree* rootTree) {
    if (failed || !rootTree->HasReferences() || !reach(root)) return;
    size_t depth = 0;
    path[depth++] = {root, 0};
    while (depth != 0 && !failed) {
      Visit& visit = path[depth - 1];
      RuleTree* tree = m_byId.Find(visit.id);
      const Instruction* program = tree->GetProgram();
      // The next tree that this one refers to, that refers to others and
      // that is not reached yet.
      bool descended = false;
      while (visit.at < tree->GetProgramSize() && !descended) {
        const Instruction& instruction = program[visit.at];
        visit.at += static_cast<uint32_t>(InstructionWidth(instruction.step));
        if (instruction.step != Step::kReference) continue;
        const RuleTree* target = m_byId.Find(instruction.half);
        if (target == nullptr || !target->HasReferences() || !reach(instruction.half)) continue;
        path[depth++] = {instruction.half, 0};
        descended = true;
      }
      if (descended || failed) continue;
      // Every tree that this one refers to is settled, or under way (a
      // cycle, whose reference stays).
      size_t growth = 0;
      const size_t cost = tree->GetProgramSize();  // and the growth
      if (tree->InliningGrowth(m_byId, settled, &growth) && cost + growth <= allowance) {
        RuleTree* copy = tree->WithInlined(m_byId, settled);
        if (copy != nullptr && verifier.Verify(copy->GetProgram(), copy->GetProgramSize(),
                                               copy->GetStackHeight()) == nullptr) {
          allowance -= cost + growth;
          // The tree replaced stays in the arena, within the allowance.
          m_liveBytes += copy->BlockArenaBytes() - tree->BlockArenaBytes();
          *m_byId.Slot(visit.id) = copy;
        }
      }
      bool* mark = settled.Slot(visit.id);
      if (mark == nullptr) {
        failed = true;
      } else {
        *mark = true;
      }
      --depth;
    }
  });
}

bool RuleTreeSet::KeepOnlyLiveTrees() {
  const RuleDataArena::Blocks old = RuleDataArena::DetachSince(m_region);
  bool copied = true;
  m_byId.ForEachSlot([&copied](RuleTree** slot) {
    RuleTree* copy = copied ? (*slot)->Copy() : nullptr;
    copied = copy != nullptr;
    if (copied) *slot = copy;
  });
  if (!copied) {
    // The copies made so far stay, as valid as the trees they copy.
    RuleDataArena::PutBack(old);
    return false;
  }
  RuleDataArena::FreeBlocks(old);
  m_deadBytes = 0;
  return true;
}

void RuleTreeSet::StopReading(unsigned recordNumber, RecordDamage damage,
                              const RuleDataStream& stream, const char* fault) {
  ReportDamage(recordNumber, damage, fault, stream);
  // Damaged content is the file's; a failed read, memory running out or an
  // unsound program is not.
  if (damage != RecordDamage::kTruncated && damage != RecordDamage::kUnknownToken) {
    m_readFailed = true;
  }
}

RuleTree* RuleTreeSet::Find(unsigned int key) const {
  return key > 0xFFFF ? nullptr : m_byId.Find(static_cast<uint16_t>(key));
}
