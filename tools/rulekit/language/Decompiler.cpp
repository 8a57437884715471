// Source for any installation: each record as an expression where the
// language expresses it, otherwise as its tree in the text form, tried by
// compiling the result until it compiles to the same records.
#include <map>
#include <set>
#include <vector>

#include "Operators.h"
#include "language/ExpressionText.h"
#include "language/RuleLanguage.h"
#include "model/OperatorNames.h"
#include "model/RuleText.h"
#include "model/TextHelpers.h"

namespace rulekit {

namespace {

bool IsUnary(uint16_t opcode) {
  return OperatorOf(opcode).unary;
}

// The deepest tree written as an expression: as deep as the compiler's
// parser nests, which keeps the writer's recursion as shallow as its own.
constexpr unsigned kMaxExpressionDepth = 256;

// Whether one node is written as the language writes it: its operators,
// their usual modes, plain flags, whole PCI groups, leaves without children.
bool NodeExpressible(const Node& node) {
  const bool hasLeft = node.left != nullptr;
  const bool hasRight = node.right != nullptr;
  if (node.kind != TokenKind::kOperator) {
    return !hasLeft && !hasRight && (node.kind != TokenKind::kList || node.values.size() % 4 == 0);
  }
  if (node.mode != UsualMode(node.opcode)) return false;
  if (IsUnary(node.opcode)) return hasLeft && !hasRight && node.leftFlag == 1;
  return BinaryOperatorOf(node.opcode) != nullptr && hasLeft && hasRight && node.leftFlag == 1 &&
         node.rightFlag == 1;
}

// Whether the tree is written as an expression that compiles to the same
// bytes. A loop, not recursion: trees come as deep as the tools follow.
bool Expressible(const Node& root) {
  std::vector<std::pair<const Node*, unsigned>> pending = {{&root, 1}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth > kMaxExpressionDepth || !NodeExpressible(*node)) return false;
    if (node->left) pending.push_back({node->left.get(), depth + 1});
    if (node->right) pending.push_back({node->right.get(), depth + 1});
  }
  return true;
}

class Writer {
 public:
  Writer(const std::vector<Rule>& records,
         const std::map<uint16_t, std::vector<std::string>>& names)
      : m_records(records), m_names(names) {
    for (size_t i = 0; i < records.size(); ++i) m_last[records[i].id] = i;
  }

  std::string Write(const std::vector<bool>& asTree,
                    const std::vector<std::pair<std::string, uint16_t>>& orphans) {
    std::string out;
    for (size_t i = 0; i < m_records.size(); ++i) out += Statement(i, asTree[i]);
    for (const auto& [name, id] : orphans) {
      out += "name " + NameText(name) + " = " + std::to_string(id) + "  # no rule has this id\n";
    }
    return out;
  }

 private:
  std::string Statement(size_t index, bool asTree) {
    const Rule& rule = m_records[index];
    const bool replaced = m_last.at(rule.id) != index;  // a later record of its id replaces it
    std::string out = replaced ? "replaced rule " : "rule ";
    out += std::to_string(rule.id);
    const auto names = m_names.find(rule.id);
    if (!replaced && names != m_names.end()) {
      for (size_t i = 0; i < names->second.size(); ++i) {
        out += (i == 0 ? " " : ", ") + NameText(names->second[i]);
      }
    }
    if (rule.valueFlag != 0) out += " value " + std::to_string(rule.value);
    if (rule.valueFlag > 1) out += " vflag " + std::to_string(rule.valueFlag);
    if (asTree) return out + " tree\n" + WriteTree(*rule.root) + "\n";
    return out + " =\n    " + Expression(*rule.root) + "\n\n";
  }

  std::string Expression(const Node& node) const {
    ExpressionNames names;
    names.rule = [this](uint16_t id) { return Reference(id); };
    names.reserved = [](const Node& reserved) {
      std::string out = "reserved(" + std::to_string(reserved.id);
      if (reserved.index != 0 || reserved.tag != 0) out += ", " + std::to_string(reserved.index);
      if (reserved.tag != 0) out += ", " + std::to_string(reserved.tag);
      return out + ")";
    };
    return ExpressionText(node, names);
  }

  std::string Reference(uint16_t id) const {
    const auto names = m_names.find(id);
    if (names != m_names.end() && !names->second.empty()) return NameText(names->second[0]);
    return "ref(" + std::to_string(id) + ")";
  }

  const std::vector<Rule>& m_records;
  const std::map<uint16_t, std::vector<std::string>>& m_names;
  std::map<uint16_t, size_t> m_last;  // the index of the last record of each id
};

}  // namespace

std::string DecompileRules(const std::vector<Rule>& records, const RuleMap& map) {
  std::map<uint16_t, std::vector<std::string>> names;
  std::set<uint16_t> hasRecord;
  for (const Rule& rule : records) hasRecord.insert(rule.id);
  std::vector<std::pair<std::string, uint16_t>> orphans;  // names of ids without a record
  for (const MapEntry& entry : DistinctNames(map)) {
    if (hasRecord.count(entry.id) != 0) {
      names[entry.id].push_back(entry.name);
    } else {
      orphans.push_back({entry.name, entry.id});
    }
  }
  // A name of an id without a record is still a name that references use.
  for (const auto& [name, id] : orphans) names[id].push_back(name);

  std::vector<bool> asTree(records.size());
  for (size_t i = 0; i < records.size(); ++i) asTree[i] = !Expressible(*records[i].root);
  Writer writer(records, names);
  // Each pass writes as trees the records whose expressions did not compile
  // (a type the operators do not take, a cycle, a budget overrun), until
  // the source compiles; each pass turns at least one, so it ends.
  for (;;) {
    const std::string source = writer.Write(asTree, orphans);
    CompiledRules compiled;
    std::vector<Diagnostic> errors;
    if (CompileRules(source, {}, &compiled, &errors)) return source;
    bool turned = false;
    for (const Diagnostic& error : errors) {
      if (error.rule >= 0 && !asTree[static_cast<size_t>(error.rule)]) {
        asTree[static_cast<size_t>(error.rule)] = true;
        turned = true;
      }
    }
    if (!turned) return source;  // every record a tree: nothing left to turn
  }
}

}  // namespace rulekit
