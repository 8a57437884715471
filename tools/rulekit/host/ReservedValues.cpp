/*
 * Parses the reserved values a user supplies and serves them to the rule module through a
 * callback. Each accepted text becomes an answer keyed by id and index; adapter text goes line by
 * line through the same parser as a single argument. Where a source's declarations are known, they
 * resolve names and check the kind and domain of a value before it is stored. During evaluation
 * the callback looks answers up in the same structure and records there what it could not find.
 */
#include "host/ReservedValues.h"

#include <cstdlib>

#include "model/FileIo.h"
#include "model/TextHelpers.h"
#include "ruletest/TestFile.h"

namespace rulekit {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A decimal or 0x hex number of `text` up to `max`; false when it is none.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long* value) {
  // The first character must be a digit because strtoul itself accepts leading blanks and signs,
  // and would turn "-1" into a huge number.
  if (text.empty() || !IsDigit(text[0])) return false;
  char* end = nullptr;
  // The base is chosen here so that a leading zero does not mean octal: "010" is 10, and "0x1B4"
  // is 436. A bare "0x" is read as decimal, stops at the x and is refused.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  *value = std::strtoul(text.c_str(), &end, hex ? 16 : 10);
  return *end == 0 && *value <= max;
}

bool Fail(Diagnostic* error, size_t column, const std::string& message) {
  *error = {1, static_cast<int>(column), message};
  return false;
}

}  // namespace

// An answer for the exact index goes before one for the whole id: given 5=1 and 5:2=9, index 2
// gets 9 and index 3 gets 1.
const ReservedValues::Answer* ReservedValues::Find(unsigned id, unsigned index) const {
  auto found = answers.find({id, static_cast<int>(index)});
  if (found == answers.end()) found = answers.find({id, kAnyIndex});
  return found == answers.end() ? nullptr : &found->second;
}

std::map<std::string, ReservedValues::Declared> DeclaredValues(const CompiledRules& compiled) {
  std::map<std::string, ReservedValues::Declared> declared;
  // The key's third part is dropped, as answers are told apart by id and index alone.
  for (const auto& [key, name] : compiled.reservedNames) {
    const auto domain = compiled.domains.find(key);
    declared[name] = {std::get<0>(key), std::get<1>(key), compiled.reservedLists.count(key) != 0,
                      domain == compiled.domains.end() ? nullptr : &domain->second};
  }
  return declared;
}

void AnswerReserved(unsigned short id, unsigned char index, void* context, RuleResult* result) {
  auto* values = static_cast<ReservedValues*>(context);
  const ReservedValues::Answer* answer = values->Find(id, index);
  if (answer == nullptr) {
    // The real index is recorded, not kAnyIndex; the set keeps one entry however often the value
    // is asked for.
    values->missing.insert({id, index});
    result->eResultType = eNumber;  // answered so that the evaluation can go on
    result->ulNumber = 0;
    return;
  }
  if (answer->isList) {
    result->eResultType = eList;
    // The result borrows the answer's own storage, so the answers must not change while the result
    // is in use.
    result->pList = answer->list.data();
    result->usCount = static_cast<unsigned short>(answer->list.size());
  } else {
    result->eResultType = eNumber;
    result->ulNumber = answer->number;
  }
}

