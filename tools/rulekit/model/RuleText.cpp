/*
 * Converts rules to and from an indented text form. For reading, ParseRuleText passes the lines to
 * Parser, which splits them into words, keeps a stack of frames for the open ancestors of the
 * current line, and attaches a new node to the frame on top. A frame closes when a line at the
 * same or a smaller indent arrives, and only then are the child flags settled, since a node's line
 * comes before its children's. Finish must follow the last line to close what is still open. For
 * writing, NodeText gives one node's line and WriteNode walks the tree, leaving out what the
 * parser fills in by default.
 */
#include "model/RuleText.h"

#include <cstdio>

#include "model/OperatorNames.h"
#include "model/TextHelpers.h"

namespace rulekit {

namespace {

// --- Reading ----------------------------------------------------------------

struct Word {
  std::string text;
  int column;  // 1-based
};

// The words of a line without its comment; commas separate like blanks.
std::vector<Word> Words(const std::string& line) {
  std::vector<Word> words;
  size_t i = 0;
  // A '#' ends the line even inside a word: "ref 5#x" gives "ref" at column 1 and "5" at column 5.
  while (i < line.size() && line[i] != '#') {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == ',' || line[i] == '\r') {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ',' &&
           line[i] != '\r' && line[i] != '#') {
      ++i;
    }
    words.push_back({line.substr(start, i - start), static_cast<int>(start) + 1});
  }
  return words;
}

// A number in decimal or 0x hex, at most `max`.
bool ToNumber(const std::string& text, uint32_t max, uint32_t* value) {
  // A bare "0x" is too short to count as hex and goes through the decimal path.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const size_t start = hex ? 2 : 0;
  if (text.size() == start) return false;
  uint64_t v = 0;
  for (size_t i = start; i < text.size(); ++i) {
    unsigned digit;
    if (!DigitValue(text[i], hex, &digit)) return false;
    v = v * (hex ? 16 : 10) + digit;
    // Checked after each digit, so the 64-bit sum cannot overflow however long the text is. With
    // max 65535, "65536" reaches 6553 and fails on the last digit.
    if (v > max) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

// An indentation may be written as a number of columns, `@N`; the writer
// does so below kWrittenIndentLimit columns of spaces.
constexpr char kIndentMark = '@';
// Far above the 20000 columns of the deepest node written, at two columns a level and kMaxNesting
// levels, and small enough for an int.
constexpr uint32_t kMaxIndentColumns = 1000000;
constexpr int kWrittenIndentLimit = 64;

// One node line under construction, with what its children need.
struct Frame {
  int indent;
  int column;  // of the line's first word
  Node* node;
  int childIndent = -1;
  int children = 0;  // child lines seen, the placeholder included
  bool placeholder = false;
  int placeholderLine = 0;
  bool leftFlagGiven = false;
  bool rightFlagGiven = false;
  bool unusedChildren = false;  // a leaf that says its children are never evaluated
};

// Keeps m_frames as the path of open lines from the root down, with growing indents. Line must get
// the lines in order, then Finish once; after a false from either, the rules may be incomplete.
class Parser {
 public:
  Parser(std::vector<Rule>* rules, TextError* error) : m_rules(rules), m_error(error) {}

  bool Line(const std::string& line, int number) {
    m_line = number;
    size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ') ++indent;
    // Tested before the words are split, so a tab after the leading spaces is refused even on an
    // otherwise blank line.
    if (indent < line.size() && line[indent] == '\t') {
      return Error(static_cast<int>(indent) + 1, "indent with spaces, not tabs");
    }
    std::vector<Word> words = Words(line);
    // Blank and comment lines leave the frames alone, so they may stand at any depth inside a
    // tree.
    if (words.empty()) return true;
    m_column = words[0].column;
    if (words[0].text == "rule") return RuleLine(words, static_cast<int>(indent));
    if (words[0].text[0] == kIndentMark && !IndentMark(&words, &indent)) return false;
    return NodeLine(words, static_cast<int>(indent));
  }

  bool Finish() {
    // -1 is below every indent, so this closes all frames and runs their checks. Text without a
    // rule is valid.
    if (!CloseFrames(-1)) return false;
    return m_rules->empty() || HasRoot();
  }

 private:
  // Returns false so that callers can return it directly. It reports m_line, which checks made
  // later than the line they concern set back first.
  bool Error(int column, const std::string& message) {
    m_error->line = m_line;
    m_error->column = column;
    m_error->message = message;
    return false;
  }

  // An indentation written as a number, `@N` for N columns, in place of the
  // spaces before it: deep trees take lines of bounded width.
  bool IndentMark(std::vector<Word>* words, size_t* indent) {
    uint32_t columns = 0;
    const Word& mark = words->front();
    if (!ToNumber(mark.text.substr(1), kMaxIndentColumns, &columns) || columns == 0) {
      return Error(mark.column, "expected an indentation of 1 to " +
                                    std::to_string(kMaxIndentColumns) + " columns after '@'");
    }
    if (words->size() == 1) return Error(mark.column, "expected a node after the indentation");
    // The reference mark must not be used after this. The node's word is now words[0], while
    // m_column still holds the mark's column.
    words->erase(words->begin());
    *indent = columns;
    return true;
  }

  bool HasRoot() {
    if (m_rules->back().root) return true;
    m_line = m_rules->back().line;
    return Error(1, "expected a root node under the rule");
  }

  bool RuleLine(const std::vector<Word>& words, int indent) {
    if (indent != 0) return Error(m_column, "a rule line starts in the first column");
    // The previous rule can be judged only now: its open nodes are closed and its root is looked
    // for before the new rule is added.
    if (!CloseFrames(-1) || (!m_rules->empty() && !HasRoot())) return false;
    Rule rule;
    rule.line = m_line;
    uint32_t v = 0;
    if (words.size() < 2) return Error(words[0].column + 5, "expected a rule id after 'rule'");
    if (!ToNumber(words[1].text, 0xFFFF, &v)) {
      return Error(words[1].column, "expected a rule id from 0 to 65535");
    }
    rule.id = static_cast<uint16_t>(v);
    bool flagGiven = false;
    for (size_t i = 2; i < words.size(); ++i) {
      const Word& word = words[i];
      if (word.text == "value") {
        if (i + 1 == words.size() || !ToNumber(words[i + 1].text, 0xFFFFFFFF, &rule.value)) {
          return Error(i + 1 == words.size() ? word.column + 6 : words[i + 1].column,
                       "expected a value from 0 to 4294967295");
        }
        // A flag from an earlier 'vflag=' is kept: "vflag=3 value 7" ends with flag 3, "value 7"
        // with 1.
        if (rule.valueFlag == 0) rule.valueFlag = 1;
        ++i;
      } else if (word.text.rfind("vflag=", 0) == 0) {
        if (!ToNumber(word.text.substr(6), 0xFF, &v) || v == 0) {
          return Error(word.column + 6, "expected a flag byte from 1 to 255");
        }
        rule.valueFlag = static_cast<uint8_t>(v);
        flagGiven = true;
      } else {
        return Error(word.column, "expected 'value' or 'vflag=' after the rule id");
      }
    }
    if (flagGiven && !HasValueWord(words)) {
      return Error(words[0].column, "'vflag=' goes with 'value'");
    }
    m_rules->push_back(std::move(rule));
    return true;
  }

  static bool HasValueWord(const std::vector<Word>& words) {
    for (const Word& word : words) {
      if (word.text == "value") return true;
    }
    return false;
  }

  bool NodeLine(const std::vector<Word>& words, int indent) {
    if (m_rules->empty()) return Error(m_column, "expected 'rule' before the first node");
    if (indent == 0) return Error(1, "indent a node under its rule");
    // Leaves the parent on top of the stack. With open lines at 2 and 4, a new line at 4 closes
    // the old 4 and finds the one at 2.
    if (!CloseFrames(indent)) return false;
    if (words[0].text == "-") return Placeholder(words, indent);

    auto node = std::make_unique<Node>();
    node->line = m_line;
    Frame frame{indent, m_column, node.get()};
    if (!ReadNode(words, node.get(), &frame)) return false;
    Node* raw = node.get();
    // Must come before the push, while the parent's frame is still on top. The move leaves the
    // node where it is, so raw stays valid.
    if (!Attach(std::move(node), indent, words[0].column)) return false;
    frame.node = raw;
    // The stack holds the node's ancestors, so 10000 levels pass and the next is refused, the same
    // limit as in the binary reader.
    if (m_frames.size() >= kMaxNesting) {
      return Error(m_column, "nesting deeper than ruletool follows (" + NestingLimitText() + ")");
    }
    m_frames.push_back(frame);
    return true;
  }

  bool Placeholder(const std::vector<Word>& words, int indent) {
    if (words.size() > 1) return Error(words[1].column, "'-' stands alone on its line");
    if (m_frames.empty()) return Error(m_column, "'-' stands for a missing left child of a node");
    Frame& parent = m_frames.back();
    if (!ChildIndent(&parent, indent)) return false;
    if (parent.children != 0) return Error(m_column, "'-' can only stand for the left child");
    // Counts the missing left child, so that Attach puts the next node on the right.
    parent.children = 1;
    parent.placeholder = true;
    parent.placeholderLine = m_line;
    m_frames.push_back({indent, m_column, nullptr});  // nothing may nest under it
    return true;
  }

  // A child's indentation, and whether its parent may have it: a leaf's
  // children are read and never evaluated, so a leaf has them only when its
  // line says so, and a line indented one step too far is not taken silently
  // for a child of the leaf above it.
  bool ChildIndent(Frame* parent, int indent) {
    if (parent->node != nullptr && parent->node->kind != TokenKind::kOperator &&
        !parent->unusedChildren) {
      return Error(m_column,
                   "a leaf has no children that are evaluated; indent this line as a sibling "
                   "of the leaf, or give the leaf 'children=unused'");
    }
    // The first child fixes the indent for its sibling: after a child at 6, one at 4 under the
    // same parent is refused.
    if (parent->childIndent == -1) parent->childIndent = indent;
    if (parent->childIndent != indent) {
      return Error(m_column, "children of one node are indented alike");
    }
    return true;
  }

  bool Attach(std::unique_ptr<Node> node, int indent, int column) {
    Rule& rule = m_rules->back();
    // No open line is indented less, so this node is the root, or an extra one that is refused.
    if (m_frames.empty()) {
      if (rule.root) return Error(column, "a rule has one root node; indent children under it");
      rule.root = std::move(node);
      return true;
    }
    Frame& parent = m_frames.back();
    if (parent.node == nullptr) return Error(column, "nothing nests under '-'");
    if (!ChildIndent(&parent, indent)) return false;
    if (parent.children == 2) return Error(column, "a node has at most two children");
    if (parent.children++ == 0) {
      parent.node->left = std::move(node);
    } else {
      parent.node->right = std::move(node);
    }
    return true;
  }

  // Ends every node line indented at or beyond `indent` (all of them for -1).
  bool CloseFrames(int indent) {
    while (!m_frames.empty() && m_frames.back().indent >= indent) {
      const Frame frame = m_frames.back();
      m_frames.pop_back();
      if (frame.node == nullptr) continue;
      // Frames close after their last child line, so the right child can be checked here. The
      // error goes back to the line of the '-'.
      if (frame.placeholder && !frame.node->right) {
        m_line = frame.placeholderLine;
        return Error(1, "'-' must be followed by the right child");
      }
      if (frame.unusedChildren && !frame.node->left && !frame.node->right) {
        m_line = frame.node->line;
        return Error(frame.column, "'children=unused' is for a leaf with children");
      }
      // ReadNode set both flags to 1 before the children were known. A side that got no child goes
      // back to 0, unless the line gave its flag, which is an error.
      if (!frame.node->left) {
        if (frame.leftFlagGiven) return FlagError(frame, "lflag");
        frame.node->leftFlag = 0;
      }
      if (!frame.node->right) {
        if (frame.rightFlagGiven) return FlagError(frame, "rflag");
        frame.node->rightFlag = 0;
      }
    }
    return true;
  }

  bool FlagError(const Frame& frame, const char* flag) {
    m_line = frame.node->line;
    return Error(frame.column, std::string("'") + flag + "=' is for a child that is present");
  }

  bool ReadNode(const std::vector<Word>& words, Node* node, Frame* frame) {
    const Word& head = words[0];
    size_t next = 1;
    uint32_t v = 0;
    // Provisional, until CloseFrames knows which children came; 'lflag=' and 'rflag=' may replace
    // them.
    node->leftFlag = 1;
    node->rightFlag = 1;
    if (head.text == "number") {
      node->kind = TokenKind::kNumber;
      if (words.size() < 2 || !ToNumber(words[1].text, 0xFFFFFFFF, &node->number)) {
        return Error(words.size() < 2 ? head.column + 7 : words[1].column,
                     "expected a number from 0 to 4294967295");
      }
      next = 2;
    } else if (head.text == "ref") {
      node->kind = TokenKind::kRef;
      if (words.size() < 2 || !ToNumber(words[1].text, 0xFFFF, &v)) {
        return Error(words.size() < 2 ? head.column + 4 : words[1].column,
                     "expected a rule id from 0 to 65535");
      }
      node->id = static_cast<uint16_t>(v);
      next = 2;
    } else if (head.text == "list") {
      node->kind = TokenKind::kList;
      // The first word with '=' starts the attributes: "list 1, 2 children=unused" has two values.
      // A list with no values is accepted.
      for (; next < words.size() && words[next].text.find('=') == std::string::npos; ++next) {
        if (words[next].text == "*") {
          // The writer turns 0xFFFF back into '*', so 65535 given as a number comes out as '*'
          // too.
          v = 0xFFFF;
        } else if (!ToNumber(words[next].text, 0xFFFF, &v)) {
          return Error(words[next].column, "expected a list value from 0 to 65535, or '*'");
        }
        if (node->values.size() == 0xFFFF) {
          return Error(words[next].column, "a list holds at most 65535 values");
        }
        node->values.push_back(static_cast<uint16_t>(v));
      }
    } else if (head.text == "reserved") {
      // Its fields come as attributes in any order, and one that is left out stays 0.
      node->kind = TokenKind::kReserved;
    } else if (head.text == "op") {
      node->kind = TokenKind::kOperator;
      if (words.size() < 2 || !ToNumber(words[1].text, 0xFFFF, &v)) {
        return Error(words.size() < 2 ? head.column + 3 : words[1].column,
                     "expected an opcode from 0 to 65535");
      }
      node->opcode = static_cast<uint16_t>(v);
      node->mode = UsualMode(node->opcode);
      next = 2;
    } else if (const uint16_t opcode = OpcodeOf(head.text)) {
      // OpcodeOf gives 0 for an unknown word, which leaves this branch untaken; opcode 0 itself
      // has to be written as "op 0".
      node->kind = TokenKind::kOperator;
      node->opcode = opcode;
      node->mode = UsualMode(opcode);
    } else {
      return Error(head.column,
                   "expected a node: number, list, reserved, ref, an operator or 'op N'");
    }
    for (size_t i = next; i < words.size(); ++i) {
      if (!Attribute(words[i], node, frame)) return false;
    }
    return true;
  }

  bool Attribute(const Word& word, Node* node, Frame* frame) {
    const size_t equals = word.text.find('=');
    if (equals == std::string::npos) return Error(word.column, "expected an attribute NAME=VALUE");
    const std::string key = word.text.substr(0, equals);
    const std::string text = word.text.substr(equals + 1);
    // Points at the value: "mode=300" at column 5 is reported at column 10.
    const int column = word.column + static_cast<int>(equals) + 1;
    uint32_t v = 0;
    const bool reserved = node->kind == TokenKind::kReserved;
    if (key == "lflag" || key == "rflag") {
      if (!ToNumber(text, 0xFF, &v) || v == 0) {
        return Error(column, "expected a flag byte from 1 to 255");
      }
      (key == "lflag" ? node->leftFlag : node->rightFlag) = static_cast<uint8_t>(v);
      (key == "lflag" ? frame->leftFlagGiven : frame->rightFlagGiven) = true;
    } else if (key == "children" && node->kind != TokenKind::kOperator) {
      if (text != "unused") return Error(column, "expected 'children=unused'");
      frame->unusedChildren = true;
    } else if (key == "mode" && node->kind == TokenKind::kOperator) {
      if (!ToNumber(text, 0xFF, &v)) return Error(column, "expected a mode from 0 to 255");
      node->mode = static_cast<uint8_t>(v);
    } else if (key == "id" && reserved) {
      if (!ToNumber(text, 0xFFFF, &v)) return Error(column, "expected an id from 0 to 65535");
      node->id = static_cast<uint16_t>(v);
    } else if ((key == "index" || key == "tag") && reserved) {
      if (!ToNumber(text, 0xFF, &v)) return Error(column, "expected a byte from 0 to 255");
      (key == "index" ? node->index : node->tag) = static_cast<uint8_t>(v);
    } else {
      return Error(word.column, "'" + key + "' is not an attribute of this node");
    }
    return true;
  }

  std::vector<Rule>* m_rules;
  TextError* m_error;
  std::vector<Frame> m_frames;
  int m_line = 0;
  int m_column = 1;  // of the current line's first word
};

}  // namespace

// --- Writing ----------------------------------------------------------------

std::string NodeText(const Node& node) {
  if (node.unknownType != 0) {
    return "token type " + std::to_string(node.unknownType) + " (names no token)";
  }
  std::string text;
  switch (node.kind) {
    case TokenKind::kNumber:
      text = "number " + std::to_string(node.number);
      break;
    case TokenKind::kRef:
      text = "ref " + std::to_string(node.id);
      break;
    case TokenKind::kReserved:
      text = "reserved id=" + std::to_string(node.id) + " index=" + std::to_string(node.index) +
             " tag=" + std::to_string(node.tag);
      break;
    case TokenKind::kList:
      text = "list";
      for (size_t i = 0; i < node.values.size(); ++i) {
        text += i == 0 ? " " : ", ";
        text += node.values[i] == 0xFFFF ? "*" : Hex(node.values[i]);
      }
      break;
    case TokenKind::kOperator: {
      const char* name = OpcodeName(node.opcode);
      // A null name must not reach the string, hence the numeric form, which the parser reads as
      // well.
      text = name != nullptr ? name : "op " + std::to_string(node.opcode);
      // The parser fills in the usual mode, so a different one has to be written to survive a
      // round trip.
      if (node.mode != UsualMode(node.opcode)) text += " mode=" + std::to_string(node.mode);
      break;
    }
  }
  // The parser refuses children under a leaf that lacks this word.
  if (node.kind != TokenKind::kOperator && (node.left || node.right)) text += " children=unused";
  if (node.left && node.leftFlag != 1) text += " lflag=" + Hex(node.leftFlag);
  if (node.right && node.rightFlag != 1) text += " rflag=" + Hex(node.rightFlag);
  return text;
}

namespace {

// The indentation of a node `depth` levels below its rule, two columns a
// level: spaces, or from kWrittenIndentLimit on that many and then the
// columns as a number, so that the text of a deep tree grows linearly.
std::string Indentation(int depth) {
  const int columns = 2 * depth;
  // Depth 32 gives 64 spaces; depth 33 gives 64 spaces and then "@66 ", and the parser takes the
  // 66 in place of the spaces.
  if (columns <= kWrittenIndentLimit) return std::string(static_cast<size_t>(columns), ' ');
  return std::string(kWrittenIndentLimit, ' ') + kIndentMark + std::to_string(columns) + " ";
}

void WriteNode(const Node& node, int depth, const std::string& prefix, std::string* out) {
  const std::string indent = Indentation(depth);
  *out += prefix + indent + NodeText(node) + "\n";
  // Without the '-' line, a lone right child would be read back as the left one.
  if (!node.left && node.right) *out += prefix + Indentation(depth + 1) + "-\n";
  if (node.left) WriteNode(*node.left, depth + 1, prefix, out);
  if (node.right) WriteNode(*node.right, depth + 1, prefix, out);
}

std::string RuleLine(const Rule& rule) {
  std::string text = "rule " + std::to_string(rule.id);
  if (rule.valueFlag != 0) text += " value " + std::to_string(rule.value);
  // A plain "value" already means flag 1 to the parser.
  if (rule.valueFlag > 1) text += " vflag=" + Hex(rule.valueFlag);
  return text;
}

}  // namespace

// On failure the rules keep what was read up to the error, and error tells the place; on success
// error is left as it was.
bool ParseRuleText(const std::string& text, std::vector<Rule>* rules, TextError* error) {
  rules->clear();
  Parser parser(rules, error);
  int number = 0;
  // With <=, a line break at the end is followed by one empty line, which the parser skips; start
  // then passes the size and the loop ends.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (!parser.Line(text.substr(start, end - start), ++number)) return false;
    start = end + 1;
  }
  return parser.Finish();
}

std::string WriteRuleText(const std::vector<Rule>& rules, const NamesById* names) {
  std::string out;
  for (const Rule& rule : rules) {
    if (!out.empty()) out += "\n";
    std::string comment = "offset " + Offset(rule.offset);
    if (names != nullptr) {
      auto found = names->find(rule.id);
      comment += found == names->end() ? ", no name" : ", names:";
      if (found != names->end()) {
        for (const std::string& name : found->second) comment += " " + name;
      }
    }
    // Offset and names stand behind '#', so they are for people and are not read back.
    out += RuleLine(rule) + "  # " + comment + "\n";
    WriteNode(*rule.root, 1, "", &out);
  }
  return out;
}

std::string WriteTree(const Node& root) {
  std::string out;
  WriteNode(root, 1, "", &out);
  return out;
}

// Each line begins with '#', so the parser skips the whole text. The root is null when the damage
// came before the first node.
std::string WritePartialRule(const Rule& rule) {
  std::string out = "# " + RuleLine(rule) + "\n";
  if (rule.root) WriteNode(*rule.root, 1, "# ", &out);
  return out;
}

}  // namespace rulekit
