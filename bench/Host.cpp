/*
 * Answers reserved values from fixed data, so repeated runs see the same numbers.
 */
#include "Host.h"

namespace bench {

const unsigned short kProbe[4] = {0x10EC, 0x8168, 0x1043, 0x8554};

void HostValue(unsigned short id, unsigned char, void*, RuleResult* result) {
  if (id == 1) {
    result->eResultType = eList;
    result->pList = kProbe;
    result->usCount = 4;
    return;
  }
  result->eResultType = eNumber;
  // Id 15 gives 7, id 16 wraps round to 1.
  result->ulNumber = id == 2 ? 150 : id == 3 ? 0 : id >= 10 && id <= 17 ? (id - 9) % 7 + 1 : 0;
}

}  // namespace bench
