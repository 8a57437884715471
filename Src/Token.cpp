#include "Token.h"

// Each kind reads its fields in file order, then takes its own type.

tkOperator::tkOperator(FILE* stream) : m_operandMode(stream), m_opcode(stream) {
  SetType(kOperatorToken);
}

tkReserved::tkReserved(FILE* stream) : m_reservedId(stream), m_tag(stream), m_index(stream) {
  SetType(kReservedToken);
}

tkNumber::tkNumber(FILE* stream) : m_number(stream) { SetType(kNumberToken); }

void tkNumber::Dump() { std::printf("Number: %08x\n", GetNumber()); }

tkPciList::tkPciList(FILE* stream) : m_list(stream) { SetType(kPciListToken); }

tkReferrer::tkReferrer(FILE* stream) : m_ruleId(stream) { SetType(kReferrerToken); }
