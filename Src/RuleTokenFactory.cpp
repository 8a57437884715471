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

namespace {

// Makes a token of kind T in `place` and gives it the type byte read; the
// kind is known here, so setting the type needs no look into the table of
// virtual functions.
template <typename T>
Token* Make(void* place, RuleDataStream& stream, unsigned char type) {
  T* token = new (place) T(stream);
  token->SetType(type);
  return token;
}

}  // namespace

Token* RuleTokenFactory::CreateToken(RuleDataStream& stream, TokenStorage* storage,
                                     RecordDamage* damage) {
  const SBasicType<unsigned char> type(stream);
  Token* pToken = nullptr;
  void* place = storage->bytes;
  switch (type.GetValue()) {
    case kOperatorToken:
      pToken = Make<tkOperator>(place, stream, type.GetValue());
      break;
    case kReservedToken:
      pToken = Make<tkReserved>(place, stream, type.GetValue());
      break;
    case kNumberToken:
      pToken = Make<tkNumber>(place, stream, type.GetValue());
      break;
    case kPciListToken:
      pToken = Make<tkPciList>(place, stream, type.GetValue());
      break;
    case kReferrerToken:
      pToken = Make<tkReferrer>(place, stream, type.GetValue());
      break;
    default:
      break;
  }
  if (pToken == nullptr) {
    ReportUnknownType();
    *damage = RecordDamage::kUnknownToken;
  }
  return pToken;
}

void RuleTokenFactory::ReportUnknownType() {
  ORV_REPORT("0 != pToken");
}
