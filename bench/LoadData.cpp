/*
 * Makes rule data of a wished size from a seed, and reads such data back into flat arrays.
 * Generator draws each rule as a node tree and writes beside it a Lua expression for the same
 * computation. GenerateRules() encodes the trees in batches, gathers the Lua source and the name
 * map, and counts nodes and list bytes. FlatDecoder moves a cursor over encoded bytes and appends
 * to the caller's FlatRules. The order of draws matters: one Pick() added or moved changes what
 * the same seed generates after it.
 */
#include "LoadData.h"

#include <random>

#include "LuaRules.h"
#include "model/OperatorNames.h"
#include "model/RuleBinary.h"

namespace bench {

namespace {

using rulekit::Node;
using rulekit::Rule;
using rulekit::TokenKind;

std::unique_ptr<Node> Leaf(TokenKind kind) {
  auto node = std::make_unique<Node>();
  node->kind = kind;
  return node;
}
std::unique_ptr<Node> Number(uint32_t n) {
  auto node = Leaf(TokenKind::kNumber);
  node->number = n;
  return node;
}
std::unique_ptr<Node> ReservedValue(uint16_t id) {
  auto node = Leaf(TokenKind::kReserved);
  node->id = id;
  return node;
}
std::unique_ptr<Node> Operator(uint16_t opcode, std::unique_ptr<Node> left,
                               std::unique_ptr<Node> right) {
  auto node = Leaf(TokenKind::kOperator);
  node->opcode = opcode;
  node->mode = rulekit::UsualMode(opcode);
  node->left = std::move(left);
  // Asks node->left, as the parameter is null once moved from.
  node->leftFlag = node->left ? 1 : 0;
  node->right = std::move(right);
  node->rightFlag = node->right ? 1 : 0;
  return node;
}

class Generator {
 public:
  explicit Generator(uint32_t seed) : m_random(seed) {}

  // One rule of a realistic kind, and its Lua body.
  Rule Make(uint16_t id, std::string* lua) {
    Rule rule;
    rule.id = id;
    switch (Pick(4)) {
      case 0:
        rule.root = IdentityMatch(lua);
        break;
      case 1:
        rule.root = Threshold(lua);
        break;
      case 2:
        rule.root = LazyChain(2 + Pick(4), lua);
        break;
      default:
        rule.root = Reference(id, lua);
        break;
    }
    // About one rule in five stores a value, from 1 to 9000; its Lua form still runs the body
    // before returning that value.
    if (Pick(5) == 0) {
      rule.valueFlag = 1;
      rule.value = 1 + Pick(9000);
      *lua = "(function() local _ = " + *lua + " return " + std::to_string(rule.value) + " end)()";
    }
    return rule;
  }

 private:
  // Takes the remainder of the raw draw, not a library distribution, so a seed gives the same
  // rules with every standard library. n must not be 0.
  uint32_t Pick(uint32_t n) { return static_cast<uint32_t>(m_random() % n); }

  std::unique_ptr<Node> IdentityMatch(std::string* lua) {
    auto list = Leaf(TokenKind::kList);
    std::string values;
    // 1 to 8 groups, so 4 to 32 values. Lua allows the comma left after the last one.
    for (uint32_t g = 1 + Pick(8); g > 0; --g) {
      const uint16_t group[4] = {0x1B4, static_cast<uint16_t>(0x1000 + Pick(0x800)),
                                 Pick(2) ? uint16_t{0xFFFF} : uint16_t{0x1C0}, 0xFFFF};
      for (uint16_t v : group) {
        list->values.push_back(v);
        values += std::to_string(v) + ",";
      }
    }
    *lua = "M({" + values + "})";
    return Operator(271, ReservedValue(1), std::move(list));
  }

