/*
 * Turns rule source text into tokens, one for each call. Next passes over blanks, line ends,
 * comments and spellings from other languages, notes where the token begins, then lets Token
 * choose a reader by the first character. All of them share one position, and whatever passes a
 * '\n' also moves the line number and the line start, since columns are counted from that start.
 * Errors go two ways: Next returns false for text that is no token, while the passed-over
 * spellings gather until TakePassedOver is called.
 */
#include "language/Lexer.h"

#include <algorithm>
#include <iterator>

#include "Operators.h"
#include "model/TextHelpers.h"

namespace rulekit {

namespace {

const char* const kKeywords[] = {"rule", "reserved", "replaced", "name",    "list", "index",
                                 "tag",  "value",    "vflag",    "matches", "tree", "ref"};

// Longer punctuation first, so that "<=" is not read as "<" and "=". "===",
// "!==", ":=", "=>", "=<" and "<>" are no operators of the language; they
// are read whole so that the parser can say what they are written as.
const char* const kPunctuation[] = {
    "===", "!==", "&&", "||", "==", "!=", "<=", ">=", "=>", "=<", "<>", ":=", "..", "+", "-", "*",
    "/",   "<",   ">",  "&",  "|",  "!",  "~",  "=",  "(",  ")",  "[",  "]",  ",",  ":", "{", "}"};

// What other languages write and this one has not, read whole so that the
// message can say what to write instead. Comments and ';' are passed over
// once reported, so that the statement around them still parses; the
// operators are errors that end their statement.
struct ForeignSpelling {
  const char* text;
  const char* says;
  const char* fix;  // what replaces it, or null for no mechanical fix
};
constexpr ForeignSpelling kPassedOver[] = {
    {"//", "comments start with '#'", "#"},
    {"/*", "comments start with '#' and end with their line", nullptr},
    {";", "a statement ends with its line: this language has no ';'", ""},
};
constexpr ForeignSpelling kForeignOperators[] = {
    {"?", "this language has no '?:'; to choose a or b, write '(c && a) + (!c && b)'", nullptr},
    {"%", "this language has no '%' operator; the remainder of a by b is 'a - a / b * b'", nullptr},
    {"^", "this language has no '^' operator; the exclusive or of a and b is '(a | b) - (a & b)'",
     nullptr},
    {"<<", "this language has no '<<' operator; 'a << 4' is written 'a * 16'", nullptr},
    {">>", "this language has no '>>' operator; 'a >> 4' is written 'a / 16'", nullptr},
    {"'", "names are quoted with double quotes: \"NAME\"", nullptr},
};

}  // namespace

bool IsKeyword(const std::string& word) {
  return std::find(std::begin(kKeywords), std::end(kKeywords), word) != std::end(kKeywords);
}

const std::vector<std::string>& Keywords() {
  static const std::vector<std::string> keywords(std::begin(kKeywords), std::end(kKeywords));
  return keywords;
}

// The token's type is compared as well as its text, so a quoted name whose bytes happen to be
// matches or + is not taken for an operator.
const BinaryOperator* BinaryOperatorOf(const SourceToken& token) {
  for (const BinaryOperator& op : BinaryOperators()) {
    const bool word = op.opcode == kOpPciMatch;  // 'matches'
    if (token.text == op.text && token.type == (word ? TokenType::kWord : TokenType::kPunct))
      return &op;
  }
  return nullptr;
}

bool IsIdentifierStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentifierChar(char c) {
  return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}

bool Lexer::Next(SourceToken* token, Diagnostic* error) {
  // Blanks go first, so that line, column and offset are those of the token itself. They are
  // filled in before Token runs and the length after it, so all of them hold for text that fails
  // as well.
  SkipBlanks();
  *token = SourceToken();
  token->line = m_line;
  token->column = Column();
  token->startsLine = FirstOnLine();
  const size_t start = m_pos;
  token->offset = start;
  const bool read = Token(token, error);
  token->length = static_cast<int>(m_pos - start);
  return read;
}

// Text passed over earlier on the line, such as a ';', counts too, so a word after it does not
// start its line.
bool Lexer::FirstOnLine() const {
  for (size_t i = m_lineStart; i < m_pos; ++i) {
    if (m_text[i] != ' ' && m_text[i] != '\t' && m_text[i] != '\r') return false;
  }
  return true;
}

// Runs Next for real, then puts back the position, the line and the sizes of both lists. Without
// the resizing, the second reading would keep a comment or report a ';' twice. Text that is no
// token comes back as kEnd, its error dropped.
SourceToken Lexer::Peek() {
  const size_t pos = m_pos;
  const size_t lineStart = m_lineStart;
  const int line = m_line;
  const size_t comments = m_comments == nullptr ? 0 : m_comments->size();
  const size_t passedOver = m_passedOver.size();
  SourceToken token;
  Diagnostic ignored;
  Next(&token, &ignored);
  m_pos = pos;
  m_lineStart = lineStart;
  m_line = line;
  if (m_comments != nullptr) m_comments->resize(comments);
  m_passedOver.resize(passedOver);
  return token;
}

void Lexer::SkipLine() {
  while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
}

bool Lexer::Token(SourceToken* token, Diagnostic* error) {
  // The end of the text is a success: the token keeps its default type, kEnd, however often Next
  // is called.
  if (m_pos >= m_text.size()) return true;
  const char c = m_text[m_pos];
  if (IsIdentifierStart(c)) {
    const size_t start = m_pos;
    while (m_pos < m_text.size() && IsIdentifierChar(m_text[m_pos])) ++m_pos;
    token->type = TokenType::kWord;
    token->text = m_text.substr(start, m_pos - start);
    return true;
  }
  if (c >= '0' && c <= '9') return Number(token, error);
  if (c == '"') return Quoted(token, error);
  // These are tried before the punctuation, or '<<' would be read as two '<'. compare clips at the
  // end of the text, so a single '<' there just differs.
  for (const ForeignSpelling& foreign : kForeignOperators) {
    const size_t length = std::char_traits<char>::length(foreign.text);
    if (m_text.compare(m_pos, length, foreign.text) != 0) continue;
    *error = {m_line, Column(), foreign.says, -1, static_cast<int>(length)};
    m_pos += length;
    return false;
  }
  for (const char* punct : kPunctuation) {
    if (punct[0] != c) continue;
    if (m_text.compare(m_pos, std::char_traits<char>::length(punct), punct) == 0) {
      token->type = TokenType::kPunct;
      token->text = punct;
      m_pos += token->text.size();
      return true;
    }
  }
  *error = {m_line, Column(), "unexpected character '" + std::string(1, c) + "'"};
  // Stepping over the character lets a caller go on after the error; the next call would otherwise
  // fail at the same place.
  ++m_pos;
  return false;
}

bool Lexer::StartsStatement(const SourceToken& token) {
  if (!token.startsLine || token.type != TokenType::kWord) return false;
  if (token.text == "rule" || token.text == "replaced" || token.text == "name") return true;
  if (token.text != "reserved") return false;
  const SourceToken next = Peek();
  return !(next.type == TokenType::kPunct && next.text == "(");
}

// Works from line end to line end: m_pos rests on the '\n' before the line looked at, so the first
// line that is not indented is left for Next, which counts that '\n' itself. Blank lines are taken
// like indented ones, and each line is given a '\n' even where the text ends without one.
bool Lexer::TakeIndentedLines(std::string* lines, int* firstLine) {
  SkipSpacesAndComment();
  if (m_pos < m_text.size() && m_text[m_pos] != '\n') return false;
  *firstLine = m_line + 1;
  while (m_pos < m_text.size()) {
    const size_t start = m_pos + 1;  // after the line's end
    if (start >= m_text.size()) break;
    const char c = m_text[start];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    size_t end = m_text.find('\n', start);
    if (end == std::string::npos) end = m_text.size();
    *lines += m_text.substr(start, end - start) + "\n";
    m_pos = end;
    ++m_line;
    m_lineStart = start;
  }
  return true;
}

void Lexer::TakePassedOver(std::vector<Diagnostic>* errors) {
  errors->insert(errors->end(), m_passedOver.begin(), m_passedOver.end());
  m_passedOver.clear();
}

// Another language's comment or ';', reported and passed over.
bool Lexer::SkipForeign() {
  for (const ForeignSpelling& foreign : kPassedOver) {
    const size_t length = std::char_traits<char>::length(foreign.text);
    if (m_text.compare(m_pos, length, foreign.text) != 0) continue;
    Diagnostic error{m_line, Column(), foreign.says, -1, static_cast<int>(length)};
    // An empty fix is still a fix: it removes the ';'. Only null offers none.
    if (foreign.fix != nullptr)
      error.fixes.push_back({m_line, Column(), static_cast<int>(length), foreign.fix});
    m_passedOver.push_back(error);
    if (foreign.text[0] == ';') {
      m_pos += length;
    } else if (foreign.text[1] == '/') {
      SkipLine();
    } else {
      // To its '*/', or to the end of the source when it has none.
      const size_t end = m_text.find("*/", m_pos + length);
      const size_t stop = end == std::string::npos ? m_text.size() : end + 2;
      // Walked byte by byte, not jumped over, so that each line end inside is counted and later
      // tokens get the right line and column.
      for (; m_pos < stop; ++m_pos) {
        if (m_text[m_pos] != '\n') continue;
        ++m_line;
        m_lineStart = m_pos + 1;
      }
    }
    return true;
  }
  return false;
}

void Lexer::SkipSpacesAndComment() {
  // More blanks and another such spelling may follow the first, as in '; ;', so both steps repeat
  // until SkipForeign finds nothing.
  do {
    while (m_pos < m_text.size() &&
           (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\r')) {
      ++m_pos;
    }
  } while (SkipForeign());
  if (m_pos < m_text.size() && m_text[m_pos] == '#') {
    const size_t start = m_pos;
    while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
    if (m_comments != nullptr) {
      // Trailing blanks, and the '\r' of a line that ends in "\r\n", are left out of the comment
      // that is kept.
      size_t end = m_pos;
      while (end > start &&
             (m_text[end - 1] == ' ' || m_text[end - 1] == '\t' || m_text[end - 1] == '\r'))
        --end;
      m_comments->push_back(
          {m_text.substr(start, end - start), m_line, static_cast<int>(start - m_lineStart) + 1});
    }
  }
}

void Lexer::SkipBlanks() {
  for (;;) {
    SkipSpacesAndComment();
    if (m_pos >= m_text.size() || m_text[m_pos] != '\n') return;
    ++m_pos;
    ++m_line;
    m_lineStart = m_pos;
  }
}

// Reads the digits, then refuses a number that runs on into a letter, digit or '_': '12_' is one
// malformed number, not 12 and a word. '0x' alone has no digits and fails too. In '1..5' the '.'
// ends the number and leaves '..' for the next call.
bool Lexer::Number(SourceToken* token, Diagnostic* error) {
  const size_t start = m_pos;
  const bool hex = m_text.compare(m_pos, 2, "0x") == 0 || m_text.compare(m_pos, 2, "0X") == 0;
  if (hex) m_pos += 2;
  uint64_t value = 0;
  size_t digits = 0;
  for (; m_pos < m_text.size(); ++m_pos, ++digits) {
    unsigned digit;
    if (!DigitValue(m_text[m_pos], hex, &digit)) break;
    // Dividing by 16 is a bound that serves both bases, so the multiplication cannot wrap. Once at
    // UINT64_MAX the value stays there, and a caller's range check still finds it too large.
    value = value > (UINT64_MAX - digit) / 16 ? UINT64_MAX : value * (hex ? 16 : 10) + digit;
  }
  if (digits == 0 || (m_pos < m_text.size() && IsIdentifierChar(m_text[m_pos]))) {
    while (m_pos < m_text.size() && IsIdentifierChar(m_text[m_pos])) ++m_pos;
    // The whole run has been passed by now, so the message can show it all, and the error's column
    // has to be worked out from start.
    const std::string written = m_text.substr(start, m_pos - start);
    *error = {
        m_line, static_cast<int>(start - m_lineStart) + 1,
        "malformed number '" + written + "': a number is decimal digits, or 0x and hex digits", -1,
        static_cast<int>(written.size())};
    return false;
  }
  token->type = TokenType::kNumber;
  token->number = value;
  token->text = m_text.substr(start, m_pos - start);
  return true;
}

// Gathers the bytes that the name stands for, not its spelling: \x41 gives 'A', and \x22 gives a
// quote that does not end the name. A failure leaves the position where reading stopped, and a
// line end is not passed, so the line count stays right.
bool Lexer::Quoted(SourceToken* token, Diagnostic* error) {
  ++m_pos;
  std::string bytes;
  while (m_pos < m_text.size() && m_text[m_pos] != '"' && m_text[m_pos] != '\n') {
    char c = m_text[m_pos++];
    if (c == '\\') {
      if (m_pos < m_text.size() && (m_text[m_pos] == '"' || m_text[m_pos] == '\\')) {
        c = m_text[m_pos++];
      } else if (m_pos + 2 < m_text.size() && m_text[m_pos] == 'x' &&
                 std::isxdigit(static_cast<unsigned char>(m_text[m_pos + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(m_text[m_pos + 2]))) {
        // Both digits were checked above, so stoi cannot throw, and two of them always fit one
        // byte.
        c = static_cast<char>(std::stoi(m_text.substr(m_pos + 1, 2), nullptr, 16));
        m_pos += 3;
      } else {
        *error = {m_line, Column(), "expected \\\", \\\\ or \\xHH in a quoted name"};
        return false;
      }
    }
    bytes += c;
  }
  if (m_pos >= m_text.size() || m_text[m_pos] != '"') {
    *error = {m_line, Column(), "a quoted name ends with '\"' on its line"};
    return false;
  }
  ++m_pos;
  token->type = TokenType::kName;
  token->text = bytes;
  return true;
}

}  // namespace rulekit
