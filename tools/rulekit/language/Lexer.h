// The rule language's lexer: the source's text as tokens, each with its line
// and column, and the embedded tree form's indented lines taken whole.
#ifndef RULEKIT_LANGUAGE_LEXER_H
#define RULEKIT_LANGUAGE_LEXER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "language/RuleLanguage.h"

namespace rulekit {

enum class TokenType { kEnd, kWord, kName, kNumber, kPunct };

struct SourceToken {
  TokenType type = TokenType::kEnd;
  std::string text;     // a word, a quoted name's bytes, or the punctuation
  uint64_t number = 0;  // saturates past 64 bits
  int line = 1;
  int column = 1;
  size_t offset = 0;        // of its first byte in the source
  int length = 0;           // in the source, quotes and all
  bool startsLine = false;  // the first token of its line
};

// A comment as the source gives it, '#' and all, for the formatter.
struct SourceComment {
  std::string text;
  int line = 1;
  int column = 1;
};

// The language's words that no name may be written as, in one table.
bool IsKeyword(const std::string& word);
const std::vector<std::string>& Keywords();

// The binary operator that `token` is, if any: punctuation, or the word
// 'matches'.
const BinaryOperator* BinaryOperatorOf(const SourceToken& token);
bool IsIdentifierStart(char c);
bool IsIdentifierChar(char c);

class Lexer {
 public:
  explicit Lexer(const std::string& text) : m_text(text) {}
  // A lexer that also keeps each comment that it passes in `comments`.
  Lexer(const std::string& text, std::vector<SourceComment>* comments)
      : m_text(text), m_comments(comments) {}

  // The next token; false with `error` set on text that is no token.
  bool Next(SourceToken* token, Diagnostic* error);

  // The lines after the current one that are blank or start with a space:
  // an embedded tree. False when the current line goes on after `tree`.
  bool TakeIndentedLines(std::string* lines, int* firstLine);

  // The next token, leaving the lexer where it is.
  SourceToken Peek();

  // Whether `token`, the one that Next gave last, starts a statement: a
  // statement's word at the start of its line, but for `reserved` followed
  // by '(', a reserved value that an expression carries onto a new line.
  // Where the parser goes on after an error and the formatter splits the
  // source.
  bool StartsStatement(const SourceToken& token);

  // Passes the rest of the current line: where the parser goes on after
  // text that is no token.
  void SkipLine();

  // Moves the errors of what the lexer passed over since the last call
  // (another language's comments and ';') to `errors`.
  void TakePassedOver(std::vector<Diagnostic>* errors);

 private:
  int Column() const { return static_cast<int>(m_pos - m_lineStart) + 1; }
  bool FirstOnLine() const;
  bool Token(SourceToken* token, Diagnostic* error);
  void SkipSpacesAndComment();
  bool SkipForeign();
  void SkipBlanks();
  bool Number(SourceToken* token, Diagnostic* error);

  // "..." with \" \\ and \xHH: a name that is no identifier.
  bool Quoted(SourceToken* token, Diagnostic* error);

  const std::string& m_text;
  std::vector<SourceComment>* m_comments = nullptr;
  std::vector<Diagnostic> m_passedOver;
  size_t m_pos = 0;
  size_t m_lineStart = 0;
  int m_line = 1;
};

}  // namespace rulekit

#endif  // RULEKIT_LANGUAGE_LEXER_H
