/*
 * Warns of rule source that compiles but probably does not say what was meant, with fixes or notes
 * for some cases. Run first indexes the parse, then takes the rules one by one: Learn works out
 * from the leaves up what each node can answer, and Walk goes down the same tree and asks the
 * checks, which read those facts. Checks on whole declarations come last, since DomainMembers
 * needs the facts of all rules. Facts and parse data are looked up by node address, so the trees
 * must not change meanwhile.
 */
#include "language/Lints.h"

#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "Operators.h"
#include "check/Check.h"
#include "model/OperatorNames.h"
#include "model/TextHelpers.h"
#include "semantics/RuleAnalysis.h"

namespace rulekit {

namespace {

// The warnings, in the order that the documentation lists them.
const WarningInfo kLanguageWarnings[] = {
    {"or-operand",
     "the left side of '||' is no condition: '||' answers 1 only when it is exactly 1"},
    {"division-by-zero",
     "a division by a constant 0: the module reports it at every evaluation and answers 0"},
    {"condition-compare", "a condition (0 or 1) compared with a constant other than 0 and 1"},
    {"constant-condition", "a condition that answers the same whatever the host answers"},
    {"parentheses", "'&' or '|' beside a comparison, which is worked out first"},
    {"unused-reserved", "a reserved value declared and never used"},
    {"reserved-kind",
     "a reserved value used as a number where it is declared a list, or the reverse"},
    {"id-moved", "a name whose locked id a rule's fixed id now takes, moved to a new id"},
    {"missing-id-lock", "no id lock file: every id is assigned anew"},
    {"deep",
     "what check --deep proves: a condition that never or always holds, a value read that never "
     "matters"},
    {"domain-comparison",
     "a comparison that every value of the reserved value's declared domain answers the same"},
    {"domain-member", "members of a reserved value's declared set that no rule tells apart"},
    {"domain-group", "a group of a 'matches' list that no identity of the declared domain matches"},
};

// What is known of an expression without evaluating it.
struct Facts {
  // Also true of the constants 0 and 1. A check that means a condition whose answer is still open
  // must ask that `constant` is empty too.
  bool condition = false;            // answers 0 or 1
  std::optional<uint32_t> constant;  // answers this, whatever the host answers
};

// How tightly an operator binds: the binary ones by their level, the
// unary ones tighter, and operands tightest.
int OperatorLevel(uint16_t opcode) {
  // A larger level binds tighter. An opcode missing from the binary table is taken to be unary and
  // gets the level just above them all.
  for (const BinaryOperator& op : BinaryOperators()) {
    if (op.opcode == opcode) return op.level;
  }
  return kBinaryLevels + 1;
}
int LevelOf(const Node& node) {
  return node.kind == TokenKind::kOperator ? OperatorLevel(node.opcode) : kBinaryLevels + 2;
}

// '&&' and '||' are no comparisons here, as their answer is of a kind of its own, kLazy. 'matches'
// does answer a condition but compares a list, so it is shut out by name.
bool IsComparison(uint16_t opcode) {
  return OperatorOf(opcode).answer == Answer::kCondition && !OperatorOf(opcode).unary &&
         opcode != kOpPciMatch;
}

class Linter {
 public:
  Linter(const std::string& text, const ParsedSource& parsed, const CompiledRules& compiled,
         std::vector<Diagnostic>* out)
      : m_text(text),
        m_parsed(parsed),
        m_compiled(compiled),
        m_rules(EffectiveRules(compiled.records)),
        m_conditions(m_rules),
        m_out(out) {}

