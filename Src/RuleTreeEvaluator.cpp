#include "RuleTreeEvaluator.h"

#include "Report.h"
#include "RuleTreeSet.h"

// A leaf is evaluated inside the node's own step, which then needs no stack
// frame; an operator, with its two operand records, gets a function of its
// own, into which its opcode is folded.
#define ORV_NODE_STEP __attribute__((always_inline)) inline
#define ORV_OPERATOR_STEP __attribute__((noinline))

namespace {

// An operand record before a child fills it: the number 0, no list.
RuleResult ClearedResult() {
  RuleResult cleared;
  cleared.eResultType = eNumber;
  cleared.pList = nullptr;  // the whole slot, so the number reads 0 as well
  cleared.usCount = 0;
  return cleared;
}

void EvaluateNumber(const tkNumber& token, RuleResult& result) {
  result.eResultType = eNumber;
  result.ulNumber = token.GetNumber();
}

void EvaluateList(tkPciList& token, RuleResult& result) {
  // The record points into the token's own storage: lists are never copied.
  result.eResultType = eList;
  result.pList = token.GetValues();
  result.usCount = token.GetCount();
}

// A stored value replaces the number; a list result becomes that number.
void ApplyStoredValue(unsigned int storedValue, RuleResult& result) {
  if (storedValue == 0) return;
  if (result.eResultType == eList) {
    result.eResultType = eNumber;
    result.pList = nullptr;
  }
  result.ulNumber = storedValue;
}

// One position of a PCI identity: 0xFFFF on either side agrees with anything.
bool Agrees(unsigned short listValue, unsigned short probeValue) {
  return listValue == 0xFFFF || probeValue == 0xFFFF || listValue == probeValue;
}

// 1 when a whole group of four values of `list` agrees with the first four
// values of `probe` position by position, else 0. Reads nothing outside the
// two lists: a trailing partial group and a probe of fewer than four values
// never match.
unsigned int MatchPciIdentity(const RuleResult& probe, const RuleResult& list) {
  if (probe.pList == nullptr || probe.usCount < 4 || list.pList == nullptr) return 0;
  for (size_t i = 0; i + 4 <= list.usCount; i += 4) {
    const unsigned short* group = list.pList + i;
    if (Agrees(group[0], probe.pList[0]) && Agrees(group[1], probe.pList[1]) &&
        Agrees(group[2], probe.pList[2]) && Agrees(group[3], probe.pList[3])) {
      return 1;
    }
  }
  return 0;
}

// The tree of `ruleId` in the one rule tree set, or null.
const RuleTree* FindTree(SBasicType<unsigned short> ruleId) {
  const RuleTreeSet* set = RuleTreeSet::GetInstance();
  return set == nullptr ? nullptr : set->Find(ruleId.GetValue());
}

}  // namespace

RuleTreeEvaluator::RuleTreeEvaluator(GetReservedValueProc getReservedValue,
                                     EvaluationObserver* observer)
    : m_GetReservedValue(getReservedValue), m_observer(observer), m_failure(nullptr) {}

bool RuleTreeEvaluator::Fail(const char* why) {
  if (m_failure == nullptr) m_failure = why;
  return false;
}

bool RuleTreeEvaluator::EvaluateTree(SBasicType<unsigned short> ruleId, void* context,
                                     RuleResult& result) {
  return EvaluateTreeAt(FindTree(ruleId), ruleId, context, result, 0);
}

bool RuleTreeEvaluator::EvaluateTree(const RuleTree* tree, SBasicType<unsigned short> ruleId,
                                     void* context, RuleResult& result) {
  return EvaluateTreeAt(tree, ruleId, context, result, 0);
}

bool RuleTreeEvaluator::EvaluateNode(TreeNode* node, void* context, RuleResult& result) {
  return EvaluateNodeAt(node, context, result, 0);
}