  std::unique_ptr<Node> Threshold(std::string* lua) {
    const uint16_t id = static_cast<uint16_t>(2 + Pick(6));
    const uint32_t low = Pick(1000);
    // At least low + 1, so the range between the two tests is never empty.
    const uint32_t high = low + 1 + Pick(100000);
    *lua = "((R(" + std::to_string(id) + ") >= " + std::to_string(low) + " and R(" +
           std::to_string(id) + ") < " + std::to_string(high) + ") and 1 or 0)";
    return Operator(279, Operator(267, ReservedValue(id), Number(low)),
                    Operator(266, ReservedValue(id), Number(high)));
  }

  // Builds `length` tests, each further one nested as the right child. The length must be at least
  // 1, since 0 would wrap in the subtraction below.
  std::unique_ptr<Node> LazyChain(uint32_t length, std::string* lua) {
    const uint16_t id = static_cast<uint16_t>(2 + Pick(6));
    const uint32_t n = Pick(50);
    *lua = "((R(" + std::to_string(id) + ") == " + std::to_string(n) + ") and 1 or 0)";
    auto test = Operator(269, ReservedValue(id), Number(n));
    if (length == 1) return test;
    std::string rest;
    // The first test is already a number, and 0 counts as true in Lua, hence the comparison with 1
    // in the joined text.
    auto tail = LazyChain(length - 1, &rest);
    *lua = "((" + *lua + " == 1) and 1 or " + rest + ")";
    return Operator(280, std::move(test), std::move(tail));
  }

  std::unique_ptr<Node> Reference(uint16_t id, std::string* lua) {
    // Rule 0 has no lower rule to refer to. Any other target lies below its own id, so references
    // only run downwards and cannot form a ring, even after the ids wrap.
    if (id == 0) return Threshold(lua);
    const uint16_t target = static_cast<uint16_t>(Pick(id));
    *lua = "(rules[" + std::to_string(target) + "]() + 1)";
    return Operator(261, RefTo(target), Number(1));
  }

  static std::unique_ptr<Node> RefTo(uint16_t target) {
    auto node = Leaf(TokenKind::kRef);
    node->id = target;
    return node;
  }

  std::mt19937 m_random;
};

size_t CountNodes(const Node& node) {
  return 1 + (node.left ? CountNodes(*node.left) : 0) + (node.right ? CountNodes(*node.right) : 0);
}

size_t ListValueBytes(const Node& node) {
  // Rounded up to whole units of 8 bytes: 5 values take 10 bytes and count as 16, a node without
  // values counts as 0.
  const size_t own = (node.values.size() * 2 + 7) / 8 * 8;
  return own + (node.left ? ListValueBytes(*node.left) : 0) +
         (node.right ? ListValueBytes(*node.right) : 0);
}

}  // namespace

GeneratedRules GenerateRules(size_t bytes, uint32_t seed) {
  Generator generator(seed);
  GeneratedRules out;
  std::vector<Rule> batch;
  // M and the rules table come first, as the functions appended below use both.
  out.luaSource = std::string("local R, P = R, P\nlocal rules = {}\n") + kLuaMatchFunction;
  // Each later record of an id overwrites its slot, so the sums at the end count only the records
  // that remain; ids not reached add 0.
  std::vector<std::pair<size_t, size_t>> lastOfId(
      65536);  // nodes, list bytes of each id's last record
  // out.bytes grows only when a batch is encoded, so the wished size is met in steps of 256 rules
  // and may be overshot.
  for (uint32_t id = 0; out.bytes.size() < bytes; ++id) {
    // Ids wrap at 65,536; later records of an id replace earlier ones.
    std::string lua;
    batch.push_back(generator.Make(static_cast<uint16_t>(id), &lua));
    out.nodes += CountNodes(*batch.back().root);
    out.listValueBytes += ListValueBytes(*batch.back().root);
    lastOfId[id & 0xFFFF] = {CountNodes(*batch.back().root), ListValueBytes(*batch.back().root)};
    out.map += std::to_string(id & 0xFFFF) + "=Rule" + std::to_string(id) + "\n";
    // The body is a function, so a reference looks up its target when called and finds the last
    // record of that id.
    out.luaSource +=
        "rules[" + std::to_string(id & 0xFFFF) + "] = function() return " + lua + " end\n";
    if (batch.size() == 256) {
      out.bytes += rulekit::Encode(batch);
      batch.clear();
    }
  }
  out.bytes += rulekit::Encode(batch);
  out.luaSource += "return rules\n";
  for (const auto& [nodes, listBytes] : lastOfId) {
    out.keptNodes += nodes;
    out.keptListValueBytes += listBytes;
  }
  return out;
}

namespace {

class FlatDecoder {
 public:
  FlatDecoder(const std::string& bytes, FlatRules* rules)
      : m_data(reinterpret_cast<const unsigned char*>(bytes.data())),
        m_size(bytes.size()),
        m_rules(rules) {}