  // The order counts: m_named and m_domains must be filled before any Walk, each tree needs Learn
  // before Walk, and DomainMembers reads the facts that all the Learn calls left behind.
  void Run() {
    for (const NameUse& use : m_parsed.uses) m_named.insert(use.node);
    for (const ReservedDeclaration& declaration : m_parsed.reserved) {
      // emplace keeps the first declaration of an id and index, so DomainOf never gives a later
      // one of the same pair.
      if (declaration.hasDomain)
        m_domains.emplace(
            std::make_pair(std::get<0>(declaration.key), std::get<1>(declaration.key)),
            &declaration);
    }
    // Records and parsed rules belong together by position, and the loop ends with the shorter
    // list.
    for (size_t i = 0; i < m_compiled.records.size() && i < m_parsed.rules.size(); ++i) {
      if (m_parsed.rules[i].tree) continue;
      const Node& root = *m_compiled.records[i].root;
      // One unresolved node leaves the whole rule out of Learn and Walk, so its nodes have no
      // facts later on either.
      if (HoldsUnresolved(root)) continue;
      Learn(root);
      Walk(root, static_cast<int>(i));
    }
    UnusedReserved();
    RepeatedReservedKeys();
    DomainMembers();
  }

 private:
  bool HoldsUnresolved(const Node& root) const {
    if (m_parsed.unresolved.empty()) return false;
    bool holds = false;
    ForEachNode(root, [&](const Node& node) { holds = holds || m_parsed.unresolved.count(&node); });
    return holds;
  }

  // The facts of every node of a tree, children before parents, without
  // recursion: an expression may nest thousands deep.
  void Learn(const Node& root) {
    // Each node is pushed twice: once to open it, and once marked done beneath its children. For
    // 'a + b' the '+' is opened, a and b are pushed above its second entry, and so both have their
    // facts when '+' comes up again.
    std::vector<std::pair<const Node*, bool>> stack = {{&root, false}};
    while (!stack.empty()) {
      auto [node, childrenDone] = stack.back();
      stack.pop_back();
      if (!childrenDone) {
        stack.push_back({node, true});
        if (node->left) stack.push_back({node->left.get(), false});
        if (node->right) stack.push_back({node->right.get(), false});
        continue;
      }
      m_facts[node] = FactsOf(*node);
    }
  }

  // Looks only one level down: the children's facts must be in m_facts already, which Learn's
  // order ensures. A child without an entry would count as nothing known, not as an error.
  Facts FactsOf(const Node& node) {
    Facts facts;
    switch (node.kind) {
      case TokenKind::kNumber:
        facts.constant = node.number;
        facts.condition = node.number <= 1;
        return facts;
      case TokenKind::kRef:
        facts.condition = m_conditions.AnswersCondition(node.id);
        return facts;
      case TokenKind::kReserved:
      case TokenKind::kList:
        // A declared domain is deliberately not a fact: what it settles is reported as
        // domain-comparison, apart from what holds whatever the host answers.
        return facts;
      case TokenKind::kOperator:
        break;
    }
    const Facts left = node.left ? m_facts[node.left.get()] : Facts{};
    const Facts right = node.right ? m_facts[node.right.get()] : Facts{};
    const OperatorInfo info = OperatorOf(node.opcode);
    // A lazy operator answers its left side when that is the deciding value, and its right side
    // otherwise. In '2 || 5' the left side is not exactly 1, so the constant is 5. With an unknown
    // left side nothing is folded, even when the right side is a constant. The deciding value is
    // itself 0 or 1, so only the right side settles whether the answer is a condition.
    if (IsLazy(node.opcode)) {
      facts.condition = right.condition;
      if (left.constant)
        facts.constant =
            *left.constant == DecidingValue(node.opcode) ? left.constant : right.constant;
      return facts;
    }
    // '&' cannot set a bit that one side lacks, so one condition is enough: 'x & 1' answers 0 or 1
    // for any x. '|' and '*' stay within 0 and 1 only when both sides do.
    facts.condition = info.answer == Answer::kCondition ||
                      (node.opcode == kOpBitAnd && (left.condition || right.condition)) ||
                      ((node.opcode == kOpBitOr || node.opcode == kOpMultiply) && left.condition &&
                       right.condition);
    const bool numeric = info.answer != Answer::kKept && node.opcode != kOpPciMatch;
    // A unary operator has no right operand, so 0 stands in for it; a binary one is folded only
    // when both constants are known, which is what makes reading *right.constant valid.
    if (numeric && left.constant && (info.unary || right.constant)) {
      facts.constant =
          ApplyToNumbers(node.opcode, *left.constant, info.unary ? 0 : *right.constant);
    }
    return facts;
  }

