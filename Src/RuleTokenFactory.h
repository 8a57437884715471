// The report of a node record whose token type byte names no kind of token.
// It is made from this file, where hosts' logs have always found it: the
// node reader, which decodes every node's fields in one place, calls it.
#ifndef ORV_RULE_TOKEN_FACTORY_H
#define ORV_RULE_TOKEN_FACTORY_H

// Reports "0 != pToken" from Src/RuleTokenFactory.
void ReportUnknownTokenType();

#endif  // ORV_RULE_TOKEN_FACTORY_H
