/*
 * Turns the parsed statements of a source into rule records: settles rule ids, binds names to what
 * they define, and checks references, operand types and cost. The steps share state and lean on
 * their order: ids come before names, since a name is stored with its rule's id; names come before
 * uses; and one reference order serves both the type and the budget check. Rules are found by id
 * through a map holding the last statement of each id. Errors are gathered rather than thrown, so
 * later checks still run and records are still emitted.
 */
#include "language/Analysis.h"

#include <algorithm>
#include <map>
#include <set>

#include "Operators.h"
#include "diagnostics/Warnings.h"
#include "model/OperatorNames.h"
#include "model/TextHelpers.h"
#include "semantics/RuleAnalysis.h"

namespace rulekit {

namespace {

// New ids count up from here, skipping those that a rule fixes or the lock holds.
constexpr uint16_t kFirstAssignedId = 1000;

// kAny stands for a kind that could not be determined; no kind error is raised for it.
enum class Type { kAny, kNumber, kList };

// Gives ids, resolves names, and checks what check would otherwise find.
class Analysis {
 public:
  // The source, the lock and the error list are borrowed and must outlive this object. Errors
  // already in the list count too: Run then skips the budget check and returns false.
  Analysis(ParsedSource& parsed, const IdLock& lock, std::vector<Diagnostic>* errors)
      : m_parsed(parsed), m_lock(lock), m_errors(errors) {}

  // `parsedWhole` says whether every statement parsed: when some did not,
  // the checks that would blame a whole source for what a broken statement
  // may have held (no rule at all, a rule that nothing reaches, a reference
  // to an id that a broken statement gives) keep quiet.
  bool Run(CompiledRules* out, bool parsedWhole) {
    m_parsedWhole = parsedWhole;
    if (m_parsed.rules.empty() && parsedWhole) Error({1, 1}, "the source defines no rule", -1);
    DeclareReserved();
    AssignIds(out);
    DeclareNames();
    // A name from a broken statement counts as defined, so its uses are not called unknown.
    // emplace leaves the position of a whole definition of the same name untouched.
    for (const std::string& name : m_parsed.brokenNames) m_defined.emplace(name, Position{});
    ResolveUses();
    // The checks below go on after errors of names and ids, so that each
    // independent error is reported; a name left unresolved is skipped.
    for (size_t i = 0; i < m_parsed.rules.size(); ++i) {
      const RuleStatement& rule = m_parsed.rules[i];
      // A later statement overwrites an earlier one of the same id, so the last one is the rule in
      // effect.
      m_effective[rule.id] = static_cast<int>(i);
    }
    // From here on reference lists are cached, so the ids in reference nodes must be final, which
    // ResolveUses has seen to.
    const std::vector<uint16_t> order = ReferenceOrder();
    CheckReached();
    CheckTypes(order);
    m_parsed.unresolved = m_unresolved;
    // The records are emitted whatever was found, so that the lints and
    // the editor work from every statement that parsed.
    Emit(out);
    // The budget check needs the emitted records and so comes after Emit, which has moved the
    // trees out of the statements. It can still ask for references because ReferenceOrder has
    // cached the list of each rule in effect.
    if (m_errors->empty()) CheckBudget(order, EffectiveRules(out->records));
    return m_errors->empty();
  }

 private:
  void DeclareReserved() {
    for (const ReservedDeclaration& declaration : m_parsed.reserved) {
      Define(declaration.name, -1);
      // On a repeated name Define reports the error and emplace keeps the first declaration. The
      // pointer leads into the parsed source, whose list of declarations must not change
      // meanwhile.
      m_reserved.emplace(declaration.name.name, &declaration);
    }
  }

