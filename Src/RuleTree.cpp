#include "RuleTree.h"

#include <new>

#include "Report.h"

RuleTree::RuleTree(FILE* stream, RecordReading* reading)
    : m_ruleId(stream), m_pRootNode(nullptr) {
  RecordDamage* damage = &reading->damage;
  m_hasValue.Read(stream);
  if (m_hasValue.GetValue() != 0) m_value.Read(stream);  // any non-zero flag byte is set
  if (StreamFailed(stream)) {
    *damage = ShortReadDamage(stream);
    return;
  }
  m_pRootNode = new (std::nothrow) TreeNode(stream, 1, reading);
  ORV_ASSERT(0 != m_pRootNode);
  if (m_pRootNode == nullptr) *damage = RecordDamage::kNoMemory;
}

RuleTree::~RuleTree() { delete m_pRootNode; }
