// The operators as the tools write them, from the module's one table of
// their meaning (Operators.h): the text form's names, and the mode that the
// language writes.
#ifndef RULEKIT_OPERATOR_NAMES_H
#define RULEKIT_OPERATOR_NAMES_H

#include <cstdint>
#include <string>

#include "Operators.h"

namespace rulekit {

// The text form's names of opcodes 261 to 280; null for others.
const char* OpcodeName(uint16_t opcode);
// The rule language's symbol of an opcode, for messages; "?" for none.
const char* OperatorSymbol(uint16_t opcode);
// The opcode of a name, or 0 when it names none.
uint16_t OpcodeOf(const std::string& name);

// The operand mode an opcode usually has: 1 for the unary and lazy opcodes, 0 otherwise.
uint8_t UsualMode(uint16_t opcode);

}  // namespace rulekit

#endif  // RULEKIT_OPERATOR_NAMES_H
