/*
 * Draws rules as one Graphviz digraph, with a cluster for each rule. Write first gives the roots
 * their ids, then WriteRule and WriteNode append nodes and tree edges to m_out while the arrows
 * for references gather in m_references, which goes in after the last cluster. Id hands out one
 * name per node address, so a node has the same name wherever it is mentioned.
 */
#include "model/RuleDot.h"

namespace rulekit {

namespace {

// A DOT string, quotes included; "\n" in `text` becomes a line break.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else {
      // Quotes and backslashes would otherwise end the string or start an escape, so they get a
      // backslash in front.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out + "\"";
}

class DotWriter {
 public:
  DotWriter(const NamesById* names, const SourceNames* source, const NodeValues* values)
      : m_names(names), m_source(source), m_values(values) {}

  std::string Write(const std::vector<const Rule*>& rules, const std::string& title) {
    // Roots are known before the drawing starts, so a reference can point to a rule drawn later.
    // When two records share an id, the arrow goes to the last one.
    for (const Rule* rule : rules) {
      if (rule->root) m_roots[rule->id] = Id(rule->root.get());
    }
    m_out = "digraph rules {\n  ordering=out;\n  node [shape=box, fontname=\"monospace\"];\n";
    if (!title.empty()) m_out += "  label=" + Quoted(title) + ";\n  labelloc=t;\n";
    for (const Rule* rule : rules) WriteRule(*rule);
    m_out += m_references + "}\n";
    return m_out;
  }

 private:
  void WriteRule(const Rule& rule) {
    std::string title = "rule " + std::to_string(rule.id);
    if (rule.valueFlag != 0) title += " value " + std::to_string(rule.value);
    if (m_names != nullptr) {
      const auto named = m_names->find(rule.id);
      if (named != m_names->end()) {
        for (const std::string& name : named->second) title += "\n" + name;
      }
    }
    // The counter keeps two records with one id in separate clusters: two records of rule 7, drawn
    // alone, become cluster_7_0 and cluster_7_1.
    m_out += "  subgraph cluster_" + std::to_string(rule.id) + "_" + std::to_string(m_clusters++) +
             " {\n    label=" + Quoted(title) + ";\n";
    // Each node with its edges, in file order; a loop, for trees as deep as
    // the tools follow.
    if (rule.root) ForEachNode(*rule.root, [&](const Node& node) { WriteNode(node); });
    m_out += "  }\n";
  }

  // One node's line and the edges to its children.
  void WriteNode(const Node& node) {
    std::string label = NodeText(node);
    if (m_source != nullptr) label += NameSuffix(node, *m_source);
    // A number or list literal shows its value already.
    const bool literal = node.kind == TokenKind::kNumber || node.kind == TokenKind::kList;
    if (m_values != nullptr && !literal) {
      const auto value = m_values->find(&node);
      label +=
          "\n" + (value == m_values->end() ? std::string("(not evaluated)") : "= " + value->second);
    }
    const std::string id = Id(&node);
    m_out += "    " + id + " [label=" + Quoted(label) + "];\n";
    const struct {
      const Node* child;
      const char* side;
    } children[] = {{node.left.get(), "left"}, {node.right.get(), "right"}};
    for (const auto& child : children) {
      if (child.child == nullptr) continue;
      m_out += "    " + id + " -> " + Id(child.child) + " [label=" + child.side + "];\n";
    }
    if (node.kind == TokenKind::kRef) {
      const auto target = m_roots.find(node.id);
      if (target != m_roots.end()) {
        // Naming the target inside this cluster could draw it in the wrong box, so the arrow
        // waits. With constraint=false it does not affect the ranks.
        m_references +=
            "  " + id + " -> " + target->second + " [style=dashed, constraint=false];\n";
      }
    }
  }

  std::string Id(const Node* node) {
    const auto found = m_ids.find(node);
    if (found != m_ids.end()) return found->second;
    // The size is taken before the node is added, so names run n0, n1, n2.
    const std::string id = "n" + std::to_string(m_ids.size());
    m_ids[node] = id;
    return id;
  }

  const NamesById* m_names;
  const SourceNames* m_source;
  const NodeValues* m_values;
  std::map<const Node*, std::string> m_ids;
  std::map<uint16_t, std::string> m_roots;  // the root node of each rule drawn
  std::string m_out;
  std::string m_references;  // dashed arrows, after every rule is drawn
  int m_clusters = 0;
};

}  // namespace

std::string DotGraph(const std::vector<const Rule*>& rules, const NamesById* names,
                     const SourceNames* source, const NodeValues* values,
                     const std::string& title) {
  return DotWriter(names, source, values).Write(rules, title);
}

}  // namespace rulekit
