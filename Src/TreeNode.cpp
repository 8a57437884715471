#include "TreeNode.h"

#include <new>

#include "Report.h"
#include "RuleTokenFactory.h"

TreeNode::TreeNode(FILE* stream, unsigned depth, RecordReading* reading)
    : m_token(nullptr), m_leftChild(nullptr), m_rightChild(nullptr) {
  RecordDamage* damage = &reading->damage;
  if (depth > kMaxNestingDepth) {
    *damage = RecordDamage::kTooDeep;
    return;
  }
  // Flags that the stream did not supply count as clear.
  uint32_t leftFlag = 0;
  uint32_t rightFlag = 0;
  ReadLittleEndian(stream, 1, &leftFlag);
  ReadLittleEndian(stream, 1, &rightFlag);

  RuleTokenFactory* factory = RuleTokenFactory::GetInstance();
  if (factory == nullptr) {
    *damage = RecordDamage::kNoMemory;
    return;
  }
  m_token = factory->CreateToken(stream, damage);
  if (StreamFailed(stream)) {
    *damage = ShortReadDamage(stream);
    return;
  }
  if (m_token == nullptr) return;  // the factory said why
  if (m_token->GetType() == kReferrerToken) {
    reading->references.push_back(static_cast<tkReferrer*>(m_token));
  }
  if (m_token->GetType() == kPciListToken && !static_cast<tkPciList*>(m_token)->HoldsItsValues()) {
    *damage = RecordDamage::kNoMemory;
    return;
  }

  // The whole left subtree comes before the right one in the file.
  if (leftFlag != 0) {
    m_leftChild = new (std::nothrow) TreeNode(stream, depth + 1, reading);
    ORV_ASSERT(0 != m_leftChild);
    if (m_leftChild == nullptr) *damage = RecordDamage::kNoMemory;
    if (*damage != RecordDamage::kNone) return;
  }
  if (rightFlag != 0) {
    m_rightChild = new (std::nothrow) TreeNode(stream, depth + 1, reading);
    ORV_ASSERT(0 != m_rightChild);
    if (m_rightChild == nullptr) *damage = RecordDamage::kNoMemory;
  }
}

TreeNode::~TreeNode() {
  delete m_token;
  delete m_leftChild;
  delete m_rightChild;
}