  bool Run() {
    while (m_pos < m_size) {
      uint32_t flag = 0;
      // Passes over two bytes and, only after a nonzero flag, four more; just the tree is kept.
      if (!Take(2, &m_scratch) || !Take(1, &flag) || (flag != 0 && !Take(4, &m_scratch))) {
        return false;
      }
      uint32_t root = 0;
      if (!Node(&root)) return false;
      m_rules->roots.push_back(root);
    }
    return true;
  }

 private:
  bool Take(size_t width, uint32_t* value) {
    // m_pos never exceeds m_size, so the difference cannot wrap; a failed read leaves the cursor
    // where it was.
    if (m_size - m_pos < width) return false;
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(m_data[m_pos + i]) << (8 * i);
    m_pos += width;
    *value = v;
    return true;
  }

  bool Node(uint32_t* index) {
    uint32_t left = 0, right = 0, type = 0, v = 0;
    if (!Take(1, &left) || !Take(1, &right) || !Take(1, &type)) return false;
    FlatNode node = {static_cast<uint8_t>(type), 0, 0, 0, 0, 0};
    switch (type) {
      case 0:
        if (!Take(1, &v)) return false;
        node.mode = static_cast<uint8_t>(v);
        if (!Take(2, &v)) return false;
        node.small = static_cast<uint16_t>(v);
        break;
      case 1:
        if (!Take(2, &v)) return false;
        node.small = static_cast<uint16_t>(v);
        // Read only to move past these two bytes.
        if (!Take(2, &v)) return false;
        break;
      case 2:
        if (!Take(4, &node.value)) return false;
        break;
      case 3:
        if (!Take(2, &v)) return false;
        node.small = static_cast<uint16_t>(v);
        // Where the list starts in the shared array, noted before its values are appended; small
        // holds their count.
        node.value = static_cast<uint32_t>(m_rules->values.size());
        for (uint32_t i = 0; i < node.small; ++i) {
          if (!Take(2, &v)) return false;
          m_rules->values.push_back(static_cast<uint16_t>(v));
        }
        break;
      case 4:
        if (!Take(2, &v)) return false;
        node.small = static_cast<uint16_t>(v);
        break;
      default:
        return false;
    }
    *index = static_cast<uint32_t>(m_rules->nodes.size());
    // The node takes its place before its children, so a child's index is never 0 and 0 can stand
    // for no child.
    m_rules->nodes.push_back(node);
    uint32_t child = 0;
    if (left != 0) {
      if (!Node(&child)) return false;
      // Looked up again by index, as the recursion may have moved the vector's storage.
      m_rules->nodes[*index].left = child;
    }
    if (right != 0) {
      if (!Node(&child)) return false;
      m_rules->nodes[*index].right = child;
    }
    return true;
  }

  const unsigned char* m_data;
  size_t m_size;
  size_t m_pos = 0;
  uint32_t m_scratch = 0;
  FlatRules* m_rules;
};

}  // namespace

bool DecodeFlat(const std::string& bytes, FlatRules* rules) {
  // Estimates only: the vectors still grow when these are too small.
  rules->nodes.reserve(bytes.size() / 6);
  rules->values.reserve(bytes.size() / 4);
  // When this answers false, whatever was read before the failure stays in *rules.
  return FlatDecoder(bytes, rules).Run();
}

}  // namespace bench