  // Works in passes: collects the ids that rules fix, checks replaced records, gives the other
  // rules their locked or a new id, and last notes the locked names that have gone. The ids fixed
  // in the source must be known first, since they win over the lock.
  void AssignIds(CompiledRules* out) {
    std::map<uint16_t, int> fixed;  // id -> the last statement that fixes it
    for (size_t i = 0; i < m_parsed.rules.size(); ++i) {
      const RuleStatement& rule = m_parsed.rules[i];
      if (!rule.hasId) continue;
      const auto earlier = fixed.find(rule.id);
      // Two statements may share an id if the earlier one is marked replaced; otherwise the later
      // one is an error with a note at the earlier.
      if (earlier != fixed.end() && !m_parsed.rules[earlier->second].replaced) {
        const Position first = m_parsed.rules[earlier->second].at;
        Diagnostic& error = Error(rule.at, "rule id " + std::to_string(rule.id) + " is used twice",
                                  static_cast<int>(i));
        error.length = 4;
        error.notes.push_back({first.line, first.column, 4,
                               "rule id " + std::to_string(rule.id) + " is first given here"});
      }
      fixed[rule.id] = static_cast<int>(i);
    }
    for (size_t i = 0; i < m_parsed.rules.size(); ++i) {
      const RuleStatement& rule = m_parsed.rules[i];
      // If this statement is itself the last to fix its id, nothing after it can replace it.
      if (rule.replaced && (fixed[rule.id] == static_cast<int>(i))) {
        Error(rule.at, "no later rule of id " + std::to_string(rule.id) + " replaces this record",
              static_cast<int>(i));
      }
    }
    out->ids = m_lock;
    std::set<uint16_t> taken;
    for (const auto& [id, statement] : fixed) taken.insert(id);
    // Locked ids are taken even when their names have left the source, so that a new rule cannot
    // inherit the id of an old one.
    for (const auto& [name, id] : m_lock) taken.insert(id);
    uint16_t next = kFirstAssignedId;
    std::set<uint16_t> given;  // ids from the lock, each to one rule
    std::set<std::string> named;
    std::vector<size_t> fresh;  // rules that took a new id
    for (size_t i = 0; i < m_parsed.rules.size(); ++i) {
      RuleStatement& rule = m_parsed.rules[i];
      for (const NamedAt& name : rule.names) named.insert(name.name);
      if (rule.hasId) continue;
      // A rule without an id must have a name at this point. Its first name alone is the key in
      // the lock.
      const std::string& name = rule.names[0].name;
      const auto locked = m_lock.find(name);
      // A locked id is used if no rule fixes it and no other rule has received it from the lock.
      // The insert stands last, so an id is marked as given just when it is really handed out.
      if (locked != m_lock.end() && fixed.count(locked->second) == 0 &&
          given.insert(locked->second).second) {
        rule.id = locked->second;
        continue;
      }
      while (taken.count(next) != 0 && next != 0xFFFF) ++next;
      // The search stops at 0xFFFF instead of wrapping round to 0, so a taken `next` here means
      // that the range is used up. With 1000 and 1001 taken, the rule gets 1002.
      if (taken.count(next) != 0) {
        Error(rule.at, "no rule id is left to give this rule", static_cast<int>(i));
        continue;
      }
      rule.id = next;
      taken.insert(next);
      // The new id goes into the output's copy of the lock, and idsAdded tells the caller that
      // this copy differs from the lock passed in.
      out->ids[name] = next;
      out->idsAdded = true;
      const Position at = rule.names[0].at;
      // The lock knew this name, but another rule now fixes its id. If the lock gives A id 1000
      // and rule B fixes 1000, A moves to a free id with a warning, as whatever used the old id
      // now meets B.
      if (locked != m_lock.end() && fixed.count(locked->second) != 0) {
        const RuleStatement& claimer = m_parsed.rules[fixed[locked->second]];
        const std::string claimerName =
            claimer.names.empty() ? std::to_string(claimer.id) : "'" + claimer.names[0].name + "'";
        Diagnostic warning{at.line,
                           at.column,
                           "'" + name + "' moves from id " + std::to_string(locked->second) +
                               " to id " + std::to_string(next) + ": rule " + claimerName +
                               " now fixes id " + std::to_string(locked->second),
                           static_cast<int>(i),
                           rule.names[0].length,
                           Severity::kWarning,
                           "id-moved"};
        warning.notes.push_back(
            {claimer.at.line, claimer.at.column, 4,
             "rule " + claimerName + " fixes id " + std::to_string(locked->second) + " here"});
        out->diagnostics.push_back(warning);
      } else {
        // Moved rules are left out of `fresh`, since the lock knows their names and they cannot be
        // the new half of a rename.
        fresh.push_back(i);
        out->diagnostics.push_back({at.line, at.column,
                                    "'" + name + "' takes id " + std::to_string(next),
                                    static_cast<int>(i), rule.names[0].length, Severity::kNote});
      }
    }
    for (const NameStatement& statement : m_parsed.names) named.insert(statement.name.name);
    // Names of the lock that the source no longer has keep their ids there,
    // reserved: a rename is one of them and a new name.
    for (const auto& [name, id] : m_lock) {
      if (named.count(name) != 0) continue;
      std::string note = "'" + name + "' of the id lock is no longer in the source: its id " +
                         std::to_string(id) + " stays reserved there";
      // A rename is suggested when there is exactly one new rule; with several, nothing shows
      // which of them took over the old name.
      if (fresh.size() == 1) {
        const RuleStatement& rule = m_parsed.rules[fresh[0]];
        note += "; if '" + rule.names[0].name + "' is '" + name + "' renamed, give it id " +
                std::to_string(id) + " in the lock file";
      }
      // A name that is gone has no place in the source, so the note goes to the first new rule, or
      // to the start of the source if there is none.
      const NamedAt* place = fresh.empty() ? nullptr : &m_parsed.rules[fresh[0]].names[0];
      out->diagnostics.push_back({place == nullptr ? 1 : place->at.line,
                                  place == nullptr ? 1 : place->at.column, note, -1,
                                  place == nullptr ? 1 : place->length, Severity::kNote});
    }
  }

