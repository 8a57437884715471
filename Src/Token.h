// Tokens: the content of one node of a rule tree. Each kind reads its own
// fields from the rule data stream, positioned just behind its type byte.
#ifndef ORV_TOKEN_H
#define ORV_TOKEN_H

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "ValueHolders.h"

// Token type bytes of the file.
enum TokenType : unsigned char {
  kOperatorToken = 0,
  kReservedToken = 1,
  kNumberToken = 2,
  kPciListToken = 3,
  kReferrerToken = 4,
};

// Tokens live only while their node record is read: the node's compiled form
// keeps what evaluation needs (a list keeps its values, which come from the
// rule data arena).
class Token {
 public:
  Token() = default;
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;
  virtual ~Token() = default;

  virtual void SetType(unsigned char type) { m_tokenType = SBasicType<unsigned char>(type); }
  unsigned char GetType() const { return m_tokenType.GetValue(); }

 private:
  SBasicType<unsigned char> m_tokenType;
};

// An operator: which children it evaluates (the operand mode) and what it
// does with them (the opcode).
class tkOperator : public Token {
 public:
  explicit tkOperator(RuleDataStream& stream);
  unsigned char GetOperandMode() const { return m_operandMode.GetValue(); }
  unsigned short GetOpcode() const { return m_opcode.GetValue(); }

 private:
  SBasicType<unsigned char> m_operandMode;
  SBasicType<unsigned short> m_opcode;
};

// A value that only the host knows, fetched through its callback.
class tkReserved : public Token {
 public:
  explicit tkReserved(RuleDataStream& stream);
  unsigned short GetReservedId() const { return m_reservedId.GetValue(); }
  unsigned char GetIndex() const { return m_index.GetValue(); }

 private:
  SBasicType<unsigned short> m_reservedId;
  SBasicType<unsigned char> m_tag;  // carried from the file; nothing reads it
  SBasicType<unsigned char> m_index;
};

// A 32-bit constant.
class tkNumber : public Token {
 public:
  explicit tkNumber(RuleDataStream& stream);
  unsigned int GetNumber() const { return m_number.GetValue(); }

  // Prints "Number: %08x\n" with the number to standard output.
  virtual void Dump();

 private:
  SBasicType<unsigned int> m_number;
};

// A list of 16-bit values, taken in groups of four as PCI identities.
class tkPciList : public Token {
 public:
  explicit tkPciList(RuleDataStream& stream);
  virtual unsigned short GetCount() { return Count(); }
  unsigned short Count() const { return m_list.GetCount().GetValue(); }

  // The first value, or null when the list holds none. Valid as long as the
  // token; the caller must not release it.
  const unsigned short* GetValues() const { return m_list.GetValues(); }

  // False when the values' storage could not be obtained: they were left
  // unread in the stream.
  bool HoldsItsValues() const {
    return m_list.GetCount().GetValue() == 0 || m_list.GetValues() != nullptr;
  }

 private:
  SBasicArray<unsigned short, SBasicType<unsigned short>> m_list;
};

// A reference to another rule, evaluated in this token's place.
class tkReferrer : public Token {
 public:
  explicit tkReferrer(RuleDataStream& stream);
  unsigned short GetRuleId() const { return m_ruleId.GetValue(); }

 private:
  SBasicType<unsigned short> m_ruleId;
};

// Room for a token of any kind, made in place by the token factory.
struct TokenStorage {
  static constexpr size_t kSize =
      std::max({sizeof(tkOperator), sizeof(tkReserved), sizeof(tkNumber), sizeof(tkPciList),
                sizeof(tkReferrer)});
  alignas(std::max_align_t) unsigned char bytes[kSize];
};

#endif  // ORV_TOKEN_H