// Nothing is written to `values` until each check has passed, so a refused text leaves the earlier
// answers as they were.
bool ParseReserved(const std::string& text, ReservedValues* values, Diagnostic* error) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) {
    return Fail(error, 1, "expected ID[:INDEX]=VALUE or NAME=VALUE, found '" + text + "'");
  }
  const std::string key = text.substr(0, equals);
  unsigned id = 0;
  int index = ReservedValues::kAnyIndex;
  const ReservedValues::Declared* declared = nullptr;
  // A leading digit decides that the key is an id; another key is looked up as a declared name.
  if (IsDigit(key[0])) {
    const size_t colon = key.find(':');
    unsigned long number = 0;
    if (!ParseNumber(key.substr(0, colon), 0xFFFF, &number)) {
      return Fail(error, 1,
                  "expected a reserved id from 0 to 65535, found '" + key.substr(0, colon) + "'");
    }
    id = static_cast<unsigned>(number);
    if (colon != std::string::npos) {
      const std::string indexText = key.substr(colon + 1);
      // The wide limit lets a well-formed but large index, such as 300, reach the more exact
      // message below.
      if (!ParseNumber(indexText, 0xFFFFFFFF, &number)) {
        return Fail(error, colon + 2, "expected an index from 0 to 255, found '" + indexText + "'");
      }
      if (number > 0xFF) return Fail(error, colon + 2, "the index " + indexText + " is over 255");
      index = static_cast<int>(number);
    }
    // An id given as a number is still held to the source's declaration. Without an index, a
    // declaration for any index of that id matches.
    for (const auto& [name, declaration] : values->declared) {
      if (declaration.id == id &&
          (index == ReservedValues::kAnyIndex || declaration.index == index)) {
        declared = &declaration;
      }
    }
  } else {
    const auto found = values->declared.find(key);
    if (found == values->declared.end()) {
      return Fail(
          error, 1,
          values->declared.empty()
              ? "'" + key + "' is a name, and names come with a source (SOURCE.rules or --source)"
              : "'" + key + "' names no reserved value of the source");
    }
    declared = &found->second;
    id = declared->id;
    index = declared->index;
  }
  TestValue value;
  Diagnostic valueError;
  if (!ParseHostValue(text.substr(equals + 1), &value, &valueError)) {
    // The value's own column counts from 1 and the value starts at column equals + 2: in "5=x" the
    // equals sign is at offset 1, so column 1 of the value is column 3 of the text.
    return Fail(error, equals + 1 + static_cast<size_t>(valueError.column), valueError.message);
  }
  const bool isList = value.kind == TestValue::Kind::kList;
  if (declared != nullptr && declared->isList != isList) {
    return Fail(error, equals + 2,
                std::string("the source declares this value as ") +
                    (declared->isList ? "a list" : "a number") + ", and " +
                    (isList ? "a list" : "a number") + " is given");
  }
  // Without a declared domain nothing counts as outside. The flag is kept with the answer, so an
  // allowed exception can still be told apart later.
  const bool outside =
      declared != nullptr && declared->domain != nullptr &&
      !(isList ? declared->domain->Contains(value.list) : declared->domain->Contains(value.number));
  if (outside && !values->outsideDomainAllowed) {
    return Fail(error, equals + 2,
                "'" + text.substr(equals + 1) + "' is outside the declared domain, " +
                    declared->domain->Text() + ": no host answers it (--outside-domain allows it)");
  }
  ReservedValues::Answer answer;
  answer.isList = isList;
  answer.outsideDomain = outside;
  answer.number = value.number;
  answer.list.assign(value.list.begin(), value.list.end());
  // A second answer for the same id and index replaces the first.
  values->answers[{id, index}] = answer;
  return true;
}

bool ReadAdapterFile(const std::string& path, ReservedValues* values, std::string* error) {
  std::string text;
  std::string why;
  if (!ReadWholeFile(path, &text, &why)) {
    *error = "cannot read the adapter file " + path + ": " + why;
    return false;
  }
  return ReadAdapterText(text, path, values, error);
}

bool ReadAdapterText(const std::string& text, const std::string& path, ReservedValues* values,
                     std::string* error) {
  int number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // The last line may end without a line break.
    if (end == std::string::npos) end = text.size();
    const size_t lineStart = start;
    const std::string line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    ++number;
    if (line.empty() || line[0] == '#') continue;
    // The line was trimmed, so its indent is added back to place errors in the raw text: in "
    // 5=x" column 3 is reported as 5.
    const size_t indent = text.substr(lineStart).find_first_not_of(" \t");
    const std::string where = path + ":" + std::to_string(number) + ":";
    const size_t blank = line.find_first_of(" \t");
    const std::string value = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? "" : Trimmed(line.substr(blank));
    // The value ends at the first blank: say so where a blank cut it short.
    const bool cutAtEquals = (value.find('=') == std::string::npos && rest.rfind("=", 0) == 0) ||
                             (value.back() == '=' && !rest.empty());
    // Both "5 = 1", cut to "5", and "5= 1", cut to "5=", end up here, instead of being parsed as
    // half a value with the rest taken for its meaning.
    if (cutAtEquals) {
      *error = where + std::to_string(indent + value.size() + 1) +
               ": write ID=VALUE without spaces around '='";
      return false;
    }
    if (!value.empty() && value.back() == ',') {
      *error =
          where + std::to_string(indent + value.size() + 1) +
          ": the list's values are written with spaces: write them without, as 1=list:0x1B4,0x42";
      return false;
    }
    // A scratch object receives this line's answer, which makes it easy to find afterwards; it
    // needs the caller's declarations and domain setting to apply the same checks.
    ReservedValues parsed;
    parsed.declared = values->declared;
    parsed.outsideDomainAllowed = values->outsideDomainAllowed;
    Diagnostic problem;
    if (!ParseReserved(value, &parsed, &problem)) {
      *error = where + std::to_string(indent + static_cast<size_t>(problem.column)) + ": " +
               problem.message;
      return false;
    }
    // A successful parse stored exactly one answer in the scratch object, so begin() is valid.
    auto& [key, answer] = *parsed.answers.begin();
    answer.meaning = rest;
    // Answers of earlier lines stay in `values` when a later line fails.
    values->answers[key] = answer;
  }
  return true;
}

}  // namespace rulekit
