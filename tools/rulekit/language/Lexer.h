// The rule language's lexer: the source's text as tokens, each with its line
// and column, and the embedded tree form's indented lines taken whole.
#ifndef RULEKIT_LANGUAGE_LEXER_H
#define RULEKIT_LANGUAGE_LEXER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "language/RuleLanguage.h"

namespace rulekit {

enum class TokenType { kEnd, kWord, kName, kNumber, kPunct };

struct SourceToken {
  TokenType type = TokenType::kEnd;
  std::string text;      // a word, a quoted name's bytes, or the punctuation
  uint64_t number = 0;   // saturates past 64 bits
  int line = 1;
  int column = 1;
};

// The language's words that no name may be written as.
bool IsKeyword(const std::string& word);
bool IsIdentifierStart(char c);
bool IsIdentifierChar(char c);

class Lexer {
 public:
  explicit Lexer(const std::string& text) : m_text(text) {}

  // The next token; false with `error` set on text that is no token.
  bool Next(SourceToken* token, SourceError* error);

  // The lines after the current one that are blank or start with a space:
  // an embedded tree. False when the current line goes on after `tree`.
  bool TakeIndentedLines(std::string* lines, int* firstLine);

 private:
  int Column() const { return static_cast<int>(m_pos - m_lineStart) + 1; }
  void SkipSpacesAndComment();
  void SkipBlanks();
  bool Number(SourceToken* token, SourceError* error);

  // "..." with \" \\ and \xHH: a name that is no identifier.
  bool Quoted(SourceToken* token, SourceError* error);

  const std::string& m_text;
  size_t m_pos = 0;
  size_t m_lineStart = 0;
  int m_line = 1;
};

}  // namespace rulekit

#endif  // RULEKIT_LANGUAGE_LEXER_H
