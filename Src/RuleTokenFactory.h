// The token factory: reads a token record's type byte and has the token of
// that kind read the rest of the record.
#ifndef ORV_RULE_TOKEN_FACTORY_H
#define ORV_RULE_TOKEN_FACTORY_H

#include <cstdio>

#include "Token.h"
#include "ValueHolders.h"

class RuleTokenFactory {
 public:
  // The one factory, created on first use and never destroyed; null only when
  // it could not be created.
  static RuleTokenFactory* GetInstance();

  RuleTokenFactory() = default;
  RuleTokenFactory(const RuleTokenFactory&) = delete;
  RuleTokenFactory& operator=(const RuleTokenFactory&) = delete;
  virtual ~RuleTokenFactory() = default;

  // Reads one token record and makes its token in `storage`; the caller
  // destroys it (~Token) when done with it. Answers null, after the report
  // "0 != pToken", for a type byte that names no token, and sets *damage to
  // kUnknownToken; *damage is left alone when a token was made.
  virtual Token* CreateToken(RuleDataStream& stream, TokenStorage* storage, RecordDamage* damage);

  // The report of a type byte that names no token ("0 != pToken"), made by
  // CreateToken and by the node reader, which decodes the fields itself.
  static void ReportUnknownType();

 private:
  static RuleTokenFactory* g_Instance;
};

#endif  // ORV_RULE_TOKEN_FACTORY_H