  // Every node, with its parent's operator, top down: a constant condition
  // is reported once, at the widest expression that folds.
  void Walk(const Node& root, int rule) {
    struct Visit {
      const Node* node;
      const Node* parent;
      bool insideConstant;
    };
    // The right child is pushed before the left one, so nodes come off the stack in source order
    // and a parent always before its children.
    std::vector<Visit> stack = {{&root, nullptr, false}};
    while (!stack.empty()) {
      const Visit visit = stack.back();
      stack.pop_back();
      const Node& node = *visit.node;
      bool constant = visit.insideConstant;
      if (node.kind == TokenKind::kOperator) {
        // Inside an expression already reported as constant only this check is silent; the others
        // still run. m_explained works because the parent was visited first: in 'x & 4 == 4' the
        // '&' draws the warning about parentheses, and '4 == 4' is then not reported as constant
        // as well.
        if (!constant && m_explained.count(&node) == 0) constant = ConstantCondition(node, rule);
        OrOperand(node, rule);
        DivisionByZero(node, rule);
        ConditionCompare(node, rule);
        Parentheses(node, rule);
        DomainComparison(node, rule);
        DomainGroups(node, rule);
      }
      if (node.kind == TokenKind::kReserved) ReservedKind(node, visit.parent, rule);
      if (node.right) stack.push_back({node.right.get(), &node, constant});
      if (node.left) stack.push_back({node.left.get(), &node, constant});
    }
  }

  // Constant arithmetic such as '2 * 3' is no condition and passes in silence. The result tells
  // Walk to keep quiet about constant conditions further down.
  bool ConstantCondition(const Node& node, int rule) {
    const OperatorInfo info = OperatorOf(node.opcode);
    const Facts& facts = m_facts[&node];
    if ((info.answer != Answer::kCondition && info.answer != Answer::kLazy) || !facts.constant)
      return false;
    Warn(node, rule, "constant-condition",
         "this condition is always " + std::to_string(*facts.constant) +
             ", whatever the host answers");
    return true;
  }

  // A left side that is 0 or 1 is what '||' expects and ends the check. One that is an '&&' takes
  // its own path, since adding '!= 0' would change which value the writer gets.
  void OrOperand(const Node& node, int rule) {
    if (node.opcode != kOpLazyOr || !node.left || m_facts[node.left.get()].condition) return;
    const Node& left = *node.left;
    if (left.kind == TokenKind::kOperator && left.opcode == kOpLazyAnd && left.right) {
      ChoiceIdiom(node, rule);
      return;
    }
    Diagnostic& warning = Warn(left, rule, "or-operand",
                               "the left side of '||' is no condition: '||' answers 1 only when "
                               "its left side is exactly 1, so a "
                               "left side of 2 or more falls through to the right side");
    const SourceRange range = Range(left);
    // '!=' binds tighter than '&' and '|': those need parentheses first.
    const bool wrap = !range.parenthesized && LevelOf(left) < OperatorLevel(kOpNotEqual);
    if (wrap) warning.fixes.push_back({range.begin.line, range.begin.column, 0, "("});
    warning.fixes.push_back({range.end.line, range.end.column, 0, wrap ? ") != 0" : " != 0"});
  }

