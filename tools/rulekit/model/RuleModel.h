// Rule data as ruletool sees it: records of the rule data file, complete or
// cut short by damage, with the offsets where they stand.
#ifndef RULEKIT_RULE_MODEL_H
#define RULEKIT_RULE_MODEL_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace rulekit {

enum class TokenKind : uint8_t { kOperator = 0, kReserved = 1, kNumber = 2, kList = 3, kRef = 4 };

constexpr uint8_t kHexLowerCase = 0x80;

struct Node {
  TokenKind kind = TokenKind::kNumber;
  uint8_t mode = 0;              // operator: operand mode
  uint16_t opcode = 0;           // operator
  uint16_t id = 0;               // reserved: reserved id; ref: rule id
  uint8_t tag = 0;               // reserved
  uint8_t index = 0;             // reserved
  uint32_t number = 0;           // number
  std::vector<uint16_t> values;  // list
  uint8_t unknownType = 0;       // a damaged record's token type byte from 5 to 255, else 0
  uint8_t leftFlag = 0;          // the child flag bytes as in the file; non-zero: present
  uint8_t rightFlag = 0;
  // How a source writes a number, so that tools write it back the same way:
  // 0 where no source gave it, 1 in decimal, else in hex with hexWritten - 1
  // digits (0x00020005 is 9), kHexLowerCase added for digits a to f.
  uint8_t hexWritten = 0;
  std::unique_ptr<Node> left;
  std::unique_ptr<Node> right;
  size_t offset = 0;  // of the node record in the file
  int line = 0;       // in the text form or the source
  int column = 0;     // in the source
};

struct Rule {
  uint16_t id = 0;
  uint8_t valueFlag = 0;  // non-zero: a value follows
  uint32_t value = 0;
  std::unique_ptr<Node> root;
  size_t offset = 0;
  int line = 0;
};

// Calls visit(node) for each node of the tree, in file order (a node, then
// its left subtree, then its right). A loop, not recursion: trees come as
// deep as the tools follow.
template <typename Visit>
void ForEachNode(const Node& root, Visit visit) {
  std::vector<const Node*> pending = {&root};
  while (!pending.empty()) {
    const Node& node = *pending.back();
    pending.pop_back();
    visit(node);
    if (node.right) pending.push_back(node.right.get());
    if (node.left) pending.push_back(node.left.get());
  }
}

// The deepest nesting of a tree, in nodes from the root, that the tools
// follow: they walk trees recursively. The module itself loads trees of any
// depth.
constexpr unsigned kMaxNesting = 10000;
// "10000 levels": the limit as messages give it.
std::string NestingLimitText();

// The rules that a file leaves in place, by id (a later record of an id wins).
using RuleSet = std::map<uint16_t, const Rule*>;
RuleSet EffectiveRules(const std::vector<Rule>& rules);

// A reserved value's (id, index, tag).
using ReservedKey = std::tuple<uint16_t, uint8_t, uint8_t>;

// The names that a rule language source gives rules and reserved values:
// what traces and pictures name them by.
struct SourceNames {
  std::map<uint16_t, std::string> rules;
  std::map<ReservedKey, std::string> reserved;
};

// " (NAME)" for a reference or a reserved value that `names` names, else "";
// RuleNameSuffix for a rule id.
std::string NameSuffix(const Node& node, const SourceNames& names);

// A reserved value as people read it: the source's name for it at any tag
// ("LinkSpeed"), else "reserved value ID index INDEX".
std::string ReservedText(uint16_t id, uint8_t index, const SourceNames& names);
std::string RuleNameSuffix(uint16_t id, const SourceNames& names);

}  // namespace rulekit

#endif  // RULEKIT_RULE_MODEL_H