  // Copies the ids that AssignIds settled, so it must run after it. Where a name is defined twice,
  // the first definition keeps it.
  void DeclareNames() {
    for (size_t i = 0; i < m_parsed.rules.size(); ++i) {
      for (const NamedAt& name : m_parsed.rules[i].names) {
        if (Define(name, static_cast<int>(i))) m_ruleIds[name.name] = m_parsed.rules[i].id;
      }
    }
    for (const NameStatement& statement : m_parsed.names) {
      if (Define(statement.name, -1)) m_ruleIds[statement.name.name] = statement.id;
    }
  }

  // Reserved values, rules and name statements share one set of names, so a rule cannot reuse the
  // name of a reserved value. Returns false, with the error reported, when the name is taken.
  bool Define(const NamedAt& name, int rule) {
    const auto earlier = m_defined.find(name.name);
    if (earlier != m_defined.end()) {
      Diagnostic& error = Error(name.at, "'" + name.name + "' is defined twice", rule);
      error.length = name.length;
      if (earlier->second.line > 0) {
        error.notes.push_back({earlier->second.line, earlier->second.column, name.length,
                               "'" + name.name + "' is first defined here"});
      }
      return false;
    }
    m_defined[name.name] = name.at;
    return true;
  }

  void ResolveUses() {
    for (const NameUse& use : m_parsed.uses) {
      const auto reserved = m_reserved.find(use.name.name);
      // A use without a node has nothing to bind; it is checked just for being a known name.
      if (use.node == nullptr) {
        if (reserved == m_reserved.end() && m_ruleIds.count(use.name.name) == 0 &&
            m_defined.count(use.name.name) == 0) {
          UnknownName(use);
        }
        continue;
      }
      if (reserved != m_reserved.end()) {
        const ReservedDeclaration& declaration = *reserved->second;
        // The node is rewritten in place into a reserved value with the declaration's id, index
        // and tag, and its kind and declaration are remembered by node address for the type check.
        use.node->kind = TokenKind::kReserved;
        std::tie(use.node->id, use.node->index, use.node->tag) = declaration.key;
        m_types[use.node] = declaration.isList ? Type::kList : Type::kNumber;
        m_declarations[use.node] = &declaration;
        continue;
      }
      const auto rule = m_ruleIds.find(use.name.name);
      if (rule == m_ruleIds.end()) {
        // A name that is defined, yet neither reserved nor a rule's, comes from a broken statement
        // and is passed over in silence. Either way the node is marked unresolved, so that later
        // checks do not trust its id.
        if (m_defined.count(use.name.name) == 0) UnknownName(use);
        m_unresolved.insert(use.node);
        continue;
      }
      use.node->id = rule->second;
    }
  }