  // `c && a || b`, C's way of choosing a or b: here it answers 1 when a is
  // 1 and b when a is anything else. No fix keeps the answer and gives
  // the choice, so the note says how a choice is written and none is
  // offered.
  void ChoiceIdiom(const Node& node, int rule) {
    const Node& choice = *node.left;
    Diagnostic& warning =
        Warn(choice, rule, "or-operand",
             "'c && a || b' chooses nothing here: '||' answers 1 when 'c && a' is exactly 1, "
             "and otherwise the right side");
    const std::string c = Text(*choice.left);
    const std::string a = Text(*choice.right);
    const std::string b = Text(*node.right);
    // Text gives "" for an expression that takes more than a line, and then the note falls back on
    // the letters a, b and c.
    const bool written = !c.empty() && !a.empty() && !b.empty();
    // '!' binds tighter than any binary operator.
    const std::string notC =
        LevelOf(*choice.left) <= kBinaryLevels && !Range(*choice.left).parenthesized
            ? "!(" + c + ")"
            : "!" + Text(*choice.left, true);
    // For 'x == 3 && 5 || 7' the note reads '(x == 3 && 5) + (!(x == 3) && 7)': one of the two
    // products of the choice is 0, so the sum is the value chosen.
    const SourceRange range = Range(node);
    warning.notes.push_back(
        {range.begin.line, range.begin.column, Columns(range),
         written ? "to choose between two numbers, write '(" + c + " && " + a + ") + (" + notC +
                       " && " + b + ")'"
                 : "to choose between two numbers a and b, write '(c && a) + (!c && b)'"});
  }

  void DivisionByZero(const Node& node, int rule) {
    if (node.opcode != kOpDivide || !node.right) return;
    // The folded value is used, so a divisor such as '2 - 2' is found as well as a plain 0.
    const Facts& divisor = m_facts[node.right.get()];
    if (!divisor.constant || *divisor.constant != 0) return;
    Warn(*node.right, rule, "division-by-zero",
         "division by zero: the module answers 0 and reports it at every evaluation");
  }

  void ConditionCompare(const Node& node, int rule) {
    if (!IsComparison(node.opcode) || !node.left || !node.right) return;
    const Facts& left = m_facts[node.left.get()];
    const Facts& right = m_facts[node.right.get()];
    // The constants 0 and 1 count as conditions among the facts and are left out here; otherwise
    // 'a == 1' would seem to have a condition on its right side.
    const bool leftCondition = left.condition && !left.constant;
    const bool rightCondition = right.condition && !right.constant;
    // Exactly one side must be an open condition. Two conditions may well be compared with each
    // other, and with none there is nothing to say.
    if (leftCondition == rightCondition) return;
    const Facts& other = leftCondition ? right : left;
    if (!other.constant || *other.constant <= 1) return;
    // The answer when the condition is 0 and when it is 1.
    const uint32_t c = *other.constant;
    // Operands keep their places, as '<' and '>' depend on the side. For '(a == b) < 2' the two
    // answers are 0 < 2 and 1 < 2, both 1, so the message adds that this is always 1.
    const uint32_t whenFalse =
        leftCondition ? ApplyToNumbers(node.opcode, 0, c) : ApplyToNumbers(node.opcode, c, 0);
    const uint32_t whenTrue =
        leftCondition ? ApplyToNumbers(node.opcode, 1, c) : ApplyToNumbers(node.opcode, c, 1);
    std::string message = "a condition, which answers 0 or 1, compared with " + std::to_string(c);
    if (whenFalse == whenTrue) message += ": this is always " + std::to_string(whenFalse);
    Warn(node, rule, "condition-compare", message);
  }

  // clang's rule: '&' or '|' with a comparison on one side and none on the
  // other was most likely meant to be worked out first.
  void Parentheses(const Node& node, int rule) {
    if ((node.opcode != kOpBitAnd && node.opcode != kOpBitOr) || !node.left || !node.right) return;
    const Node& left = *node.left;
    const Node& right = *node.right;
    const bool leftCompares = Bare(left) && IsComparison(left.opcode);
    const bool rightCompares = Bare(right) && IsComparison(right.opcode);
    // With comparisons on both sides, as in 'a == b & c == d', the grouping is taken as meant, and
    // with none there is no question.
    if (leftCompares == rightCompares) return;
    const Node& comparison = leftCompares ? left : right;
    // Must be noted now, before Walk comes to the comparison itself, which it then does not report
    // as constant.
    m_explained.insert(&comparison);
    Diagnostic& warning =
        Warn(comparison, rule, "parentheses",
             std::string("'") + OperatorSymbol(comparison.opcode) + "' is worked out before '" +
                 OperatorSymbol(node.opcode) + "'; parentheses say which is meant");
    // The likely meaning: the bitwise operator first.
    const SourceRange from = Range(leftCompares ? *comparison.right : left);
    const SourceRange to = Range(leftCompares ? right : *comparison.left);
    warning.fixes.push_back({from.begin.line, from.begin.column, 0, "("});
    warning.fixes.push_back({to.end.line, to.end.column, 0, ")"});
  }

