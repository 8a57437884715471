/*
 * Turns a rule into Z3 terms that stand for its outcome under all host answers at once, so that a
 * solver can compare or search them. The host side hands out one set of constants for each (id,
 * index), and rules evaluated through the same host therefore read the same answers. The rule side
 * walks the tree and carries a record along with two conditions, one for failing and one for being
 * beyond what the terms can tell. The outcomes of two evaluations are then compared as one
 * formula, and a model that satisfies it is read back through the host as adapter lines.
 */
#include "prove/SymbolicRules.h"

#include <algorithm>

#include "Operators.h"
#include "model/TextHelpers.h"

namespace rulekit {

namespace {

// Model completion is on, so a term that the model leaves open still evaluates to a numeral, which
// get_numeral_uint64 needs.
uint64_t Value(const z3::model& model, const z3::expr& term) {
  return model.eval(term, true).get_numeral_uint64();
}

}  // namespace

// The first question about a key creates its constants and later ones return the same entry. For
// key (5, 2) and suffix "_b" they are r5_2_b_list, r5_2_b_n, r5_2_b_len and r5_2_b_v0 onwards. Z3
// treats equal names of one sort in one context as the same constant, so the suffix is what keeps
// two hosts apart. No constraint is added here: the length term by itself is not held to
// m_maxList.
const HostAnswer& SymbolicHost::Answer(uint16_t id, uint8_t index) {
  const auto key = std::make_pair(id, index);
  const auto found = m_answers.find(key);
  if (found != m_answers.end()) return found->second;
  const std::string name = "r" + std::to_string(id) + "_" + std::to_string(index) + m_suffix;
  std::vector<z3::expr> values;
  for (unsigned i = 0; i < m_maxList; ++i)
    values.push_back(m_z3.bv_const((name + "_v" + std::to_string(i)).c_str(), 16));
  HostAnswer answer{m_z3.bool_const((name + "_list").c_str()),
                    m_z3.bv_const((name + "_n").c_str(), 32),
                    m_z3.bv_const((name + "_len").c_str(), 16), values};
  return m_answers.emplace(key, answer).first->second;
}

void SymbolicHost::CopyExcept(const SymbolicHost& other, std::pair<uint16_t, uint8_t> key,
                              const std::string& suffix) {
  // The suffix has to be set before Answer runs below, or the excepted key would get the same
  // constants as in `other`. It also stays in force: a key that `other` had not been asked before
  // the copy gets separate constants when it is asked here later.
  m_suffix = suffix;
  for (const auto& [otherKey, answer] : other.m_answers) {
    if (otherKey != key) m_answers.emplace(otherKey, answer);
  }
  Answer(key.first, key.second);
}

std::vector<std::string> SymbolicHost::AdapterLines(
    const z3::model& model, const std::set<std::pair<uint16_t, uint8_t>>& keys) const {
  std::vector<std::string> lines;
  for (const auto& [key, answer] : m_answers) {
    // A value is printed only if the caller names its key and this host was asked for it.
    if (keys.count(key) == 0) continue;
    const std::string place = std::to_string(key.first) + ":" + std::to_string(key.second) + "=";
    if (!model.eval(answer.isList, true).is_true()) {
      lines.push_back(place + std::to_string(Value(model, answer.number)));
      continue;
    }
    // The model may pick a length above the number of value terms, and the cap keeps the loop
    // inside the vector.
    const uint64_t length = std::min<uint64_t>(Value(model, answer.length), answer.values.size());
    std::string list = "list:";
    for (uint64_t i = 0; i < length; ++i)
      list += (i == 0 ? "" : ",") + Hex(Value(model, answer.values[i]));
    lines.push_back(place + list);
  }
  return lines;
}

SymbolicRules::SymbolicRules(z3::context& z3, const RuleSet& rules, SymbolicHost& host)
    : m_z3(z3), m_rules(rules), m_host(host) {}

SymbolicRecord SymbolicRules::Cleared() const {
  return Number(m_z3.bv_val(0, 32), m_z3.bool_val(false));
}

// The address term is the condition under which the number stems from where a list is stored. The
// number term is then only a placeholder, and whatever is computed from it has to carry the
// condition on.
SymbolicRecord SymbolicRules::Number(const z3::expr& number, const z3::expr& address) const {
  return {m_z3.bool_val(false), number, m_z3.bv_val(0, 16), {}, address};
}

SymbolicOutcome SymbolicRules::Evaluate(uint16_t id) {
  const Evaluated evaluated = Tree(id, Cleared(), 0);
  const z3::expr ok = !evaluated.fails;
  // A number made from a list's address is no answer that two
  // installations share.
  const z3::expr unknown =
      evaluated.unknown || (ok && !evaluated.record.isList && evaluated.record.address);
  return {ok, evaluated.record, unknown};
}

// A reference to a rule that is not in the set fails for certain and is not unknown. Each rule
// entered adds one to the depth, so rules that refer to each other in a circle end at the nesting
// limit in Node.
SymbolicRules::Evaluated SymbolicRules::Tree(uint16_t id, const SymbolicRecord& in,
                                             unsigned depth) {
  const auto found = m_rules.find(id);
  if (found == m_rules.end()) return {in, m_z3.bool_val(true), m_z3.bool_val(false)};
  const auto key = std::make_tuple(id, in.number.id(), in.address.id());
  const auto known = m_trees.find(key);
  if (known != m_trees.end()) return known->second;
  const Rule& rule = *found->second;
  Evaluated evaluated = Node(rule.root.get(), in, depth + 1);
  // The root is evaluated in full, host calls included, even when a stored
  // value then replaces its number.
  if (rule.valueFlag != 0 && rule.value != 0) {
    // Only the record is replaced; the conditions for failing and unknown stay those of the root.
    // A rule with stored value 5 whose root is a list answers the number 5, and one whose root
    // fails still fails.
    evaluated.record = Number(m_z3.bv_val(rule.value, 32), m_z3.bool_val(false));
  }
  m_trees.emplace(key, evaluated);
  return evaluated;
}

SymbolicRules::Evaluated SymbolicRules::Node(const rulekit::Node* node, const SymbolicRecord& in,
                                             unsigned depth) {
  if (node == nullptr) return {in, m_z3.bool_val(true), m_z3.bool_val(false)};
  // Deeper than the tools follow: the plain evaluator gives no answer there.
  if (depth > kMaxNesting) return {in, m_z3.bool_val(true), m_z3.bool_val(true)};
  const z3::expr no = m_z3.bool_val(false);
  switch (node->kind) {
    case TokenKind::kNumber:
      return {Number(m_z3.bv_val(node->number, 32), no), no, no};
    case TokenKind::kList: {
      std::vector<z3::expr> values;
      // An empty list gets a false address condition, so its number is a real 0, while for any
      // other list the 0 is a placeholder.
      for (uint16_t value : node->values) values.push_back(m_z3.bv_val(value, 16));
      // The number of a list record is its address in the rule data.
      return {{m_z3.bool_val(true), m_z3.bv_val(0, 32),
               m_z3.bv_val(static_cast<unsigned>(node->values.size()), 16), values,
               m_z3.bool_val(!node->values.empty())},
              no,
              no};
    }
    case TokenKind::kReserved: {
      const HostAnswer& answer = m_host.Answer(node->id, node->index);
      // Nothing may depend on the number of a host's list: it is the list's
      // address, which an adapter file cannot give.
      return {{answer.isList, answer.number, answer.length, answer.values, answer.isList}, no, no};
    }
    case TokenKind::kRef:
      // The incoming record goes through to the referred rule, since an operator at its root may
      // keep that record's number.
      return Tree(node->id, in, depth);
    case TokenKind::kOperator:
      return Operator(*node, in, depth);
  }
  return {in, no, no};
}

SymbolicRules::Evaluated SymbolicRules::Operator(const rulekit::Node& node,
                                                 const SymbolicRecord& in, unsigned depth) {
  const z3::expr no = m_z3.bool_val(false);
  // Step 1: the operands that the mode names, each into a cleared record.
  Evaluated left{Cleared(), no, no};
  Evaluated right{Cleared(), no, no};
  // An operand that the mode does not name stays a cleared record: the number 0, which cannot
  // fail.
  if (ModeEvaluatesLeft(node.mode)) left = Node(node.left.get(), Cleared(), depth + 1);
  if (ModeEvaluatesRightFirst(node.mode)) right = Node(node.right.get(), Cleared(), depth + 1);
  z3::expr fails = left.fails || right.fails;
  z3::expr unknown = left.unknown || right.unknown;
  const SymbolicRecord& r1 = left.record;
  const SymbolicRecord& r2 = right.record;
  const z3::expr& a = r1.number;
  const z3::expr& b = r2.number;
  const z3::expr either = r1.address || r2.address;
  const z3::expr one = m_z3.bv_val(1, 32);
  const z3::expr zero = m_z3.bv_val(0, 32);
  // Captures by reference, so the cases that widen `fails` or `unknown` must do so before they
  // call it.
  auto answer = [&](const SymbolicRecord& record) { return Evaluated{record, fails, unknown}; };
  auto condition = [&](const z3::expr& holds, const z3::expr& address) {
    return answer(Number(z3::ite(holds, one, zero), address));
  };
  switch (node.opcode) {
    case kOpAdd:
      return answer(Number(a + b, either));
    case kOpSubtract:
      return answer(Number(a - b, either));
    case kOpMultiply:
      return answer(Number(a * b, either));
    case kOpDivide:
      // Whether the divisor is 0 cannot be told from an address, so the whole result is unknown
      // and not just marked as address. Division by 0 completes with 0 (7 / 0 is 0, 7 / 2 is 3);
      // the explicit choice is needed because Z3's own udiv gives all ones there. An address
      // divided by 0 is a plain 0, hence the narrower address condition.
      unknown = unknown || r2.address;
      return answer(Number(z3::ite(b == zero, zero, z3::udiv(a, b)), b != zero && r1.address));
    case kOpGreater:
      return condition(z3::ugt(a, b), either);
    case kOpLess:
      return condition(z3::ult(a, b), either);
    case kOpGreaterOrEqual:
      return condition(z3::uge(a, b), either);
    case kOpLessOrEqual:
      return condition(z3::ule(a, b), either);
    case kOpEqual:
    case kOpNotEqual: {
      // Beside a list the record keeps the number that it had.
      const z3::expr numbers = !r1.isList && !r2.isList;
      // Beside a list neither comparison is decided: with a cleared incoming record, both equal
      // and not equal give 0.
      const z3::expr holds = node.opcode == kOpEqual ? a == b : a != b;
      return answer(Number(z3::ite(numbers, z3::ite(holds, one, zero), in.number),
                           z3::ite(numbers, either, in.address)));
    }
    case kOpPciMatch: {
      // An operand that is not a list makes the answer 0, not a failure.
      const z3::expr lists = r1.isList && r2.isList;
      return answer(Number(z3::ite(lists && Match(r1, r2), one, zero), no));
    }
    case kOpBitAnd:
      return answer(Number(a & b, either));
    case kOpBitOr:
      return answer(Number(a | b, either));
    case kOpNot:
      return condition(a == zero, r1.address);
    case kOpComplement:
      return answer(Number(~a, r1.address));
    case kOpLazyAnd:
    case kOpLazyOr: {
      // The left value decides when it is 0 (and) or exactly 1 (or);
      // otherwise the right child is evaluated, a second time into the same
      // record under modes 0 and 3, and its number is the answer.
      unknown = unknown || r1.address;
      // For and, a left 0 gives 0, and a left 5 with a right 7 gives 7. For or, a left 1 gives 1,
      // but a left 2 does not decide, so with a right 0 the answer is 0.
      const uint32_t deciding = DecidingValue(node.opcode);
      const z3::expr decides = a == m_z3.bv_val(deciding, 32);
      const Evaluated after = Node(node.right.get(), r2, depth + 1);
      // A failure of this evaluation counts only where the left value does not decide. One from
      // step 1 is already in `fails` and counts either way.
      fails = fails || (!decides && after.fails);
      unknown = unknown || (!decides && after.unknown);
      return answer(Choose(decides, Number(m_z3.bv_val(deciding, 32), no),
                           Number(after.record.number, after.record.address)));
    }
    // The operands that the mode names were still evaluated in step 1, so their failures carry
    // over.
    default:
      // 276 to 278 and unknown opcodes keep the record's number.
      return answer(Number(in.number, in.address));
  }
}

// The list is read in groups of four, and the first four values of the probe must fit one whole
// group, where 0xFFFF on either side fits anything. Values after the last full group are ignored:
// a list of length 6 offers one group. Lengths are terms, so each group also requires that the
// list reaches its end.
z3::expr SymbolicRules::Match(const SymbolicRecord& probe, const SymbolicRecord& list) const {
  if (probe.values.size() < 4) return m_z3.bool_val(false);
  z3::expr matched = m_z3.bool_val(false);
  const z3::expr wildcard = m_z3.bv_val(0xFFFF, 16);
  for (size_t group = 0; group + 4 <= list.values.size(); group += 4) {
    z3::expr all = z3::uge(list.length, m_z3.bv_val(static_cast<unsigned>(group + 4), 16));
    for (size_t k = 0; k < 4; ++k) {
      const z3::expr& value = list.values[group + k];
      all = all && (value == wildcard || probe.values[k] == wildcard || value == probe.values[k]);
    }
    matched = matched || all;
  }
  return z3::uge(probe.length, m_z3.bv_val(4, 16)) && matched;
}

// The shorter side is padded with 0 up to the longer one; the chosen length term tells how many
// values count.
SymbolicRecord SymbolicRules::Choose(const z3::expr& when, const SymbolicRecord& a,
                                     const SymbolicRecord& b) const {
  std::vector<z3::expr> values;
  const size_t size = std::max(a.values.size(), b.values.size());
  const z3::expr none = m_z3.bv_val(0, 16);
  for (size_t i = 0; i < size; ++i) {
    values.push_back(z3::ite(when, i < a.values.size() ? a.values[i] : none,
                             i < b.values.size() ? b.values[i] : none));
  }
  return {z3::ite(when, a.isList, b.isList), z3::ite(when, a.number, b.number),
          z3::ite(when, a.length, b.length), values, z3::ite(when, a.address, b.address)};
}

// Two failures are the same answer whatever their records hold. The unknown conditions are not
// looked at, so a caller has to weigh them itself. Both outcomes must come from one Z3 context.
z3::expr OutcomesDiffer(const SymbolicOutcome& a, const SymbolicOutcome& b) {
  z3::context& z3 = a.ok.ctx();
  const SymbolicRecord& x = a.record;
  const SymbolicRecord& y = b.record;
  z3::expr sameList = x.length == y.length;
  const size_t size = std::max(x.values.size(), y.values.size());
  for (size_t i = 0; i < size; ++i) {
    // Values count only below the length, so leftovers in unused places make no difference. If x
    // has 8 value terms and y has 3, places 0 to 2 are compared and places 3 to 7 require that x's
    // length ends before them.
    const z3::expr inside = z3::ugt(x.length, z3.bv_val(static_cast<unsigned>(i), 16));
    if (i >= x.values.size() || i >= y.values.size()) {
      // Past one side's values: that side's length cannot reach here.
      sameList = sameList && !inside;
      continue;
    }
    sameList = sameList && (!inside || x.values[i] == y.values[i]);
  }
  const z3::expr sameAnswer =
      x.isList == y.isList && z3::ite(x.isList, sameList, x.number == y.number);
  return a.ok != b.ok || (a.ok && !sameAnswer);
}

}  // namespace rulekit
