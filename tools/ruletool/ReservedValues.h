// The host's answers for reserved values that ruletool eval gives the module:
// from the command line (--reserved) or an adapter file (--adapter), which
// also says what each value stands for.
#ifndef RULETOOL_RESERVED_VALUES_H
#define RULETOOL_RESERVED_VALUES_H

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ORVRuleReader.h"

namespace ruletool {

struct ReservedValues {
  struct Answer {
    bool isList = false;
    unsigned int number = 0;
    std::vector<unsigned short> list;
    std::string meaning;  // what the value stands for, from an adapter file
  };
  static constexpr int kAnyIndex = -1;
  // By id and index; kAnyIndex answers for every index of an id.
  std::map<std::pair<unsigned, int>, Answer> answers;
  std::set<std::pair<unsigned, unsigned>> missing;  // asked for, not given

  const Answer* Find(unsigned id, unsigned index) const;
};

// The module's callback: answers from the ReservedValues that `context`
// points to; a value not given is recorded as missing and answered as 0.
void AnswerReserved(unsigned short id, unsigned char index, void* context, RuleResult* result);

// Adds one answer, ID[:INDEX]=NUMBER or ID[:INDEX]=list:V,V,... (decimal or
// 0x hex); false when the text is not one.
bool ParseReserved(const std::string& text, ReservedValues* values);

// Adds the answers of an adapter file: one per line, ID[:INDEX]=VALUE as for
// --reserved, then what the value stands for; blank lines and lines starting
// with '#' are skipped. False with `error` naming the file and line.
bool ReadAdapterFile(const std::string& path, ReservedValues* values, std::string* error);

}  // namespace ruletool

#endif  // RULETOOL_RESERVED_VALUES_H
