#include "eval/PlainEvaluator.h"

#include "Operators.h"

namespace rulekit {

namespace {

// An operand record before a child fills it: the number 0, no list.
RuleResult Cleared() {
  RuleResult record;
  record.eResultType = eNumber;
  record.pList = nullptr;
  record.usCount = 0;
  return record;
}

bool Agrees(uint16_t listValue, uint16_t probeValue) {
  return listValue == 0xFFFF || probeValue == 0xFFFF || listValue == probeValue;
}

// Whole groups of four only; a probe of fewer than four values never matches.
// *groups: how many groups were compared.
uint32_t Match(const RuleResult& probe, const RuleResult& list, uint32_t* groups) {
  *groups = 0;
  if (probe.pList == nullptr || probe.usCount < 4 || list.pList == nullptr) return 0;
  return MatchingGroup(probe.pList, list.pList, list.usCount, groups) >= 0 ? 1 : 0;
}

}  // namespace

int MatchingGroup(const uint16_t* probe, const uint16_t* list, size_t count, uint32_t* groups) {
  *groups = 0;
  for (size_t i = 0; i + 4 <= count; i += 4) {
    ++*groups;
    bool all = true;
    for (size_t k = 0; k < 4; ++k) all = all && Agrees(list[i + k], probe[k]);
    if (all) return static_cast<int>(i / 4);
  }
  return -1;
}

const char* Describe(PlainFailure failure) {
  switch (failure) {
    case PlainFailure::kNone:
      return "completed";
    case PlainFailure::kNoTree:
      return "the rule has no tree";
    case PlainFailure::kMissingChild:
      return "a child that the operator evaluates is missing";
    case PlainFailure::kNoCallback:
      return "a reserved value is asked for without a callback";
    case PlainFailure::kWorkBudget:
      return "the evaluation took more steps than its work budget";
    case PlainFailure::kTooDeep: {
      static const std::string text =
          "nodes and references nest deeper than the plain evaluator follows (" +
          NestingLimitText() + ")";
      return text.c_str();
    }
    case PlainFailure::kUnknown:
      return "a decision depends on the address of a list";
  }
  return "unknown";
}

PlainEvaluator::PlainEvaluator(const RuleSet& rules, GetReservedValueProc callback, uint32_t budget,
                               PlainObserver* observer)
    : m_rules(rules), m_callback(callback), m_budget(budget), m_observer(observer) {}

bool PlainEvaluator::Evaluate(uint16_t ruleId, void* context, RuleResult& result) {
  m_budgetLeft = m_budget;
  m_failure = PlainFailure::kNone;
  m_reports.clear();
  m_numberIsAnAddress = false;
  return EvaluateTree(ruleId, nullptr, context, result, m_numberIsAnAddress, 0);
}

bool PlainEvaluator::Fail(PlainFailure failure) {
  if (m_failure == PlainFailure::kNone) m_failure = failure;
  return false;
}

// Operators, reserved values, lists and references each take one step of the
// budget, a PCI match one more for each group that it compares beyond the
// first; numbers take none. The steps are taken ahead, in charges: where an
// evaluation enters a tree, the steps up to its first reference and that
// one's own; after a reference, the rest up to the next reference; at each
// evaluation of a lazy operator's right child, the child's steps up to its
// first reference. A charge reaches no further than 2^32 - 1.
bool PlainEvaluator::Charge(uint64_t steps) {
  const uint32_t charge = steps < UINT32_MAX ? static_cast<uint32_t>(steps) : UINT32_MAX;
  if (m_budgetLeft < charge) return Fail(PlainFailure::kWorkBudget);
  m_budgetLeft -= charge;
  return true;
}

uint64_t PlainEvaluator::EntryCharge(const Rule& rule) {
  const auto known = m_entryCharges.find(&rule);
  if (known != m_entryCharges.end()) return known->second;
  // The tree's nodes in the order that they are evaluated, a loop rather
  // than recursion: trees come deeper than this evaluator follows. Each
  // step goes to the charge that is open: the entry's, a reference's or a
  // right child's; a right child's own charge closes after it.
  uint64_t entry = 0;
  uint64_t* open = &entry;
  struct Task {
    const Node* node;
    enum { kNode, kOwnStep, kOpenUnit, kCloseUnit } what;
    uint64_t* closesTo;
  };
  std::vector<Task> tasks = {{rule.root.get(), Task::kNode, nullptr}};
  while (!tasks.empty()) {
    const Task task = tasks.back();
    tasks.pop_back();
    const Node* node = task.node;
    switch (task.what) {
      case Task::kOwnStep:
        ++*open;
        continue;
      case Task::kOpenUnit: {
        // Its closing task, pushed before the child, knows the charge to go back to.
        uint64_t* unit = &m_charges[node];
        tasks.push_back({node, Task::kCloseUnit, open});
        tasks.push_back({node->right.get(), Task::kNode, nullptr});
        open = unit;
        continue;
      }
      case Task::kCloseUnit:
        open = task.closesTo;
        continue;
      case Task::kNode:
        break;
    }
    if (node == nullptr) continue;  // a missing child: the evaluation stops there
    switch (node->kind) {
      case TokenKind::kNumber:
        break;
      case TokenKind::kList:
      case TokenKind::kReserved:
        ++*open;
        break;
      case TokenKind::kRef:
        ++*open;
        open = &m_charges[node];
        break;
      case TokenKind::kOperator: {
        // Pushed in the reverse of their order: the left child, the right
        // one where the mode evaluates it first, the operator's own step,
        // then a lazy operator's right child after its decision.
        const bool lazy = IsLazy(node->opcode);
        const bool rightFirst = node->mode == 0 || node->mode == 3;
        if (lazy && !rightFirst) tasks.push_back({node, Task::kOpenUnit, nullptr});
        tasks.push_back({node, Task::kOwnStep, nullptr});
        if (rightFirst) {
          tasks.push_back(lazy ? Task{node, Task::kOpenUnit, nullptr}
                               : Task{node->right.get(), Task::kNode, nullptr});
        }
        if (node->mode <= 3) tasks.push_back({node->left.get(), Task::kNode, nullptr});
        break;
      }
    }
  }
  m_entryCharges[&rule] = entry;
  return entry;
}

bool PlainEvaluator::EvaluateTree(uint16_t ruleId, const Node* reference, void* context,
                                  RuleResult& result, bool& address, unsigned depth) {
  if (m_observer != nullptr) m_observer->EnterTree(ruleId);
  const auto found = m_rules.find(ruleId);
  if (found == m_rules.end()) return Fail(PlainFailure::kNoTree);
  const Rule& rule = *found->second;
  const uint64_t referenceCharge = reference == nullptr ? 0 : m_charges[reference];
  if (!Charge(referenceCharge + EntryCharge(rule))) return false;
  // The root is evaluated in full, host calls included, even when a stored
  // value then replaces its number.
  if (!EvaluateNode(rule.root.get(), context, result, address, depth + 1)) return false;
  if (rule.valueFlag != 0 && rule.value != 0) {
    if (result.eResultType == eList) {
      result.eResultType = eNumber;
      result.pList = nullptr;
    }
    result.ulNumber = rule.value;
    address = false;
    if (m_observer != nullptr) m_observer->StoredValueApplied(ruleId, rule.value);
  }
  return true;
}

bool PlainEvaluator::EvaluateNode(const Node* node, void* context, RuleResult& result,
                                  bool& address, unsigned depth) {
  if (node == nullptr) return Fail(PlainFailure::kMissingChild);
  if (depth > kMaxDepth) return Fail(PlainFailure::kTooDeep);
  if (m_observer != nullptr) m_observer->EnterNode(*node, depth);
  const bool completed = EvaluateToken(*node, context, result, address, depth);
  if (m_observer != nullptr) m_observer->LeaveNode(*node, result, completed);
  return completed;
}

bool PlainEvaluator::EvaluateToken(const Node& node, void* context, RuleResult& result,
                                   bool& address, unsigned depth) {
  switch (node.kind) {
    case TokenKind::kNumber:
      result.eResultType = eNumber;
      result.ulNumber = node.number;
      address = false;
      return true;
    case TokenKind::kList:
      result.eResultType = eList;
      result.pList = node.values.empty() ? nullptr : node.values.data();
      result.usCount = static_cast<unsigned short>(node.values.size());
      address = result.pList != nullptr;
      return true;
    case TokenKind::kReserved:
      return EvaluateReserved(node, context, result, address);
    case TokenKind::kRef:
      // The referenced rule's tree in this node's place, its stored value included.
      return EvaluateTree(node.id, &node, context, result, address, depth);
    case TokenKind::kOperator:
      return EvaluateOperator(node, context, result, address, depth);
  }
  return true;
}

bool PlainEvaluator::EvaluateReserved(const Node& node, void* context, RuleResult& result,
                                      bool& address) {
  result.eResultType = eNoResult;
  if (m_callback == nullptr) {
    Report("0 != m_GetReservedValue");
    return Fail(PlainFailure::kNoCallback);
  }
  const unsigned int before = result.ulNumber;
  m_callback(node.id, node.index, context, &result);
  // The host's own lists are the same to both evaluators; a number that the
  // host left alone is what it was.
  address = address && result.ulNumber == before;
  if (m_hostListsAreAddresses && result.eResultType == eList) address = true;
  if (result.eResultType == eNoResult) Report("result.eResultType != 125");
  if (m_observer != nullptr) m_observer->HostAnswered(node.id, node.index, result);
  return true;
}

bool PlainEvaluator::EvaluateOperator(const Node& node, void* context, RuleResult& result,
                                      bool& address, unsigned depth) {
  // Step 1: the operands that the mode names.
  RuleResult result1 = Cleared();
  RuleResult result2 = Cleared();
  bool address1 = false;
  bool address2 = false;
  const Node* left = node.left.get();
  const Node* right = node.right.get();
  if (node.mode <= 3) {
    if (!EvaluateNode(left, context, result1, address1, depth + 1)) return false;
    if (node.mode == 0 || node.mode == 3) {
      // A lazy operator's right child is a unit: its charge comes first.
      if (IsLazy(node.opcode) && !Charge(m_charges[&node])) return false;
      if (!EvaluateNode(right, context, result2, address2, depth + 1)) return false;
    }
  } else {
    Report("false");
  }
  // Step 2: the kind (the operator's own step was taken ahead).
  result.eResultType = eNumber;
  // Step 3: the opcode.
  const uint32_t r1 = result1.ulNumber;
  const uint32_t r2 = result2.ulNumber;
  auto write = [&](uint32_t number, bool fromAddress) {
    result.ulNumber = number;
    address = fromAddress;
    return true;
  };
  switch (node.opcode) {
    case kOpAdd:
      return write(r1 + r2, address1 || address2);
    case kOpSubtract:
      return write(r1 - r2, address1 || address2);
    case kOpMultiply:
      return write(r1 * r2, address1 || address2);
    case kOpDivide:
      if (address2) return Fail(PlainFailure::kUnknown);
      if (r2 == 0) {
        Report("0 != result2.ulNumber");
        return write(0, false);
      }
      return write(r1 / r2, address1);
    case kOpGreater:
      return write(r1 > r2, address1 || address2);
    case kOpLess:
      return write(r1 < r2, address1 || address2);
    case kOpGreaterOrEqual:
      return write(r1 >= r2, address1 || address2);
    case kOpLessOrEqual:
      return write(r1 <= r2, address1 || address2);
    case kOpEqual:
    case kOpNotEqual:
      if (result1.eResultType != eNumber || result2.eResultType != eNumber) {
        Report("false");
        return true;  // the record keeps its number
      }
      return write(node.opcode == kOpEqual ? r1 == r2 : r1 != r2, address1 || address2);
    case kOpPciMatch:
      if (result1.eResultType != eList || result2.eResultType != eList) {
        Report("false");
        return write(0, false);
      }
      {
        // Each group compared beyond the first is a step of its own.
        uint32_t groups = 0;
        const uint32_t matched = Match(result1, result2, &groups);
        if (groups > 1 && !Charge(groups - 1)) return false;
        return write(matched, false);
      }
    case kOpBitAnd:
      return write(r1 & r2, address1 || address2);
    case kOpBitOr:
      return write(r1 | r2, address1 || address2);
    case kOpNot:
      return write(r1 == 0, address1);
    case kOpComplement:
      return write(~r1, address1);
    case kOpLazyAnd:
    case kOpLazyOr: {
      // The left value decides when it is 0 (and) or exactly 1 (or);
      // otherwise the right child is evaluated, a second time under modes 0
      // and 3, and its number is the answer.
      if (address1) return Fail(PlainFailure::kUnknown);
      const uint32_t decided = node.opcode == kOpLazyAnd ? 0 : 1;
      if (r1 == decided) return write(decided, false);
      if (!Charge(m_charges[&node])) return false;
      if (!EvaluateNode(right, context, result2, address2, depth + 1)) return false;
      return write(result2.ulNumber, address2);
    }
  }
  return true;  // 276 to 278 and unknown opcodes keep the record's number
}

}  // namespace rulekit
