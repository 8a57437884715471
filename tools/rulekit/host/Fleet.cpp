/*
 * Reads a fleet of adapters one at a time and tallies how rule answers differ between two
 * releases. FleetReader::Open must come first, as it settles the format and takes the CSV header
 * that Next uses to name the cells. AnswerKeys turns each answer into a small number, and Impact
 * stores the old release's numbers in a flat table and compares the new ones against it. The old
 * pass therefore has to be recorded before the new one, with the adapters and rules in the same
 * order and the keys taken from the same AnswerKeys.
 */
#include "host/Fleet.h"

#include <algorithm>

#include "host/Answers.h"
#include "model/TextHelpers.h"

namespace rulekit {

namespace {

// The cells of a CSV row: separated by commas, a cell in double quotes may
// hold commas, and "" in it is one quote. False on a quote left open.
bool CsvCells(const std::string& line, std::vector<std::string>* cells) {
  // There is one cell from the start, so an empty line gives one empty cell and a trailing comma
  // adds another. The row a,"b,""c""" gives two cells: a and b,"c".
  cells->assign(1, "");
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // The doubled quote has to be tested before the closing one, or its first half would end the
      // cell. The extra step skips the second half.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cells->back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cells->back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells->push_back("");
    } else {
      cells->back() += c;
    }
  }
  // Trimming comes after the quotes are gone, so blanks at the ends of a quoted cell are dropped
  // as well.
  for (std::string& cell : *cells) cell = Trimmed(cell);
  return !quoted;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool FleetReader::Open(std::string* error) {
  m_file.open(m_path, std::ios::binary);
  if (!m_file) {
    *error = "cannot read the fleet file " + m_path;
    return false;
  }
  // The match is on the exact lower-case ending; a file named "fleet.CSV" is read as the plain
  // form.
  m_csv = EndsWith(m_path, ".csv");
  if (!m_csv) return true;
  std::string header;
  // Blank lines before the header are passed over but counted, so that messages give the right
  // line. A line starting with '#' is not skipped here as it is in Next. A file of blank lines
  // only ends up with a single cell and fails the check below.
  while (std::getline(m_file, header)) {
    ++m_line;
    if (!Trimmed(header).empty()) break;
  }
  std::vector<std::string> cells;
  if (!CsvCells(header, &cells) || cells.size() < 2) {
    *error = Where() + "a CSV fleet file starts with a header row: name, then the reserved values";
    return false;
  }
  m_columns.assign(cells.begin() + 1, cells.end());
  return true;
}

bool FleetReader::Add(const std::string& key, const std::string& value, FleetAdapter* adapter,
                      std::string* error) {
  Diagnostic problem;
  if (!ParseReserved(key + "=" + value, &adapter->values, &problem)) {
    *error = Where() + key + "=" + value + ": " + problem.message;
    return false;
  }
  // Only a declared value has a domain, and ParseReserved held it to it.
  const auto declared = m_declared.find(key);
  if (declared == m_declared.end()) return true;
  const int index = declared->second.index;
  const ReservedValues::Answer* answer =
      adapter->values.Find(declared->second.id, static_cast<unsigned>(std::max(index, 0)));
  if (answer->outsideDomain) adapter->outside.push_back(key + " = " + value);
  return true;
}

bool FleetReader::Next(FleetAdapter* adapter, std::string* error) {
  // The end of the file and a failure both return false; a caller tells them apart by whether the
  // error is empty.
  error->clear();
  std::string line;
  while (std::getline(m_file, line)) {
    ++m_line;
    const std::string text = Trimmed(line);
    if (text.empty() || text[0] == '#') continue;
    // The adapter's object is reused: its declarations are set once.
    adapter->name.clear();
    adapter->line = m_line;
    adapter->values.answers.clear();
    adapter->values.missing.clear();
    adapter->outside.clear();
    if (adapter->values.declared.empty()) adapter->values.declared = m_declared;
    adapter->values.outsideDomainAllowed = true;  // named as outside, not refused
    if (m_csv) {
      std::vector<std::string> cells;
      // The extra one is the name's cell. A shorter row is accepted, its absent cells counting as
      // values not given.
      if (!CsvCells(text, &cells) || cells.size() > m_columns.size() + 1) {
        *error = Where() + "a row has more cells than the header, or a quote left open";
        return false;
      }
      adapter->name = cells[0];
      for (size_t i = 1; i < cells.size(); ++i) {
        if (!cells[i].empty() && !Add(m_columns[i - 1], cells[i], adapter, error)) return false;
      }
    } else {
      size_t at = text.find_first_of(" \t");
      adapter->name = text.substr(0, at);
      // Here `at` is the end of the last word read, or npos once the line is used up. For "nic1
      // 5:2=7 Speed=3" it starts at 4; the next word runs from 5 to 10 and gives "5:2=7", and the
      // one from 11 runs to the line's end.
      while (at != std::string::npos) {
        const size_t start = text.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        at = text.find_first_of(" \t", start);
        const std::string value = text.substr(start, at == std::string::npos ? at : at - start);
        // The split is at the first '=', so a later one stays in the value.
        const size_t equals = value.find('=');
        if (equals == std::string::npos || equals == 0) {
          *error = Where() + "expected ID[:INDEX]=VALUE or NAME=VALUE, found '" + value + "'";
          return false;
        }
        if (!Add(value.substr(0, equals), value.substr(equals + 1), adapter, error)) return false;
      }
    }
    // A CSV row such as ",5" gets this far. Its values were read first, so a bad value is reported
    // before the absent name.
    if (adapter->name.empty()) {
      *error = Where() + "an adapter without a name";
      return false;
    }
    return true;
  }
  return false;
}

// An answer's full form: bit 63 answered, bit 62 a list, bit 61 another
// kind; the low 32 bits the number, or the list's index. Each distinct one
// gets the next key, so that a fleet's answers take 4 bytes each.
uint32_t AnswerKeys::Key(bool answered, const RuleResult& result) {
  uint64_t answer = 0;
  if (answered) {
    answer = uint64_t{1} << 63;
    if (result.eResultType == eNumber) {
      // The number 5 becomes 0x8000000000000005, and the list with index 2 becomes
      // 0xC000000000000002, so a number and a list never share a form.
      answer |= result.ulNumber;
    } else if (result.eResultType != eList) {
      answer |= uint64_t{1} << 61;
    } else {
      answer |= uint64_t{1} << 62 | ListIndex(result.pList, result.usCount);
    }
  }
  // A repeat of the last answer skips the map. The emptiness test is needed because the last key
  // starts at 0, before any answer has that key.
  if (!m_answers.empty() && m_answers[m_lastKey] == answer) return m_lastKey;
  // The size is the next free key, and emplace ignores it when the answer is already known.
  // Pushing only new answers keeps each key equal to its answer's position, which Text relies on.
  const auto found = m_keys.emplace(answer, static_cast<uint32_t>(m_answers.size()));
  if (found.second) m_answers.push_back(answer);
  return m_lastKey = found.first->second;
}

// A list's index among the distinct lists seen; the last one first, since
// a rule usually answers the same list for every adapter.
uint32_t AnswerKeys::ListIndex(const unsigned short* values, unsigned short count) {
  // The sizes are compared first, since std::equal reads `count` values from the stored list
  // without checking its length.
  if (!m_lists.empty() && m_lists[m_lastList].size() == count &&
      std::equal(values, values + count, m_lists[m_lastList].begin()))
    return m_lastList;
  std::vector<uint16_t> list(values, values + count);
  const auto found = m_listIndex.emplace(std::move(list), static_cast<uint32_t>(m_lists.size()));
  if (found.second) m_lists.push_back(found.first->first);
  return m_lastList = found.first->second;
}

std::string AnswerKeys::Text(uint32_t answerKey, bool condition) const {
  // A key that this object did not give out makes at() throw std::out_of_range.
  const uint64_t key = m_answers.at(answerKey);
  if ((key >> 63) == 0) return "false";
  const uint32_t low = static_cast<uint32_t>(key);
  if ((key >> 61 & 1) != 0) return "no result";
  RuleResult result = {};
  result.eResultType = eNumber;
  result.ulNumber = low;
  if ((key >> 62 & 1) != 0) {
    const std::vector<uint16_t>& list = m_lists[low];
    result.eResultType = eList;
    result.pList = list.data();
    result.usCount = static_cast<unsigned short>(list.size());
  }
  return PlainResult(result, condition);
}

void Impact::AddNew(size_t adapter, size_t rule, uint32_t key, const std::string& name) {
  if (m_groups.empty()) m_groups.resize(m_rules.size());
  // The table is laid out row by row, one row per adapter: with 3 rules, rule 1 of adapter 2 is at
  // 2 * 3 + 1 = 7. The index is not checked, so that old answer must already have been added.
  const uint32_t before = m_old[adapter * m_rules.size() + rule];
  if (before == key) return;
  ImpactGroup& group = m_groups[rule][{before, key}];
  group.before = before;
  group.after = key;
  ++group.adapters;
  if (group.names.size() < kNamesKept) group.names.push_back(name);
}

std::vector<ImpactGroup> Impact::Groups(size_t rule) const {
  std::vector<ImpactGroup> groups;
  if (rule >= m_groups.size()) return groups;
  for (const auto& [key, group] : m_groups[rule]) groups.push_back(group);
  // Groups of equal size keep the map's order, by old key and then new key, so the output is the
  // same on each run.
  std::stable_sort(groups.begin(), groups.end(), [](const ImpactGroup& a, const ImpactGroup& b) {
    return a.adapters > b.adapters;
  });
  return groups;
}

// Unchanged answers never enter a group, so the groups' sizes add up to the adapters whose answer
// differs.
uint64_t Impact::Changed(size_t rule) const {
  uint64_t changed = 0;
  for (const ImpactGroup& group : Groups(rule)) changed += group.adapters;
  return changed;
}

}  // namespace rulekit
