// Pictures of rule trees in Graphviz's DOT language: each rule a box of its
// own holding its tree, left child drawn before right, and a dashed arrow
// from each reference to the root of the rule it names when that rule is in
// the picture. `dot -Tsvg` draws them.
#ifndef RULEKIT_RULE_DOT_H
#define RULEKIT_RULE_DOT_H

#include <map>
#include <string>
#include <vector>

#include "model/RuleModel.h"
#include "model/RuleText.h"

namespace rulekit {

// What one evaluation made of each node it reached, to write beside the node.
using NodeValues = std::map<const Node*, std::string>;

// The DOT text of `rules`, in the order given, titled with their names when
// `names` is given, its references and reserved values named as `source`
// names them when it is given, and with the values of one evaluation when
// `values` is; `title`, when not empty, labels the whole picture.
std::string DotGraph(const std::vector<const Rule*>& rules, const NamesById* names,
                     const SourceNames* source, const NodeValues* values,
                     const std::string& title = "");

}  // namespace rulekit

#endif  // RULEKIT_RULE_DOT_H