bool RuleTreeEvaluator::EvaluateTreeAt(const RuleTree* tree, SBasicType<unsigned short> ruleId,
                                       void* context, RuleResult& result, unsigned depth) {
  if (m_observer != nullptr) m_observer->EnterTree(ruleId.GetValue());
  if (tree == nullptr) return Fail("the rule has no tree");
  // The root is evaluated in full, host calls included, even when a stored
  // value then replaces its number.
  if (!EvaluateNodeAt(tree->GetRootNode(), context, result, depth)) return false;
  const unsigned int storedValue = tree->GetStoredValue().GetValue();
  ApplyStoredValue(storedValue, result);
  if (m_observer != nullptr && storedValue != 0) {
    m_observer->StoredValueApplied(ruleId.GetValue(), storedValue);
  }
  return true;
}

bool RuleTreeEvaluator::EvaluateNodeAt(TreeNode* node, void* context, RuleResult& result,
                                       unsigned depth) {
  if (node == nullptr) return Fail("a child that the operator evaluates is missing");
  if (depth == kMaxNestingDepth) return Fail("nodes and references nest deeper than 1000");
  if (m_observer != nullptr) return EvaluateObserved(*node, context, result, depth + 1);
  return EvaluateToken(*node, context, result, depth + 1);
}

bool RuleTreeEvaluator::EvaluateObserved(TreeNode& node, void* context, RuleResult& result,
                                         unsigned depth) {
  m_observer->EnterNode(node, depth);
  const bool completed = EvaluateToken(node, context, result, depth);
  m_observer->LeaveNode(node, result, completed, m_failure);
  return completed;
}

ORV_NODE_STEP bool RuleTreeEvaluator::EvaluateToken(const TreeNode& node, void* context,
                                                   RuleResult& result, unsigned depth) {
  Token* token = node.m_token;
  if (token == nullptr) return Fail("the node has no token");
  // Operators first: they are the inner nodes of every tree.
  const unsigned char type = token->GetType();
  if (type == kOperatorToken) {
    return EvaluateOperator(node, *static_cast<tkOperator*>(token), context, result, depth);
  }
  switch (type) {
    case kReservedToken:
      return EvaluateReserved(*static_cast<tkReserved*>(token), context, result);
    // The factory makes each kind only for its own type byte, so the type
    // names the class.
    case kNumberToken:
      EvaluateNumber(*static_cast<tkNumber*>(token), result);
      return true;
    case kPciListToken:
      EvaluateList(*static_cast<tkPciList*>(token), result);
      return true;
    case kReferrerToken:
      return EvaluateReference(*static_cast<tkReferrer*>(token), context, result, depth);
  }
  return true;  // a type that names no token yields nothing
}

ORV_NODE_STEP bool RuleTreeEvaluator::EvaluateOperand(TreeNode* child, void* context,
                                                     RuleResult& result, unsigned depth) {
  // A number leaf, the most common operand, is taken without a call; every
  // other operand, and every operand while an observer watches, is a node's
  // evaluation as any other.
  if (child != nullptr && child->m_token != nullptr && m_observer == nullptr &&
      depth < kMaxNestingDepth && child->m_token->GetType() == kNumberToken) {
    EvaluateNumber(*static_cast<tkNumber*>(child->m_token), result);
    return true;
  }
  return EvaluateNodeAt(child, context, result, depth);
}

ORV_OPERATOR_STEP bool RuleTreeEvaluator::EvaluateOperator(const TreeNode& node, const tkOperator& op,
                                                      void* context, RuleResult& result,
                                                      unsigned depth) {
  RuleResult result1 = ClearedResult();
  RuleResult result2 = ClearedResult();
  const unsigned char mode = op.GetOperandMode();
  if (mode <= 3) {
    // Modes 0 and 3 evaluate both children; 1 and 2 the left one only, the
    // right one being left to the lazy opcodes.
    if (!EvaluateOperand(node.m_leftChild, context, result1, depth)) return false;
    if ((mode == 0 || mode == 3) && !EvaluateOperand(node.m_rightChild, context, result2, depth)) {
      return false;
    }
  } else {
    ORV_REPORT("false");
  }
  result.eResultType = eNumber;
  return ApplyOpcode(node, op.GetOpcode(), context, result1, result2, result, depth);
}