  // An unknown name, with the nearest defined names, and a fix when one is
  // nearest.
  void UnknownName(const NameUse& use) {
    if (use.name.name == "true" || use.name.name == "false") {
      const char* number = use.name.name == "true" ? "1" : "0";
      Diagnostic& error = Error(use.name.at,
                                "unknown name '" + use.name.name +
                                    "': this language has no 'true' and 'false'; a condition "
                                    "is 1 or 0",
                                use.rule);
      error.length = use.name.length;
      error.fixes.push_back({use.name.at.line, use.name.at.column, use.name.length, number});
      return;
    }
    // Every name is defined by now: the candidates are listed once.
    if (m_definedNames.empty()) {
      // Built at the first unknown name and reused for the rest, which holds because no name is
      // defined after this stage.
      for (const auto& [name, at] : m_defined) m_definedNames.push_back(name);
    }
    const std::vector<std::string> near = NearestNames(use.name.name, m_definedNames);
    std::string message = "unknown name '" + use.name.name + "'";
    if (!near.empty()) message += "; did you mean " + AlternativesText(near) + "?";
    Diagnostic& error = Error(use.name.at, message, use.rule);
    error.length = use.name.length;
    for (const std::string& name : near) {
      const Position at = m_defined[name];
      // A name from a broken statement may have no position to point to, and then gets no note.
      if (at.line > 0)
        error.notes.push_back(
            {at.line, at.column, static_cast<int>(name.size()), "'" + name + "' is defined here"});
    }
    // A fix replaces text without asking, so it is offered for a single candidate; several are
    // just listed in the message.
    if (near.size() == 1) {
      error.fixes.push_back(
          {use.name.at.line, use.name.at.column, use.name.length, NameText(near[0])});
    }
  }

  // The rules that rule `id` refers to, each time it does.
  const std::vector<uint16_t>& References(uint16_t id) {
    // Each list is computed once and handed out by reference. A map's entries stay where they are
    // as others are added, so the references that ReferenceOrder holds remain valid.
    const auto known = m_references.find(id);
    if (known != m_references.end()) return known->second;
    std::vector<uint16_t>& targets = m_references[id];
    const auto rule = m_effective.find(id);
    // An id without a rule in effect gets an empty list, cached like the others.
    if (rule == m_effective.end()) return targets;
    ForEachNode(*m_parsed.rules[rule->second].root, [&](const Node& node) {
      if (node.kind == TokenKind::kRef && m_unresolved.count(&node) == 0)
        targets.push_back(node.id);
    });
    return targets;
  }

  // The rules, each after those it refers to; reports each cycle of
  // references among rules written as expressions.
  std::vector<uint16_t> ReferenceOrder() {
    // A depth-first walk with its own stack, so a long chain of references does not deepen the
    // call stack. If rule 1 refers to 2 and 2 to 3, the result is 3, 2, 1. Each rule in effect
    // appears once, even within a cycle.
    std::vector<uint16_t> order;
    std::set<uint16_t> done;
    for (const auto& [start, statement] : m_effective) {
      if (done.count(start) != 0) continue;
      struct Visit {
        uint16_t id;
        const std::vector<uint16_t>& targets;
        size_t next = 0;
      };
      std::vector<Visit> path = {{start, References(start)}};
      std::set<uint16_t> onPath = {start};
      while (!path.empty()) {
        // This reference points into `path`, and the push_back below may move the elements; `next`
        // is therefore advanced before it, and `visit` is not used after it.
        Visit& visit = path.back();
        if (visit.next == visit.targets.size()) {
          order.push_back(visit.id);
          done.insert(visit.id);
          onPath.erase(visit.id);
          path.pop_back();
          continue;
        }
        const uint16_t target = visit.targets[visit.next++];
        // A target still on the path closes a cycle. It is reported and not followed, which is
        // what ends the walk.
        if (onPath.count(target) != 0) {
          ReportCycle(path, target);
        } else if (done.count(target) == 0 && m_effective.count(target) != 0) {
          // Targets that no rule defines are skipped here; CheckReached deals with them.
          onPath.insert(target);
          path.push_back({target, References(target)});
        }
      }
    }
    return order;
  }