  // A comparison in parentheses of its own is not bare: its writer has already said which grouping
  // is meant.
  bool Bare(const Node& node) const {
    return node.kind == TokenKind::kOperator && !Range(node).parenthesized;
  }

  // A reserved value written as reserved(...) where its key is declared,
  // used as the other kind.
  void ReservedKind(const Node& node, const Node* parent, int rule) {
    // At the root no operator says which kind is wanted, and nodes written by name are not looked
    // at here.
    if (parent == nullptr || m_named.count(&node) != 0) return;
    const ReservedKey key{node.id, node.index, node.tag};
    const ReservedDeclaration* declaration = DeclarationOf(key);
    if (declaration == nullptr) return;
    // An operand of 'matches' is wanted as a list, and an operand of any other operator as a
    // number.
    const bool wantsList = parent->opcode == kOpPciMatch;
    if (wantsList == declaration->isList) return;
    Diagnostic& warning = Warn(node, rule, "reserved-kind",
                               "this reserved value is declared as '" + declaration->name.name +
                                   "', " + (declaration->isList ? "a list" : "a number") +
                                   ", and used here as " + (wantsList ? "a list" : "a number"));
    warning.notes.push_back({declaration->name.at.line, declaration->name.at.column,
                             declaration->name.length,
                             "'" + declaration->name.name + "' is declared here"});
  }

  const ReservedDeclaration* DeclarationOf(const ReservedKey& key) const {
    for (const ReservedDeclaration& declaration : m_parsed.reserved) {
      // The whole key must agree, tag included, unlike in DomainOf.
      if (declaration.key == key) return &declaration;
    }
    return nullptr;
  }

  // A declaration that no rule reads, by its name or as reserved(ID, ...)
  // with its key.
  void UnusedReserved() {
    // Names and keys are both gathered because either is a use. The keys come from all the
    // compiled records, so a reserved value read only in an embedded tree, or in a rule that Walk
    // passed over, counts as used.
    std::set<std::string> used;
    for (const NameUse& use : m_parsed.uses) used.insert(use.name.name);
    std::set<ReservedKey> usedKeys;
    for (const Rule& record : m_compiled.records) {
      if (!record.root) continue;
      ForEachNode(*record.root, [&usedKeys](const Node& node) {
        if (node.kind == TokenKind::kReserved) usedKeys.insert({node.id, node.index, node.tag});
      });
    }
    for (const ReservedDeclaration& declaration : m_parsed.reserved) {
      if (used.count(declaration.name.name) != 0 || usedKeys.count(declaration.key) != 0) continue;
      m_out->push_back({declaration.name.at.line, declaration.name.at.column,
                        "reserved value '" + declaration.name.name + "' is declared and never used",
                        -1, declaration.name.length, Severity::kWarning, "unused-reserved"});
    }
  }

  // One key declared as a list and as a number: the host answers it one way.
  void RepeatedReservedKeys() {
    std::map<ReservedKey, const ReservedDeclaration*> first;
    for (const ReservedDeclaration& declaration : m_parsed.reserved) {
      // Later declarations are each held against the first of their key, which emplace never
      // replaces. Repeating a key with the same kind draws no warning.
      const auto [earlier, fresh] = first.emplace(declaration.key, &declaration);
      if (fresh || earlier->second->isList == declaration.isList) continue;
      const NamedAt& other = earlier->second->name;
      Diagnostic warning{declaration.name.at.line,
                         declaration.name.at.column,
                         "'" + declaration.name.name + "' is declared " +
                             (declaration.isList ? "a list" : "a number") +
                             ", and the same reserved value is declared '" + other.name + "', " +
                             (declaration.isList ? "a number" : "a list"),
                         -1,
                         declaration.name.length,
                         Severity::kWarning,
                         "reserved-kind"};
      warning.notes.push_back(
          {other.at.line, other.at.column, other.length, "'" + other.name + "' is declared here"});
      m_out->push_back(warning);
    }
  }

