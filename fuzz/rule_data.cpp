// Loads arbitrary bytes as rule data, then evaluates every loaded tree with a
// host that answers numbers and lists of every length, empty and short ones
// included.
#include "FuzzTarget.h"
#include "Report.h"
#include "RuleDataArena.h"
#include "RuleTreeEvaluator.h"
#include "RuleTreeSet.h"

namespace {

const unsigned short kPool[16] = {0x8086, 0x10D3, 0xFFFF, 0xFFFF, 0x10EC, 0x8168, 0x1043, 0x8554,
                                  0xFFFF, 0x0001, 0x0002, 0x0003, 0x8086, 0xFFFF, 0x103C, 0x7044};

void Answer(unsigned short id, unsigned char index, void*, RuleResult* result) {
  switch ((id + index) % 4) {
    case 0:
      result->eResultType = eNumber;
      result->ulNumber = id * 2654435761u + index;
      break;
    case 1:
    case 2:
      result->eResultType = eList;
      result->usCount = static_cast<unsigned short>((id ^ index) % 17);  // 0 to 16 values
      result->pList = result->usCount == 0 && id % 2 == 0 ? nullptr : kPool;
      break;
    default:
      break;  // left unfilled
  }
}

void Quiet(const char*, const char*, int) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetReportHook(&Quiet);
  FILE* stream = StreamOver(data, size);
  if (stream == nullptr) return 0;
  const RuleDataArena::Mark mark = RuleDataArena::CurrentMark();
  {
    RuleTreeSet set(stream);
    fclose(stream);
    RuleTreeSet* saved = RuleTreeSet::ReplaceInstanceForTesting(&set);
    for (const auto& [id, tree] : set.Trees()) {
      RuleTreeEvaluator evaluator(id % 5 == 0 ? nullptr : &Answer);
      RuleResult result = {};
      evaluator.EvaluateTree(SBasicType<unsigned short>(static_cast<unsigned short>(id)), nullptr,
                             result);
    }
    RuleTreeSet::ReplaceInstanceForTesting(saved);
  }
  RuleDataArena::ReleaseToMark(mark);
  return 0;
}