  // Expects `target` to be on the path and takes the cycle from there on: with path 1, 2, 3 and
  // target 2, the chain reads "2 -> 3 -> 2". The error goes to the target's statement, with a note
  // at each reference along the way.
  template <typename Path>
  void ReportCycle(const Path& path, uint16_t target) {
    size_t first = 0;
    while (path[first].id != target) ++first;
    std::string chain;
    for (size_t i = first; i < path.size(); ++i) {
      // One rule in the tree form anywhere in the cycle keeps the whole cycle from being reported
      // here.
      if (Statement(path[i].id).tree) return;  // the tree form says what it likes; check reports it
      chain += NameOf(path[i].id) + " -> ";
    }
    const int statement = m_effective[target];
    const RuleStatement& rule = m_parsed.rules[statement];
    Diagnostic& error = Error(rule.names.empty() ? rule.at : rule.names[0].at,
                              "a reference cycle: " + chain + NameOf(target), statement);
    error.length = rule.names.empty() ? 4 : rule.names[0].length;
    for (size_t i = first; i < path.size(); ++i) {
      // The last rule of the path refers back to the target, which closes the ring.
      const uint16_t next = i + 1 < path.size() ? path[i + 1].id : target;
      const Node* reference = ReferenceTo(*Statement(path[i].id).root, next);
      if (reference == nullptr) continue;
      const SourceRange range = RangeOf(m_parsed, *reference);
      error.notes.push_back({range.begin.line, range.begin.column,
                             std::max(range.end.column - range.begin.column, 1),
                             NameOf(path[i].id) + " refers to " + NameOf(next) + " here"});
    }
  }

  // The first reference to rule `id` in a tree, if any.
  const Node* ReferenceTo(const Node& root, uint16_t id) const {
    const Node* found = nullptr;
    ForEachNode(root, [&](const Node& node) {
      // The walk goes on after a match, so the test for null is what keeps the first one.
      if (found == nullptr && node.kind == TokenKind::kRef && node.id == id &&
          m_unresolved.count(&node) == 0)
        found = &node;
    });
    return found;
  }

  // Every reference names a rule, and every rule is reached from a name:
  // otherwise the module fails the reference, or never evaluates the rule.
  void CheckReached() {
    // Ids that broken statements give are known to exist, so a reference to one of them is not an
    // error.
    const std::set<uint16_t> brokenIds(m_parsed.brokenIds.begin(), m_parsed.brokenIds.end());
    for (size_t i = 0; i < m_parsed.rules.size(); ++i) {
      const RuleStatement& rule = m_parsed.rules[i];
      if (rule.tree) continue;
      ForEachNode(*rule.root, [&](const Node& node) {
        if (node.kind == TokenKind::kRef && m_effective.count(node.id) == 0 &&
            m_unresolved.count(&node) == 0 && brokenIds.count(node.id) == 0) {
          Error({node.line, node.column}, "no rule has id " + std::to_string(node.id),
                static_cast<int>(i));
        }
      });
    }
    if (!m_parsedWhole) return;  // a broken statement may be what reaches a rule
    std::vector<uint16_t> pending;
    // The walk starts from the ids that names give, from rules and name statements alike.
    for (const auto& [name, id] : m_ruleIds) pending.push_back(id);
    std::set<uint16_t> reached;
    while (!pending.empty()) {
      const uint16_t id = pending.back();
      pending.pop_back();
      // insert fails for a rule seen before, which ends the walk on cycles and spares repeated
      // work.
      if (m_effective.count(id) == 0 || !reached.insert(id).second) continue;
      for (uint16_t target : References(id)) pending.push_back(target);
    }
    // A statement with an error already (a name defined twice, a replaced
    // record that nothing replaces) may well be unreached for that reason.
    std::set<int> inError;
    for (const Diagnostic& error : *m_errors) inError.insert(error.rule);
    for (const auto& [id, statement] : m_effective) {
      const RuleStatement& rule = m_parsed.rules[statement];
      if (reached.count(id) == 0 && !rule.tree && inError.count(statement) == 0) {
        Error(rule.at,
              "nothing reaches rule " + std::to_string(id) +
                  ": it has no name, and no rule that a name reaches refers to it",
              statement);
      }
    }
  }