  // The declaration with a domain that a reserved value's node reads, if any
  // (the host is asked by id and index: the tag is not its business).
  const ReservedDeclaration* DomainOf(const Node& node) const {
    if (node.kind != TokenKind::kReserved) return nullptr;
    const auto found = m_domains.find({node.id, node.index});
    return found == m_domains.end() ? nullptr : found->second;
  }

  void DomainNote(Diagnostic& warning, const ReservedDeclaration& declaration) {
    warning.notes.push_back(
        {declaration.domain.line, declaration.domain.column, 2,
         "'" + declaration.name.name + "' is declared " + declaration.domain.Text() + " here"});
  }

  // What a comparison of a reserved value with the constant `constant`
  // answers over its numeric domain: the set of its answers, from the values
  // where a comparison can change (each range's ends, the constant and its
  // neighbours within the range). A value left unanswered is reported by
  // the module whatever the comparison, so it does not count here.
  static std::set<uint32_t> AnswersOver(const ReservedDomain& domain, uint16_t opcode,
                                        bool reservedLeft, uint32_t constant) {
    std::set<uint32_t> answers;
    auto add = [&](uint32_t value) {
      answers.insert(reservedLeft ? ApplyToNumbers(opcode, value, constant)
                                  : ApplyToNumbers(opcode, constant, value));
    };
    for (const auto& [low, high] : domain.ranges) {
      add(low);
      add(high);
      // Counted in 64 bits, so that the neighbours of 0 and of the largest 32-bit value do not
      // wrap. A comparison answers alike for all values below the constant and alike for all above
      // it, so these few values are enough. With the domain 1 to 10, '== 5' gives 0 at 1 and 1 at
      // 5, while '> 20' gives 0 at both ends and no neighbour lies in range.
      for (int64_t near = int64_t{constant} - 1; near <= int64_t{constant} + 1; ++near) {
        if (near >= low && near <= high) add(static_cast<uint32_t>(near));
      }
    }
    return answers;
  }

  void DomainComparison(const Node& node, int rule) {
    if (!IsComparison(node.opcode) || !node.left || !node.right) return;
    // When neither side has a domain, `reserved` is the right side and its declaration null, which
    // ends the check below. When both have one, the other side is no constant, which ends it too.
    const bool reservedLeft = DomainOf(*node.left) != nullptr;
    const Node& reserved = reservedLeft ? *node.left : *node.right;
    const Node& other = reservedLeft ? *node.right : *node.left;
    const ReservedDeclaration* declaration = DomainOf(reserved);
    const Facts& facts = m_facts[&other];
    if (declaration == nullptr || declaration->isList || !facts.constant) return;
    const std::set<uint32_t> answers =
        AnswersOver(declaration->domain, node.opcode, reservedLeft, *facts.constant);
    // One answer means that the comparison decides nothing. An empty set, from a domain without
    // ranges, is not reported.
    if (answers.size() != 1) return;
    Diagnostic& warning =
        Warn(node, rule, "domain-comparison",
             "this comparison is always " + std::to_string(*answers.begin()) + " for the values " +
                 "that hosts answer for '" + declaration->name.name + "'");
    DomainNote(warning, *declaration);
  }

