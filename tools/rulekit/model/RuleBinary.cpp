/*
 * Turns rules into the rule data file's bytes and back, with integers low byte first. Encode
 * writes each record's header and then its tree, a node before its left and right subtrees. Decode
 * drives one Reader over the bytes, and ReadRule, ReadNode and ReadToken consume the fields in the
 * same order through Take, which moves the shared position. A failing read returns false through
 * all of them, and Decode then records the position and the reason and keeps the half-read rule.
 */
#include "model/RuleBinary.h"

namespace rulekit {

namespace {

void Put8(std::string* out, unsigned v) {
  out->push_back(static_cast<char>(v & 0xFF));
}
void Put16(std::string* out, unsigned v) {
  Put8(out, v);
  Put8(out, v >> 8);
}
void Put32(std::string* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A flag byte is written as 0 when the child is absent, whatever the node holds. A child that is
// present needs a non-zero flag, since the reader goes by the flag to know that its bytes follow.
void EncodeNode(const Node& node, std::string* out) {
  Put8(out, node.left ? node.leftFlag : 0);
  Put8(out, node.right ? node.rightFlag : 0);
  Put8(out, static_cast<unsigned>(node.kind));
  switch (node.kind) {
    case TokenKind::kOperator:
      Put8(out, node.mode);
      Put16(out, node.opcode);
      break;
    case TokenKind::kReserved:
      Put16(out, node.id);
      Put8(out, node.tag);
      Put8(out, node.index);
      break;
    case TokenKind::kNumber:
      Put32(out, node.number);
      break;
    case TokenKind::kList:
      // The count has 16 bits, so a list may hold at most 65535 values.
      Put16(out, static_cast<unsigned>(node.values.size()));
      for (uint16_t v : node.values) Put16(out, v);
      break;
    case TokenKind::kRef:
      Put16(out, node.id);
      break;
  }
  if (node.left) EncodeNode(*node.left, out);
  if (node.right) EncodeNode(*node.right, out);
}

// Reads the bytes as the module does, noting where and why it stops.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : m_bytes(bytes) {}

  bool AtEnd() const { return m_pos >= m_bytes.size(); }
  size_t Position() const { return m_pos; }
  const std::string& Failure() const { return m_failure; }
  bool ToolLimit() const { return m_toolLimit; }

  bool Take(size_t width, uint32_t* value) {
    *value = 0;
    // m_pos never passes the end, so the subtraction cannot wrap. Too few bytes move the position
    // to the end, which is where the damage is then reported.
    if (m_bytes.size() - m_pos < width) {
      m_pos = m_bytes.size();
      return Fail("ends inside its fields");
    }
    // Starts at the highest byte: 34 12 is read as 0x12, then 0x1234.
    for (size_t i = width; i-- > 0;) {
      *value = (*value << 8) | static_cast<unsigned char>(m_bytes[m_pos + i]);
    }
    m_pos += width;
    return true;
  }

  bool Fail(const std::string& what) {
    if (m_failure.empty()) m_failure = what;
    return false;
  }

  bool ReadRule(Rule* rule) {
    rule->offset = m_pos;
    uint32_t v = 0;
    if (!Take(2, &v)) return false;
    rule->id = static_cast<uint16_t>(v);
    if (!Take(1, &v)) return false;
    rule->valueFlag = static_cast<uint8_t>(v);
    if (rule->valueFlag != 0 && !Take(4, &rule->value)) return false;
    rule->root = std::make_unique<Node>();
    return ReadNode(rule->root.get(), 1);
  }

 private:
  bool ReadNode(Node* node, unsigned depth) {
    node->offset = m_pos;
    // The root has depth 1, so a tree of exactly kMaxNesting levels is still read.
    if (depth > kMaxNesting) {
      m_toolLimit = true;
      return Fail("nests deeper than ruletool follows (" + NestingLimitText() + ")");
    }
    uint32_t left = 0;
    uint32_t right = 0;
    if (!Take(1, &left) || !Take(1, &right)) return false;
    node->leftFlag = static_cast<uint8_t>(left);
    node->rightFlag = static_cast<uint8_t>(right);
    if (!ReadToken(node)) return false;
    if (left != 0) {
      // The child joins the tree before it is read, so a failure inside it leaves the fields read
      // so far in the partial rule.
      node->left = std::make_unique<Node>();
      if (!ReadNode(node->left.get(), depth + 1)) return false;
    }
    if (right != 0) {
      node->right = std::make_unique<Node>();
      if (!ReadNode(node->right.get(), depth + 1)) return false;
    }
    return true;
  }

  bool ReadToken(Node* node) {
    uint32_t type = 0;
    uint32_t v = 0;
    if (!Take(1, &type)) return false;
    switch (type) {
      case 0:
        node->kind = TokenKind::kOperator;
        if (!Take(1, &v)) return false;
        node->mode = static_cast<uint8_t>(v);
        if (!Take(2, &v)) return false;
        node->opcode = static_cast<uint16_t>(v);
        return true;
      case 1:
        node->kind = TokenKind::kReserved;
        if (!Take(2, &v)) return false;
        node->id = static_cast<uint16_t>(v);
        if (!Take(1, &v)) return false;
        node->tag = static_cast<uint8_t>(v);
        if (!Take(1, &v)) return false;
        node->index = static_cast<uint8_t>(v);
        return true;
      case 2:
        node->kind = TokenKind::kNumber;
        return Take(4, &node->number);
      case 3: {
        node->kind = TokenKind::kList;
        if (!Take(2, &v)) return false;
        const uint32_t count = v;
        for (uint32_t i = 0; i < count; ++i) {
          if (!Take(2, &v)) return false;
          node->values.push_back(static_cast<uint16_t>(v));
        }
        return true;
      }
      case 4:
        node->kind = TokenKind::kRef;
        if (!Take(2, &v)) return false;
        node->id = static_cast<uint16_t>(v);
        return true;
    }
    --m_pos;  // point at the type byte
    // The kind stays at its default here, so users of a partial tree must look at unknownType
    // first.
    node->unknownType = static_cast<uint8_t>(type);
    return Fail("holds a token type that names no token");
  }

  const std::string& m_bytes;
  size_t m_pos = 0;
  std::string m_failure;
  bool m_toolLimit = false;
};

}  // namespace

std::string Encode(const std::vector<Rule>& rules) {
  std::string out;
  for (const Rule& rule : rules) {
    Put16(&out, rule.id);
    Put8(&out, rule.valueFlag);
    if (rule.valueFlag != 0) Put32(&out, rule.value);
    EncodeNode(*rule.root, &out);
  }
  return out;
}

Decoded Decode(const std::string& bytes) {
  Decoded decoded;
  Reader reader(bytes);
  // Empty input gives no rules and no damage. A record that is read takes at least its header, so
  // the loop ends.
  while (!reader.AtEnd()) {
    Rule rule;
    if (!reader.ReadRule(&rule)) {
      decoded.damaged = true;
      decoded.damage.record = decoded.rules.size();
      decoded.damage.offset = reader.Position();
      decoded.damage.what = reader.Failure();
      decoded.damage.toolLimit = reader.ToolLimit();
      decoded.partial = std::move(rule);
      break;
    }
    decoded.rules.push_back(std::move(rule));
  }
  return decoded;
}

}  // namespace rulekit
