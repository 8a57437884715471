/*
 * Turns texts such as "5:2=7" into answers keyed by id and index, and hands them out through a
 * callback. ParseReserved reads one such text, and ReadAdapterFile runs it on the first word of
 * each line that is not skipped, keeping the rest as the meaning. AnswerReserved looks answers up
 * with Find and notes in `missing` what was not given.
 */
#include "ReservedValues.h"

#include <cstdlib>

#include "format/FileIo.h"

namespace ruletool {

// ruletool is built on rulekit: its names are ruletool's own.
using namespace rulekit;

namespace {

bool ParseNumber(const std::string& text, unsigned long max, unsigned long* value) {
  // strtoul would take a sign or a leading space, and turn "-1" into a huge value, so these are
  // refused first. The check of `end` below refuses trailing text, as in "12x".
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  char* end = nullptr;
  *value = std::strtoul(text.c_str(), &end, 0);
  return *end == 0 && *value <= max;
}

bool ParseAnswer(const std::string& text, ReservedValues::Answer* answer) {
  if (text.rfind("list:", 0) != 0) {
    unsigned long v = 0;
    if (!ParseNumber(text, 0xFFFFFFFF, &v)) return false;
    answer->number = static_cast<unsigned int>(v);
    return true;
  }
  answer->isList = true;
  const std::string list = text.substr(5);
  // For "1,2" start goes 0, 2, 4 and the loop ends. For "1," start reaches 2, equal to the size,
  // so the empty last piece is still parsed and refused. "list:" alone gives an empty list.
  for (size_t start = 0; !list.empty() && start <= list.size();) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    unsigned long v = 0;
    if (!ParseNumber(list.substr(start, comma - start), 0xFFFF, &v)) return false;
    answer->list.push_back(static_cast<unsigned short>(v));
    start = comma + 1;
  }
  return true;
}

// Dropping '\r' as well lets files with CRLF line ends read the same.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

const ReservedValues::Answer* ReservedValues::Find(unsigned id, unsigned index) const {
  // An exact index wins over kAnyIndex: given "5=1" and "5:2=7", index 2 gets 7 and index 3 gets
  // 1.
  auto found = answers.find({id, static_cast<int>(index)});
  if (found == answers.end()) found = answers.find({id, kAnyIndex});
  return found == answers.end() ? nullptr : &found->second;
}

void AnswerReserved(unsigned short id, unsigned char index, void* context, RuleResult* result) {
  auto* values = static_cast<ReservedValues*>(context);
  const ReservedValues::Answer* answer = values->Find(id, index);
  if (answer == nullptr) {
    values->missing.insert({id, index});
    result->eResultType = eNumber;  // answered so that the evaluation can go on
    result->ulNumber = 0;
    return;
  }
  if (answer->isList) {
    result->eResultType = eList;
    // This points into the stored answer, not a copy, so that entry must stay unchanged while the
    // result is in use.
    result->pList = answer->list.data();
    result->usCount = static_cast<unsigned short>(answer->list.size());
  } else {
    result->eResultType = eNumber;
    result->ulNumber = answer->number;
  }
}

bool ParseReserved(const std::string& text, ReservedValues* values) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos) return false;
  const std::string key = text.substr(0, equals);
  const size_t colon = key.find(':');
  unsigned long id = 0;
  unsigned long index = 0;
  // With no colon, substr takes the whole key.
  if (!ParseNumber(key.substr(0, colon), 0xFFFF, &id)) return false;
  if (colon != std::string::npos && !ParseNumber(key.substr(colon + 1), 0xFF, &index)) return false;
  ReservedValues::Answer answer;
  if (!ParseAnswer(text.substr(equals + 1), &answer)) return false;
  const int slot = colon == std::string::npos ? ReservedValues::kAnyIndex : static_cast<int>(index);
  // A later text for the same key replaces the earlier one; "5" and "5:0" are different keys.
  values->answers[{static_cast<unsigned>(id), slot}] = answer;
  return true;
}

// When a line is refused, the answers of the lines before it stay in `values`.
bool ReadAdapterFile(const std::string& path, ReservedValues* values, std::string* error) {
  std::string text;
  std::string why;
  if (!ReadWholeFile(path, &text, &why)) {
    *error = "cannot read the adapter file " + path + ": " + why;
    return false;
  }
  int number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    // Skipped lines count too, so that the number in an error matches the file.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const size_t blank = line.find_first_of(" \t");
    const std::string value = line.substr(0, blank);
    ReservedValues parsed;
    if (!ParseReserved(value, &parsed)) {
      *error = path + ":" + std::to_string(number) + ": expected ID[:INDEX]=VALUE, not '" + value + "'";
      return false;
    }
    // `parsed` is new for each line and so holds exactly one answer here, which gives the key
    // without parsing it again.
    auto& [key, answer] = *parsed.answers.begin();
    answer.meaning = blank == std::string::npos ? "" : Trimmed(line.substr(blank));
    values->answers[key] = answer;
  }
  return true;
}

}  // namespace ruletool