  void DomainGroups(const Node& node, int rule) {
    if (node.opcode != kOpPciMatch || !node.left || !node.right) return;
    const ReservedDeclaration* declaration = DomainOf(*node.left);
    if (declaration == nullptr || !declaration->isList || node.right->kind != TokenKind::kList)
      return;
    const std::vector<uint16_t>& values = node.right->values;
    // Four values make a group. Each group that cannot match gets a warning of its own, placed on
    // the whole list.
    for (size_t group = 0; group + 4 <= values.size(); group += 4) {
      if (declaration->domain.CanMatch(&values[group])) continue;
      Diagnostic& warning =
          Warn(*node.right, rule, "domain-group",
               "the group " + PciListText(&values[group], 4).substr(1, std::string::npos) +
                   " matches no identity that hosts answer for '" + declaration->name.name + "'");
      // Takes out the bracket that closes the group's text. It is the first ']' in the message,
      // since the declaration's name, which could hold one, comes after it.
      warning.message.erase(warning.message.find(']'), 1);
      DomainNote(warning, *declaration);
    }
  }

  // Members of a declared set that every rule treats alike: each use of the
  // value is a comparison with a constant, and every one of them answers the
  // same for both members.
  void DomainMembers() {
    for (const ReservedDeclaration& declaration : m_parsed.reserved) {
      if (!declaration.hasDomain || !declaration.domain.isSet) continue;
      const std::vector<uint32_t> members = declaration.domain.Members();
      // The answers of all members are added for each use in turn, so equal positions in two
      // vectors belong to the same comparison and whole vectors can be compared.
      std::map<uint32_t, std::vector<uint32_t>> seen;  // each member's answers, in use order
      bool comparedOnly = true;
      bool used = false;
      for (size_t i = 0; i < m_compiled.records.size() && i < m_parsed.rules.size(); ++i) {
        if (!m_compiled.records[i].root) continue;
        ForEachWithParent(
            *m_compiled.records[i].root, nullptr, [&](const Node& node, const Node* parent) {
              if (DomainOf(node) != &declaration) return;
              used = true;
              // The operand on the other side of the parent, or null at the root and below a unary
              // operator.
              const Node* other = parent == nullptr             ? nullptr
                                  : parent->left.get() == &node ? parent->right.get()
                                                                : parent->left.get();
              // Any other use might tell members apart, so a single one rules the whole
              // declaration out. Rules that Learn passed over have no facts, so a comparison in
              // them finds no constant here and has the same effect: no warning rather than a
              // wrong one.
              if (parent == nullptr || !IsComparison(parent->opcode) || other == nullptr ||
                  !m_facts[other].constant) {
                comparedOnly = false;
                return;
              }
              const bool left = parent->left.get() == &node;
              for (uint32_t member : members) {
                seen[member].push_back(
                    left ? ApplyToNumbers(parent->opcode, member, *m_facts[other].constant)
                         : ApplyToNumbers(parent->opcode, *m_facts[other].constant, member));
              }
            });
      }
      // Without any use all the vectors would be empty and so equal, and every member would seem
      // alike.
      if (!used || !comparedOnly) continue;
      // Groups the members by their answers. For the set 1, 2, 3 with '== 1' as the only use, 1
      // answers 1 while 2 and 3 answer 0, so the warning lists 2, 3.
      std::map<std::vector<uint32_t>, std::vector<uint32_t>> alike;
      for (uint32_t member : members) alike[seen[member]].push_back(member);
      for (uint32_t member : members) {
        const std::vector<uint32_t>& same = alike[seen[member]];
        // Only the first member of a group reports it, so that each group is named once.
        if (same.size() < 2 || same.front() != member) continue;
        std::string list;
        for (uint32_t value : same) list += (list.empty() ? "" : ", ") + std::to_string(value);
        Diagnostic warning{declaration.domain.line,
                           declaration.domain.column,
                           "no rule tells '" + declaration.name.name + "' " + list +
                               " apart: every comparison of it answers the same for them",
                           -1,
                           2,
                           Severity::kWarning,
                           "domain-member"};
        m_out->push_back(warning);
      }
    }
  }

