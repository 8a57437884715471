// A tiny host linked against the installed library. Without arguments it
// checks that the reader is there; with an adapter file and rule names it
// loads the installed rules and prints each rule's answer for that adapter
// as "NAME=NUMBER", "NAME=V,V,..." for a list or "NAME=false", so that a
// test can hold it against what ruletool eval answers.
#include <ORVRuleReader.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The adapter's answers by reserved id: "ID=NUMBER" or "ID=list:V,V,...",
// numbers decimal or 0x hex, what follows a value ignored, '#' lines too.
struct Answer {
  bool isList = false;
  unsigned int number = 0;
  std::vector<unsigned short> list;
};
using Adapter = std::map<unsigned short, Answer>;

bool ReadAdapter(const char* path, Adapter* adapter) {
  std::ifstream file(path);
  if (!file) return false;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    Answer& answer = (*adapter)[static_cast<unsigned short>(std::stoul(line, nullptr, 0))];
    std::istringstream value(line.substr(equals + 1));
    std::string text;
    value >> text;
    if (text.rfind("list:", 0) != 0) {
      answer.number = static_cast<unsigned int>(std::stoul(text, nullptr, 0));
      continue;
    }
    answer.isList = true;
    std::istringstream values(text.substr(5));
    for (std::string item; std::getline(values, item, ',');)
      answer.list.push_back(static_cast<unsigned short>(std::stoul(item, nullptr, 0)));
  }
  return true;
}

void GetReservedValue(unsigned short reservedId, unsigned char, void* context, RuleResult* result) {
  const Adapter& adapter = *static_cast<const Adapter*>(context);
  const auto found = adapter.find(reservedId);
  if (found == adapter.end()) return;  // unanswered
  if (found->second.isList) {
    result->eResultType = eList;
    result->pList = found->second.list.data();
    result->usCount = static_cast<unsigned short>(found->second.list.size());
  } else {
    result->eResultType = eNumber;
    result->ulNumber = found->second.number;
  }
}

}  // namespace

int main(int argc, char** argv) {
  RuleReader* reader = GetRuleReader();
  if (reader == nullptr || reader != GetRuleReader()) return 1;
  if (argc == 1) {
    RuleResult result{};
    result.eResultType = eNumber;
    result.ulNumber = 7;
    if (reader->EvaluateRule("NoSuchRule", nullptr, &result, nullptr)) return 1;
    std::printf("consumer: reader ready\n");
    return result.ulNumber == 7 ? 0 : 1;
  }
  Adapter adapter;
  if (!ReadAdapter(argv[1], &adapter)) {
    std::fprintf(stderr, "consumer: cannot read the adapter file %s\n", argv[1]);
    return 2;
  }
  if (reader->LoadRules() == 0) {
    std::fprintf(stderr, "consumer: no rules loaded\n");
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    RuleResult result{};
    if (!reader->EvaluateRule(argv[i], &adapter, &result, &GetReservedValue)) {
      std::printf("%s=false\n", argv[i]);
    } else if (result.eResultType == eList) {
      std::printf("%s=", argv[i]);
      for (unsigned short k = 0; k < result.usCount; ++k)
        std::printf("%s%u", k == 0 ? "" : ",", result.pList[k]);
      std::printf("\n");
    } else {
      std::printf("%s=%u\n", argv[i], result.ulNumber);
    }
  }
  return 0;
}
