// The host side of every benchmark case: the reserved values that the rules
// ask for and the one callback through which every implementation fetches
// them, so that all of them do the same work.
#ifndef BENCH_HOST_H
#define BENCH_HOST_H

#include <cstdint>

#include "ORVRuleReader.h"

namespace bench {

// The probe of the PCI case: matches only the last group of the list.
extern const unsigned short kProbe[4];

// Reserved values: 1 the probe (a list), 2 the link speed 150, 3 the value 0,
// 10 to 17 small numbers for the arithmetic tree.
void HostValue(unsigned short id, unsigned char index, void* context, RuleResult* result);

// The number that `id` answers, through the callback as the rules see it.
inline uint32_t Reserved(unsigned short id) {
  RuleResult result;
  result.eResultType = eNoResult;
  HostValue(id, 0, nullptr, &result);
  return result.ulNumber;
}

}  // namespace bench

#endif  // BENCH_HOST_H