  // `order` puts a rule after those it refers to, so their kinds are known when it is examined.
  // Within a cycle one of them is not known yet and counts as kAny.
  void CheckTypes(const std::vector<uint16_t>& order) {
    for (uint16_t id : order) {
      const int index = m_effective[id];
      const RuleStatement& rule = m_parsed.rules[index];
      m_ruleTypes[id] = TypeOf(*rule.root, !rule.tree, index);
    }
    // Replaced records are checked too: the module reads them.
    for (size_t i = 0; i < m_parsed.rules.size(); ++i) {
      const RuleStatement& rule = m_parsed.rules[i];
      const int index = static_cast<int>(i);
      // The rule in effect was examined in the loop above; taking its stored kind avoids reporting
      // its errors twice. A replaced record is examined here for the first time.
      const Type type = m_effective[rule.id] == index ? m_ruleTypes[rule.id]
                                                      : TypeOf(*rule.root, !rule.tree, index);
      if (!rule.tree && rule.valueFlag != 0 && type == Type::kList) {
        Error(rule.at, "a stored value replaces the rule's number, and this rule answers a list",
              index);
      }
    }
  }

  // Works from the leaves up and returns the kind that the node yields. With `report` false, as
  // for rules in the tree form, it still finds the kind but raises no error.
  Type TypeOf(const Node& node, bool report, int rule) {
    switch (node.kind) {
      case TokenKind::kNumber:
        return Type::kNumber;
      case TokenKind::kList:
        return Type::kList;
      case TokenKind::kReserved: {
        const auto type = m_types.find(&node);
        return type == m_types.end() ? Type::kAny : type->second;
      }
      case TokenKind::kRef: {
        if (m_unresolved.count(&node) != 0) return Type::kAny;
        const auto type = m_ruleTypes.find(node.id);
        return type == m_ruleTypes.end() ? Type::kAny : type->second;
      }
      case TokenKind::kOperator:
        break;
    }
    // The match operator takes lists and the others take numbers, while each of them yields a
    // number. A number given to a match is thus an error, but a match inside a sum is not.
    const Type wanted = node.opcode == kOpPciMatch ? Type::kList : Type::kNumber;
    for (const Node* child : {node.left.get(), node.right.get()}) {
      // An operator with one operand leaves the other child null.
      if (child == nullptr) continue;
      const Type type = TypeOf(*child, report, rule);
      if (report && type != Type::kAny && type != wanted) KindError(node, *child, type, rule);
    }
    return Type::kNumber;
  }

  // An operand of the wrong kind: its whole range, and a note where its
  // kind comes from when that is elsewhere (a declaration, a rule).
  void KindError(const Node& node, const Node& operand, Type type, int rule) {
    const char* kind = type == Type::kList ? "a list" : "a number";
    const SourceRange range = RangeOf(m_parsed, operand);
    Diagnostic& error = Error(range.begin,
                              std::string(kind) + " where '" + OperatorSymbol(node.opcode) +
                                  "' needs " + (type == Type::kList ? "a number" : "a list"),
                              rule);
    // A length covers a single line: columns 5 to 9 give 4, and an operand that runs over several
    // lines is marked at its first character.
    error.length = range.end.line == range.begin.line ? range.end.column - range.begin.column : 1;
    error.length = std::max(error.length, 1);
    const auto declared = m_declarations.find(&operand);
    if (declared != m_declarations.end()) {
      const NamedAt& name = declared->second->name;
      error.notes.push_back({name.at.line, name.at.column, name.length,
                             "'" + name.name + "' is declared " + kind + " here"});
    } else if (operand.kind == TokenKind::kRef && m_effective.count(operand.id) != 0) {
      const RuleStatement& target = Statement(operand.id);
      const Position at = target.names.empty() ? target.at : target.names[0].at;
      const int length = target.names.empty() ? 4 : target.names[0].length;
      error.notes.push_back(
          {at.line, at.column, length, "rule " + NameOf(operand.id) + " answers " + kind});
    }
  }

  // Reports each rule written as an expression, reaching only rules written
  // so, that may run past the module's work budget.
  void CheckBudget(const std::vector<uint16_t>& order, const RuleSet& rules) {
    const std::map<uint16_t, uint64_t> steps = WorstCaseSteps(rules);
    // The rules that reach a tree, up to a fixed point: within a cycle of
    // references no order puts every target first.
    std::set<uint16_t> reachesTree;
    // Repeats until a pass adds nothing. Let 1 refer to 2, 2 to 3 and 3 back to 1, with 1 a tree:
    // the order is 3, 2, 1, so the first pass marks just 1, the second marks 3 and then 2, and the
    // third ends the loop.
    for (bool grew = true; grew;) {
      grew = false;
      for (uint16_t id : order) {
        bool tree = Statement(id).tree;
        for (uint16_t target : References(id)) tree = tree || reachesTree.count(target) != 0;
        if (tree && reachesTree.insert(id).second) grew = true;
      }
    }
    for (uint16_t id : order) {
      // A rule that reaches a tree is left out, however many steps it may take.
      if (reachesTree.count(id) != 0) continue;
      const uint64_t worst = steps.at(id);
      if (worst > kWorkBudget) {
        Error(Statement(id).at,
              "rule " + NameOf(id) + " may take " +
                  (worst == kUnbounded ? std::string("more") : std::to_string(worst)) +
                  " steps, beyond the module's work budget of " + std::to_string(kWorkBudget),
              m_effective[id]);
      }
    }
  }

