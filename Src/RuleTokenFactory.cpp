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

Token* RuleTokenFactory::CreateToken(FILE* stream, TokenStorage* storage, RecordDamage* damage) {
  const SBasicType<unsigned char> type(stream);
  Token* pToken = nullptr;
  void* place = storage->bytes;
  switch (type.GetValue()) {
    case kOperatorToken: pToken = new (place) tkOperator(stream); break;
    case kReservedToken: pToken = new (place) tkReserved(stream); break;
    case kNumberToken: pToken = new (place) tkNumber(stream); break;
    case kPciListToken: pToken = new (place) tkPciList(stream); break;
    case kReferrerToken: pToken = new (place) tkReferrer(stream); break;
    default: break;
  }
  ORV_ASSERT(0 != pToken);
  if (pToken == nullptr) {
    *damage = RecordDamage::kUnknownToken;
    return nullptr;
  }
  pToken->SetType(type.GetValue());
  return pToken;
}