ORV_NODE_STEP bool RuleTreeEvaluator::ApplyOpcode(const TreeNode& node, unsigned short opcode,
                                                 void* context, RuleResult& result1,
                                                 RuleResult& result2, RuleResult& result,
                                                 unsigned depth) {
  const unsigned int r1 = result1.ulNumber;
  const unsigned int r2 = result2.ulNumber;
  const bool bothNumbers = result1.eResultType == eNumber && result2.eResultType == eNumber;
  switch (opcode) {
    case kOpAdd: result.ulNumber = r1 + r2; break;
    case kOpSubtract: result.ulNumber = r1 - r2; break;
    case kOpMultiply: result.ulNumber = r1 * r2; break;
    case kOpDivide:
      ORV_ASSERT(0 != result2.ulNumber);
      result.ulNumber = r2 == 0 ? 0 : r1 / r2;
      break;
    case kOpGreater: result.ulNumber = r1 > r2; break;
    case kOpLess: result.ulNumber = r1 < r2; break;
    case kOpGreaterOrEqual: result.ulNumber = r1 >= r2; break;
    case kOpLessOrEqual: result.ulNumber = r1 <= r2; break;
    case kOpEqual:
    case kOpNotEqual:
      // Without two numbers the record keeps its former number.
      if (!bothNumbers) {
        ORV_REPORT("false");
        break;
      }
      result.ulNumber = opcode == kOpEqual ? r1 == r2 : r1 != r2;
      break;
    case kOpPciMatch:
      if (result1.eResultType != eList || result2.eResultType != eList) {
        ORV_REPORT("false");
        result.ulNumber = 0;
        break;
      }
      result.ulNumber = MatchPciIdentity(result1, result2);
      break;
    case kOpBitAnd: result.ulNumber = r1 & r2; break;
    case kOpBitOr: result.ulNumber = r1 | r2; break;
    case kOpNot: result.ulNumber = r1 == 0; break;
    case kOpComplement: result.ulNumber = ~r1; break;
    case kOpLazyAnd:
    case kOpLazyOr: {
      // The left value decides when it is 0 (and) or exactly 1 (or);
      // otherwise the right child is evaluated, again under modes 0 and 3,
      // and its number is the answer as it stands.
      const unsigned int decided = opcode == kOpLazyAnd ? 0 : 1;
      if (r1 == decided) {
        result.ulNumber = decided;
        break;
      }
      if (!EvaluateNodeAt(node.m_rightChild, context, result2, depth)) return false;
      result.ulNumber = result2.ulNumber;
      break;
    }
    default:
      break;  // 276 to 278 and unknown opcodes keep the record's number
  }
  return true;
}

bool RuleTreeEvaluator::EvaluateReserved(const tkReserved& token, void* context,
                                         RuleResult& result) {
  result.eResultType = eNoResult;
  ORV_ASSERT(0 != m_GetReservedValue);
  if (m_GetReservedValue == nullptr) return Fail("a reserved value is asked for without a callback");
  m_GetReservedValue(token.GetReservedId(), token.GetIndex(), context, &result);
  ORV_ASSERT(result.eResultType != 125);
  if (m_observer != nullptr) m_observer->HostAnswered(token.GetReservedId(), token.GetIndex(), result);
  return true;
}

bool RuleTreeEvaluator::EvaluateReference(const tkReferrer& token, void* context,
                                          RuleResult& result, unsigned depth) {
  // The load found the referenced tree; a reference that it could not
  // resolve is looked up as the rule id says.
  const SBasicType<unsigned short> ruleId(token.GetRuleId());
  const RuleTree* tree = token.GetTarget() != nullptr ? token.GetTarget() : FindTree(ruleId);
  return EvaluateTreeAt(tree, ruleId, context, result, depth);
}
