/*
 * Reports unconditionally and tests nothing: the caller must already have found the type unknown.
 */
#include "RuleTokenFactory.h"

#include "Report.h"

void ReportUnknownTokenType() {
  ORV_REPORT("0 != pToken");
}
