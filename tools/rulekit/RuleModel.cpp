/*
 * Translates between the opcodes 261 to 280 and their printed names, formats numbers as hex and
 * gives an opcode's usual operand mode.
 */
#include "RuleModel.h"

#include <cstdio>

namespace ruletool {

namespace {

// Position is the opcode minus 261, so order matters: "and" at index 11 is opcode 272.
const char* const kOpcodeNames[] = {
    "add", "sub", "mul", "div", "gt", "lt", "ge", "le", "eq", "ne", "pci-match",
    "and", "or", "not", "compl", "nop-276", "nop-277", "nop-278", "and-lazy", "or-lazy",
};
constexpr uint16_t kFirstOpcode = 261;
constexpr uint16_t kLastOpcode = 280;

}  // namespace

const char* OpcodeName(uint16_t opcode) {
  if (opcode < kFirstOpcode || opcode > kLastOpcode) return nullptr;
  return kOpcodeNames[opcode - kFirstOpcode];
}

uint16_t OpcodeOf(const std::string& name) {
  for (uint16_t opcode = kFirstOpcode; opcode <= kLastOpcode; ++opcode) {
    if (name == OpcodeName(opcode)) return opcode;
  }
  // Zero lies outside the opcode range, so it can mean an unknown name.
  return 0;
}

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

uint8_t UsualMode(uint16_t opcode) {
  return opcode == 274 || opcode == 275 || opcode == 279 || opcode == 280 ? 1 : 0;
}

}  // namespace ruletool
