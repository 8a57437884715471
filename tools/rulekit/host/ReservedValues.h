// The host's answers for reserved values that eval gives the module:
// from the command line (--reserved) or an adapter file (--adapter), which
// also says what each value stands for.
#ifndef RULEKIT_HOST_RESERVED_VALUES_H
#define RULEKIT_HOST_RESERVED_VALUES_H

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ORVRuleReader.h"
#include "language/RuleLanguage.h"

namespace rulekit {

struct ReservedValues {
  struct Answer {
    bool isList = false;
    unsigned int number = 0;
    std::vector<unsigned short> list;
    std::string meaning;         // what the value stands for, from an adapter file
    bool outsideDomain = false;  // outside its declared domain, where that was allowed
  };
  static constexpr int kAnyIndex = -1;
  // By id and index; kAnyIndex answers for every index of an id.
  std::map<std::pair<unsigned, int>, Answer> answers;
  std::set<std::pair<unsigned, unsigned>> missing;  // asked for, not given
  // The source's declarations, by name, when a source is known: values may
  // be given by name, and each must be of its declared kind.
  struct Declared {
    unsigned id;
    int index;
    bool isList;
    const ReservedDomain* domain = nullptr;  // what hosts answer, where declared
  };
  std::map<std::string, Declared> declared;
  // Whether a value outside its declared domain may be given: to see what
  // the rules do with an answer that hosts do not give.
  bool outsideDomainAllowed = false;

  const Answer* Find(unsigned id, unsigned index) const;
};

// The reserved values that a compiled source declares, by name, with their
// kinds and domains (which point into `compiled`).
std::map<std::string, ReservedValues::Declared> DeclaredValues(const CompiledRules& compiled);

// The module's callback: answers from the ReservedValues that `context`
// points to; a value not given is recorded as missing and answered as 0.
void AnswerReserved(unsigned short id, unsigned char index, void* context, RuleResult* result);

// Adds one answer, ID[:INDEX]=VALUE or NAME=VALUE (a declared name), where
// VALUE is a number, a list ([0x1B4:0x42:*:*], one identity
// 0x1B4:0x42:0x1C0:0x7, or list:V,V,...), decimal or 0x hex. A value of a
// declared reserved value must be of its kind and, unless
// `outsideDomainAllowed`, inside its domain. False with `error` saying which
// part is wrong, at its column.
bool ParseReserved(const std::string& text, ReservedValues* values, rulekit::Diagnostic* error);

// Adds the answers of an adapter file: one per line, ID[:INDEX]=VALUE as for
// --reserved, then what the value stands for; blank lines and lines starting
// with '#' are skipped. False with `error` naming the file, line and column.
bool ReadAdapterFile(const std::string& path, ReservedValues* values, std::string* error);
// The same of an adapter file's text, its errors naming it `path`.
bool ReadAdapterText(const std::string& text, const std::string& path, ReservedValues* values,
                     std::string* error);

}  // namespace rulekit

#endif  // RULEKIT_HOST_RESERVED_VALUES_H
