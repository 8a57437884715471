#include "Token.h"

// Each kind reads its fields in file order, then takes its own type.

tkOperator::tkOperator(RuleDataStream& stream) : m_operandMode(stream), m_opcode(stream) {
  SetType(kOperatorToken);
}

tkReserved::tkReserved(RuleDataStream& stream)
    : m_reservedId(stream), m_tag(stream), m_index(stream) {
  SetType(kReservedToken);
}

tkNumber::tkNumber(RuleDataStream& stream) : m_number(stream) {
  SetType(kNumberToken);
}

void tkNumber::Dump() {
  std::printf("Number: %08x\n", GetNumber());
}

tkPciList::tkPciList(RuleDataStream& stream) : m_list(stream) {
  SetType(kPciListToken);
}

tkReferrer::tkReferrer(RuleDataStream& stream) : m_ruleId(stream) {
  SetType(kReferrerToken);
}