  // Records keep the order of the statements, replaced ones included. Moving the roots empties the
  // statements, but the nodes keep their addresses, so the maps and sets keyed by node still hold.
  void Emit(CompiledRules* out) {
    const auto define = [out](const NamedAt& name) {
      // emplace keeps the first definition of a repeated name, the one that the duplicate error
      // points back to.
      out->definitions.emplace(name.name, DefinedAt{name.at.line, name.at.column, name.length});
    };
    for (size_t i = 0; i < m_parsed.rules.size(); ++i) {
      RuleStatement& statement = m_parsed.rules[i];
      Rule record;
      record.id = statement.id;
      record.valueFlag = statement.valueFlag;
      record.value = statement.value;
      record.root = std::move(statement.root);
      record.line = statement.at.line;
      out->records.push_back(std::move(record));
      for (const NamedAt& name : statement.names) {
        out->names.push_back({name.name, statement.id, name.at.line});
        define(name);
      }
    }
    for (const NameStatement& statement : m_parsed.names) {
      out->names.push_back({statement.name.name, statement.id, statement.name.at.line});
      define(statement.name);
    }
    for (const ReservedDeclaration& declaration : m_parsed.reserved) {
      // If two declarations share a key, the first name stands for it, and likewise the first
      // domain.
      out->reservedNames.emplace(declaration.key, declaration.name.name);
      define(declaration.name);
      if (declaration.isList) out->reservedLists.insert(declaration.key);
      if (declaration.hasDomain) out->domains.emplace(declaration.key, declaration.domain);
    }
  }

  // at() throws for an id without a rule in effect, so callers pass ids from the reference order
  // or check first.
  const RuleStatement& Statement(uint16_t id) const { return m_parsed.rules[m_effective.at(id)]; }

  std::string NameOf(uint16_t id) const {
    const RuleStatement& rule = Statement(id);
    return rule.names.empty() ? std::to_string(id) : rule.names[0].name;
  }

  Diagnostic& Error(Position at, const std::string& message, int rule) {
    // The returned reference lets callers add a length, notes and fixes. It holds until the next
    // error is added, since the list may then move, so a diagnostic is completed before another is
    // raised.
    m_errors->push_back({at.line, at.column, message, rule});
    return m_errors->back();
  }

  ParsedSource& m_parsed;
  const IdLock& m_lock;
  std::vector<Diagnostic>* m_errors;
  std::map<std::string, const ReservedDeclaration*> m_reserved;
  std::map<std::string, uint16_t> m_ruleIds;  // rule names and name statements
  std::map<std::string, Position> m_defined;
  std::vector<std::string> m_definedNames;  // m_defined's names, for suggestions
  std::map<uint16_t, int> m_effective;      // id -> the statement that the module keeps
  std::map<const Node*, Type> m_types;      // declared reserved values
  std::map<const Node*, const ReservedDeclaration*> m_declarations;  // and their declarations
  std::map<uint16_t, Type> m_ruleTypes;
  std::map<uint16_t, std::vector<uint16_t>> m_references;
  std::set<const Node*> m_unresolved;  // names that no whole statement defines
  bool m_parsedWhole = true;
};

}  // namespace

bool AnalyzeSource(ParsedSource& parsed, const IdLock& lock, bool parsedWhole, CompiledRules* out,
                   std::vector<Diagnostic>* errors) {
  // Afterwards the trees belong to `out->records`, and the entries of `parsed.unresolved` point to
  // nodes there, so they are valid no longer than those records.
  return Analysis(parsed, lock, errors).Run(out, parsedWhole);
}

}  // namespace rulekit