  // Every node of a tree with its parent, without recursion.
  template <typename Visit>
  static void ForEachWithParent(const Node& root, const Node* parent, Visit visit) {
    // A node comes before its children and the left child before the right one. The parent is null
    // for the root when the caller passes null.
    std::vector<std::pair<const Node*, const Node*>> stack = {{&root, parent}};
    while (!stack.empty()) {
      const auto [node, above] = stack.back();
      stack.pop_back();
      visit(*node, above);
      if (node->right) stack.push_back({node->right.get(), node});
      if (node->left) stack.push_back({node->left.get(), node});
    }
  }

  SourceRange Range(const Node& node) const { return RangeOf(m_parsed, node); }

  // The columns that a range covers on its first line.
  static int Columns(const SourceRange& range) {
    // An expression that goes on to another line gets a length past any ordinary line, to cover
    // the rest of its first one. The result is at least 1, so that there is always something to
    // mark.
    const int length =
        range.end.line == range.begin.line ? range.end.column - range.begin.column : 1 << 20;
    return std::max(length, 1);
  }

  // The source text of an expression on one line, without the parentheses
  // that close it unless `keepParentheses`; "" when it takes more than a
  // line.
  std::string Text(const Node& node, bool keepParentheses = false) const {
    const SourceRange range = Range(node);
    if (range.begin.line != range.end.line) return "";
    size_t start = 0;
    // Finds the line by counting line ends from the start of the text, as ranges hold a line and a
    // column but no offset. Lines and columns count from 1.
    for (int line = 1; line < range.begin.line; ++line) {
      start = m_text.find('\n', start);
      if (start == std::string::npos) return "";
      ++start;
    }
    std::string text = m_text.substr(start + static_cast<size_t>(range.begin.column - 1),
                                     static_cast<size_t>(Columns(range)));
    // The range includes the closing parentheses, so stripping one character at each end leaves
    // the expression itself.
    if (range.parenthesized && !keepParentheses && text.size() >= 2)
      text = text.substr(1, text.size() - 2);
    return text;
  }

  // Gives back the warning just added, so that the caller can attach fixes and notes. The
  // reference is good only until the next warning is added, as the vector may then move its
  // elements.
  Diagnostic& Warn(const Node& node, int rule, const char* name, const std::string& message) {
    const SourceRange range = Range(node);
    m_out->push_back({range.begin.line, range.begin.column, message, rule, Columns(range),
                      Severity::kWarning, name});
    return m_out->back();
  }

  const std::string& m_text;
  const ParsedSource& m_parsed;
  const CompiledRules& m_compiled;
  // Must stay declared before m_conditions, which is constructed from it: members are initialized
  // in the order of their declaration.
  const RuleSet m_rules;
  ConditionFinder m_conditions;
  std::vector<Diagnostic>* m_out;
  // Filled by Learn only. Lookups with [] add an empty entry for an unknown node, which reads as
  // nothing known.
  std::unordered_map<const Node*, Facts> m_facts;
  std::set<const Node*> m_named;      // reserved values written by their names
  std::set<const Node*> m_explained;  // comparisons that a warning about parentheses names
  // The first declaration with a domain of each (id, index): the host is
  // asked by them, not by the tag.
  std::map<std::pair<uint16_t, uint8_t>, const ReservedDeclaration*> m_domains;
};

}  // namespace

// Warnings are added after whatever `warnings` already holds. `parsed` and `compiled` must come
// from the same source `text`, since rules are matched by position, nodes by address, and the
// fixes and notes quote the text by line and column.
void LintSource(const std::string& text, const ParsedSource& parsed, const CompiledRules& compiled,
                std::vector<Diagnostic>* warnings) {
  Linter(text, parsed, compiled, warnings).Run();
}

const std::vector<WarningInfo>& CompilerWarnings() {
  // Built at the first call and kept, with the language's own warnings first and the kinds that
  // FindingKinds lists after them.
  static const std::vector<WarningInfo> warnings = [] {
    std::vector<WarningInfo> all(std::begin(kLanguageWarnings), std::end(kLanguageWarnings));
    for (const WarningInfo& kind : FindingKinds()) all.push_back(kind);
    return all;
  }();
  return warnings;
}

}  // namespace rulekit
