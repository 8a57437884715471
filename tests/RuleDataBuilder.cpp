#include "RuleDataBuilder.h"

#include <vector>

#include "RuleTreeSet.h"

namespace fixture {

RuleTreeSet* KeepForever(RuleTreeSet* set) {
  static auto* kept = new std::vector<RuleTreeSet*>;
  if (set != nullptr) kept->push_back(set);
  return set;
}

RuleTreeSet* LoadForever(const Bytes& bytes) {
  FILE* stream = StreamOf(bytes);
  RuleTreeSet* set = KeepForever(new RuleTreeSet(stream));
  fclose(stream);
  return set;
}

Bytes Serialize(const Token* token) {
  switch (token->GetType()) {
    case kOperatorToken: {
      auto* op = static_cast<const tkOperator*>(token);
      return Op(op->GetOperandMode(), op->GetOpcode());
    }
    case kReservedToken: {
      // The tag is not readable back; fixtures use 0.
      auto* reserved = static_cast<const tkReserved*>(token);
      return Reserved(reserved->GetReservedId(), 0, reserved->GetIndex());
    }
    case kNumberToken: return Num(static_cast<const tkNumber*>(token)->GetNumber());
    case kPciListToken: {
      auto* list = const_cast<tkPciList*>(static_cast<const tkPciList*>(token));
      Bytes b = U8(3) + U16(list->GetCount());
      for (unsigned i = 0; i < list->GetCount(); ++i) b += U16(list->GetValues()[i]);
      return b;
    }
    case kReferrerToken: return Ref(static_cast<const tkReferrer*>(token)->GetRuleId());
  }
  return "?";
}

Bytes Serialize(const TreeNode* node) {
  Bytes b = U8(node->m_leftChild != nullptr) + U8(node->m_rightChild != nullptr) +
            Serialize(node->m_token);
  if (node->m_leftChild != nullptr) b += Serialize(node->m_leftChild);
  if (node->m_rightChild != nullptr) b += Serialize(node->m_rightChild);
  return b;
}

Bytes Serialize(const RuleTree& tree) {
  const unsigned value = tree.GetStoredValue().GetValue();
  const Bytes head = U16(tree.GetId().GetValue()) + (value != 0 ? U8(1) + U32(value) : U8(0));
  return head + Serialize(tree.GetRootNode());
}

}  // namespace fixture
