#include "RuleTokenFactory.h"

#include <new>

#include "Report.h"

RuleTokenFactory* RuleTokenFactory::g_Instance = nullptr;

RuleTokenFactory* RuleTokenFactory::GetInstance() {
  if (g_Instance == nullptr) {
    g_Instance = new (std::nothrow) RuleTokenFactory();
    ORV_ASSERT(0 != g_Instance);
  }
  return g_Instance;
}

Token* RuleTokenFactory::CreateToken(FILE* stream) {
  RecordDamage damage = RecordDamage::kNone;
  return CreateToken(stream, &damage);
}

Token* RuleTokenFactory::CreateToken(FILE* stream, RecordDamage* damage) {
  const SBasicType<unsigned char> type(stream);
  Token* pToken = nullptr;
  switch (type.GetValue()) {
    case kOperatorToken: pToken = new (std::nothrow) tkOperator(stream); break;
    case kReservedToken: pToken = new (std::nothrow) tkReserved(stream); break;
    case kNumberToken: pToken = new (std::nothrow) tkNumber(stream); break;
    case kPciListToken: pToken = new (std::nothrow) tkPciList(stream); break;
    case kReferrerToken: pToken = new (std::nothrow) tkReferrer(stream); break;
    default:
      ORV_ASSERT(0 != pToken);
      *damage = RecordDamage::kUnknownToken;
      return nullptr;
  }
  ORV_ASSERT(0 != pToken);
  if (pToken == nullptr) {
    *damage = RecordDamage::kNoMemory;
    return nullptr;
  }
  pToken->SetType(type.GetValue());
  return pToken;
}
