/*
 * Turns rule answers into text: plain lines for a person, JSON for a program, a DOT picture of a
 * traced evaluation and a listing of an adapter's reserved values. RuleAnswer::Take fills an
 * answer from an evaluation and gives it its own copy of a list, which the formatters read
 * afterwards. The plain and the JSON forms share one test of whether a number counts as a
 * condition's yes or no, so they agree on it. TracePicture reuses the plain line as its title.
 */
#include "host/Answers.h"

#include "host/Trace.h"
#include "model/RuleModel.h"
#include "model/TextHelpers.h"

namespace rulekit {

namespace {

// A number as a person reads it: small ones alone, larger ones with hex beside.
std::string PlainNumber(unsigned int number) {
  std::string text = std::to_string(number);
  return number < 10 ? text : text + " (" + Hex(number) + ")";
}

// A condition that answered as one: 0 or 1. (Another number from a
// condition's tree, as eq over a list keeps the record's number, is a number.)
bool AnsweredAsCondition(const RuleResult& result, bool condition) {
  return condition && result.eResultType == eNumber && result.ulNumber <= 1;
}
bool AnsweredAsCondition(const RuleAnswer& answer) {
  return AnsweredAsCondition(answer.result, answer.condition);
}

std::string PlainValue(const RuleAnswer& answer) {
  return PlainResult(answer.result, answer.condition);
}

// The answered flag is tested before the result type, so a failed evaluation is "false" whatever
// its result holds. A condition's tree that gave 5 is a "number", and a result that is neither
// number nor list is "none".
const char* Kind(const RuleAnswer& answer) {
  if (!answer.answered) return "false";
  switch (answer.result.eResultType) {
    case eNumber:
      return AnsweredAsCondition(answer) ? "condition" : "number";
    case eList:
      return "list";
    default:
      return "none";
  }
}

// An object carries at most one of reason, value and list; the kind "none" comes with none of
// them. A condition's value stays 0 or 1 here, where the plain form says no or yes. Missing
// reserved values are added to a failed answer too.
std::string JsonAnswer(const RuleAnswer& answer) {
  std::string out =
      "{\"name\": " + JsonString(answer.name) + ", \"kind\": \"" + Kind(answer) + "\"";
  if (!answer.answered) {
    out += ", \"reason\": " + JsonString(answer.whyNot);
  } else if (answer.result.eResultType == eNumber) {
    out += ", \"value\": " + std::to_string(answer.result.ulNumber);
  } else if (answer.result.eResultType == eList) {
    out += ", \"list\": [";
    for (size_t i = 0; i < answer.list.size(); ++i) {
      out += (i == 0 ? "" : ", ") + std::to_string(answer.list[i]);
    }
    out += "]";
  }
  if (!answer.missing.empty()) {
    out += ", \"missingReserved\": [";
    for (size_t i = 0; i < answer.missing.size(); ++i) {
      out += (i == 0 ? "" : ", ") + std::string("{\"id\": ") +
             std::to_string(answer.missing[i].first) +
             ", \"index\": " + std::to_string(answer.missing[i].second) + "}";
    }
    out += "]";
  }
  return out + "}";
}

}  // namespace

std::string PlainResult(const RuleResult& result, bool condition) {
  if (AnsweredAsCondition(result, condition)) return result.ulNumber == 1 ? "yes" : "no";
  if (result.eResultType == eNumber) return PlainNumber(result.ulNumber);
  return Tracer::Describe(result);
}

void RuleAnswer::Take(bool evaluated, const RuleResult& answer, const ReservedValues& values) {
  answered = evaluated;
  result = answer;
  // The values are copied and the pointer moved to the copy, so the answer no longer depends on
  // the memory that the evaluation pointed to. The pointer holds only as long as this object's
  // list is left unchanged.
  if (evaluated && answer.eResultType == eList && answer.pList != nullptr) {
    list.assign(answer.pList, answer.pList + answer.usCount);
    result.pList = list.data();
  }
  missing.assign(values.missing.begin(), values.missing.end());
}

std::string PlainAnswer(const RuleAnswer& answer) {
  if (!answer.answered) return answer.name + ": false (" + answer.whyNot + ")\n";
  return answer.name + ": " + PlainValue(answer) +
         (answer.missing.empty() ? "" : " (with missing reserved values taken as 0)") + "\n";
}

std::string TracePicture(const Tracer& tracer, const RuleSet& rules, const NamesById& namesById,
                         const SourceNames& names, const RuleAnswer& answer,
                         std::vector<uint16_t>* undrawn) {
  std::vector<const Rule*> entered;
  for (uint16_t id : tracer.RulesEntered()) {
    const auto rule = rules.find(id);
    if (rule != rules.end()) {
      entered.push_back(rule->second);
    } else {
      undrawn->push_back(id);
    }
  }
  const NodeValues values = tracer.Values();
  std::string title = PlainAnswer(answer);
  title.pop_back();  // the line's end
  return DotGraph(entered, &namesById, &names, &values, title);
}

std::string JsonAnswers(unsigned loaded, const std::vector<RuleAnswer>& answers) {
  std::string out = "{\"loaded\": " + std::to_string(loaded) + ", \"rules\": [";
  for (size_t i = 0; i < answers.size(); ++i)
    out += (i == 0 ? "\n  " : ",\n  ") + JsonAnswer(answers[i]);
  return out + (answers.empty() ? "]}\n" : "\n]}\n");
}

// The source's name for reserved value `id` at `index` (any tag), or "".
std::string ReservedName(const std::map<ReservedKey, std::string>& names, unsigned id, int index) {
  // A value given for any index is looked up under index 0. Where several tags share the id and
  // index, the first in map order gives the name.
  const uint8_t wanted = static_cast<uint8_t>(index == ReservedValues::kAnyIndex ? 0 : index);
  for (const auto& [key, name] : names) {
    if (std::get<0>(key) == id && std::get<1>(key) == wanted) return name;
  }
  return "";
}

std::string AdapterText(const std::string& source, const ReservedValues& values,
                        const std::map<ReservedKey, std::string>& names) {
  // The colon counts as a separator too, so "C:nic.txt" is headed "nic.txt".
  const size_t slash = source.find_last_of("/\\:");
  const std::string file = slash == std::string::npos ? source : source.substr(slash + 1);
  std::string out = "The adapter assumed (" + file + "):\n";
  for (const auto& [key, answer] : values.answers) {
    std::string name = "reserved " + std::to_string(key.first);
    if (key.second != ReservedValues::kAnyIndex) name += " index " + std::to_string(key.second);
    const std::string declared = ReservedName(names, key.first, key.second);
    if (!declared.empty()) name += " (" + declared + ")";
    std::string value = PlainNumber(answer.number);
    if (answer.isList) {
      // A temporary result lets a stored list print just as an evaluated one does. It borrows the
      // values, and Describe has made its text before the wrapper goes.
      RuleResult list = {};
      list.eResultType = eList;
      list.pList = answer.list.data();
      list.usCount = static_cast<unsigned short>(answer.list.size());
      value = Tracer::Describe(list);
    }
    out +=
        "  " + name + (answer.meaning.empty() ? "" : ", " + answer.meaning) + ": " + value + "\n";
  }
  return out;
}

}  // namespace rulekit
