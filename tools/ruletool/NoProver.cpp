// ruletool diff, solve and check --deep where ruletool is built without Z3:
// each says so.
#include <cstdio>

#include "Commands.h"

namespace {

const char kWithoutZ3[] =
    "ruletool was built without Z3 (ORV_WITH_Z3, Debian's libz3-dev): diff, solve and check --deep "
    "need it\n";

// Ends with the status that the proving commands give for work they could not do.
int SayWithoutZ3(const ruletool::Arguments&) {
  std::fputs(kWithoutZ3, stderr);
  return kExitUsage;
}

}  // namespace

// Answers -1, which no count of errors can be, so that a caller can tell it from a finished check.
int ruletool::RunDeepCheck(const std::string&, const std::string&, const CompiledRules&,
                           const WarningOptions&, size_t*) {
  std::fputs(kWithoutZ3, stderr);
  return -1;
}

// Accepts arguments in any number, so that a full command line gets the message about Z3 and not a
// complaint about its count.
const ruletool::Command ruletool::kCommandDiff = {
    "diff",
    "say, proved, what a rule set change does to every adapter (needs Z3)",
    kWithoutZ3,
    {},
    {},
    {},
    0,
    ruletool::kAnyNumber,
    SayWithoutZ3,
};

const ruletool::Command ruletool::kCommandSolve = {
    "solve",
    "find an adapter for which an expression holds (needs Z3)",
    kWithoutZ3,
    {},
    {},
    {},
    0,
    ruletool::kAnyNumber,
    SayWithoutZ3,
};
