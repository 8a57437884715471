#include "RuleTreeSet.h"

#include <new>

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
    case RecordDamage::kTruncated: return "ends inside its fields";
    case RecordDamage::kReadError: return "could not be read (read error)";
    case RecordDamage::kUnknownToken: return "holds a token type that names no token";
    case RecordDamage::kTooDeep: return "nests deeper than the nesting limit";
    case RecordDamage::kNoMemory: return "could not be stored (out of memory)";
    case RecordDamage::kNone: break;
  }
  return "is damaged";
}

// Reports a damaged record, saying which one, what is wrong and where the
// reading stopped.
void ReportDamage(unsigned recordNumber, RecordDamage damage, FILE* pTreeFile) {
  char condition[160];
  const long offset = ftell(pTreeFile);
  if (offset >= 0) {
    std::snprintf(condition, sizeof condition, "rule data record %u %s (stopped at offset %ld)",
                  recordNumber, DescribeDamage(damage), offset);
  } else {
    std::snprintf(condition, sizeof condition, "rule data record %u %s", recordNumber,
                  DescribeDamage(damage));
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

RuleTreeSet* RuleTreeSet::ReplaceInstanceForTesting(RuleTreeSet* set) {
  RuleTreeSet* before = m_instance;
  m_instance = set;
  return before;
}

RuleTreeSet::RuleTreeSet(FILE* pTreeFile) {
  // The whole file is read under one hold of the stream's lock; the reads
  // themselves take no lock.
  std::vector<tkReferrer*> references;
  {
    StreamLock lock(pTreeFile);
    ReadRecords(pTreeFile, &references);
  }
  ResolveReferences(references);
}

void RuleTreeSet::ReadRecords(FILE* pTreeFile, std::vector<tkReferrer*>* references) {
  // The end test comes after each record: one character is read and, unless
  // the stream ended, pushed back as the first byte of the next record. An
  // empty file has no first record.
  int next = GetcUnlocked(pTreeFile);
  if (next == EOF) {
    if (ferror(pTreeFile) != 0) {
      ReportDamage(1, RecordDamage::kReadError, pTreeFile);
    } else {
      ORV_REPORT("rule data file holds no record");
    }
    return;
  }
  for (unsigned recordNumber = 1;; ++recordNumber) {
    ungetc(next, pTreeFile);
    if (!ReadRecord(pTreeFile, recordNumber, references)) return;
    next = GetcUnlocked(pTreeFile);
    if (next == EOF) {
      if (ferror(pTreeFile) != 0) ReportDamage(recordNumber + 1, RecordDamage::kReadError, pTreeFile);
      return;
    }
  }
}

bool RuleTreeSet::ReadRecord(FILE* pTreeFile, unsigned recordNumber,
                             std::vector<tkReferrer*>* references) {
  RecordReading reading;
  RuleTree* pRuleTree = new (std::nothrow) RuleTree(pTreeFile, &reading);
  ORV_ASSERT(0 != pRuleTree);
  if (pRuleTree == nullptr) reading.damage = RecordDamage::kNoMemory;
  if (reading.damage != RecordDamage::kNone) {
    ReportDamage(recordNumber, reading.damage, pTreeFile);
    delete pRuleTree;  // never reached by anyone
    return false;
  }
  Add(pRuleTree);
  references->insert(references->end(), reading.references.begin(), reading.references.end());
  return true;
}

void RuleTreeSet::Add(RuleTree* tree) {
  const unsigned int key = tree->GetId().GetValue();
  // Files usually hold their records in ascending id order: those go at the end.
  if (m_trees.empty() || m_trees.rbegin()->first < key) {
    m_trees.emplace_hint(m_trees.end(), key, tree);
    return;
  }
  RuleTree*& slot = m_trees[key];
  if (slot != nullptr) m_replaced.push_back(slot);
  slot = tree;
}

void RuleTreeSet::ResolveReferences(const std::vector<tkReferrer*>& references) {
  // The set never changes after the load, so each reference is looked up
  // here instead of at every evaluation.
  for (tkReferrer* reference : references) reference->SetTarget(Find(reference->GetRuleId()));
}

RuleTree* RuleTreeSet::Find(unsigned int key) const {
  auto found = m_trees.find(key);
  return found == m_trees.end() ? nullptr : found->second;
}
