// Public declarations of the rule module for its hosts.
//
// A host loads the library, calls GetRuleReader once, LoadRules once, and then
// EvaluateRule as often as it likes. The answer of an evaluation is a
// RuleResult:
//   eNumber: the number is in ulNumber.
//   eList:   pList points to usCount unsigned 16-bit values (on a 32-bit build
//            ulNumber holds the same address). The list belongs to the loaded
//            rules or to the host's callback; never free it.
// Example:
//   RuleResult r;
//   if (GetRuleReader()->EvaluateRule("Name", context, &r, callback)) {
//     if (r.eResultType == eNumber) use(r.ulNumber);
//     else if (r.eResultType == eList) use(r.pList, r.usCount);
//   }
//
// Threads: no call may overlap LoadRules. Once LoadRules has returned,
// EvaluateRule only reads the loaded rules, so any number of threads may
// evaluate at once, each with its own result record; each callback runs on
// the thread that called EvaluateRule, before it returns.
#ifndef ORV_RULE_READER_H
#define ORV_RULE_READER_H

// Building the module, its boundary is exported; hosts need no annotation.
#if defined(ORV_RULE_BUILDING)
#include "OrvPlatform.h"
#define ORV_RULE_API ORV_EXPORT
#else
#define ORV_RULE_API
#endif

// The kinds of a RuleResult.
enum RuleResultType : unsigned char {
  eNumber = 0,     // ulNumber holds an unsigned 32-bit number
  eList = 1,       // pList holds the address of usCount 16-bit values
  eNoResult = 125  // not filled yet: set just before the host is asked for a value
};

// The record in which an evaluation, and a host's callback, answer.
struct RuleResult {
  unsigned char eResultType;  // a RuleResultType
  union {
    unsigned int ulNumber;        // eNumber: the number
    const unsigned short* pList;  // eList: the first of usCount values
  };
  unsigned short usCount;  // eList: the number of 16-bit values
};

// The host's function for reserved values: fills *result with the value that
// `reservedId` and `index` name, either as eNumber with ulNumber, or as eList
// with pList and usCount. `context` is the host's pointer, passed on unchanged.
// A list must stay readable for as long as the host reads the final result.
typedef void (*GetReservedValueProc)(unsigned short reservedId, unsigned char index, void* context,
                                     RuleResult* result);

// The one rule reader of the library. Hosts never destroy it.
class RuleReader {
 public:
  // Loads the installed rules on the first call and answers the number of
  // distinct rule names; every later call answers that number again. A call
  // that cannot load (a file missing or unreadable, a file that changed
  // while it was read, memory running out) answers 0 and keeps nothing, so a
  // later call tries again. Only regular files are read. No other call on
  // the reader may overlap it.
  virtual unsigned int LoadRules() = 0;

  // Evaluates the rule `name` into *result. Answers false, leaving *result as
  // it was, when the name is not known or its evaluation cannot complete: a
  // rule without a tree, an operator without an operand that it evaluates, a
  // reserved value asked for without a callback, or more than 1,000,000
  // steps (each operator, reserved value, list and reference evaluated is a
  // step, and a PCI match one more for each group of four that it compares
  // beyond the first; a rule that refers to itself ends here), or more than
  // 64 MiB of pending operands. `callback` may be null for rules that ask
  // for no reserved value. The callback may evaluate rules itself: those
  // evaluations draw on the same 1,000,000 steps and 64 MiB, and at most 16
  // evaluations may be under way on one thread (a deeper one answers false).
  // The stack that an evaluation takes is small and fixed, whatever the
  // depth of the rule. The module throws nothing; an exception from the
  // callback passes through to the caller with *result as it was.
  virtual bool EvaluateRule(const char* name, void* context, RuleResult* result,
                            GetReservedValueProc callback) = 0;

 protected:
  ~RuleReader() = default;
};

// Answers the library's one reader: the same address for as long as the
// library stays loaded.
extern "C" ORV_RULE_API RuleReader* GetRuleReader();

#endif  // ORV_RULE_READER_H
