/*
 * Answers questions about an opcode from its row in the operator table, and turns a name back into
 * its opcode by trying the range from kFirstOpcode to kLastOpcode.
 */
#include "model/OperatorNames.h"

namespace rulekit {

const char* OpcodeName(uint16_t opcode) {
  return OperatorOf(opcode).name;
}

const char* OperatorSymbol(uint16_t opcode) {
  const char* symbol = OperatorOf(opcode).symbol;
  return symbol == nullptr ? "?" : symbol;
}

uint16_t OpcodeOf(const std::string& name) {
  for (uint16_t opcode = kFirstOpcode; opcode <= kLastOpcode; ++opcode) {
    if (name == OpcodeName(opcode)) return opcode;
  }
  return 0;
}

uint8_t UsualMode(uint16_t opcode) {
  const OperatorInfo op = OperatorOf(opcode);
  return op.unary || op.answer == Answer::kLazy ? 1 : 0;
}

}  // namespace rulekit
