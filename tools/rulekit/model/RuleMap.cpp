#include "model/RuleMap.h"

#include <cstdlib>
#include <map>

namespace rulekit {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

class MapScanner {
 public:
  explicit MapScanner(const std::string& text) : m_text(text) {}

  RuleMap Scan() {
    RuleMap map;
    for (;;) {
      SkipSpace();
      if (m_pos >= m_text.size()) return map;
      const int line = m_line;
      NoteEndOfFileByte(&map);
      long number = 0;
      if (!ReadNumber(&number)) {
        // A 0x1A byte where an entry would begin has a problem of its own.
        if (m_text[m_pos] != kEndOfFile) map.problems.push_back({line, NoEntry(map, line)});
        SkipLine();
        continue;
      }
      if (m_pos >= m_text.size() || m_text[m_pos] != '=') {
        map.problems.push_back({line, "holds a rule id without '=' and a name"});
        continue;
      }
      ++m_pos;
      SkipSpace();
      const size_t start = m_pos;
      while (m_pos < m_text.size() && !IsSpace(m_text[m_pos])) ++m_pos;
      if (m_pos == start) {
        map.problems.push_back({line, "holds a rule id and '=' without a name"});
        continue;
      }
      std::string name = m_text.substr(start, m_pos - start);
      if (name.size() > 255) {
        map.problems.push_back({line,
                                "holds a name of " + std::to_string(name.size()) +
                                    " bytes, over 255: the module drops it",
                                "overlong-name"});
        continue;
      }
      name = name.substr(0, name.find('\0'));  // a zero byte ends the name as stored
      map.entries.push_back({name, static_cast<uint16_t>(number), line});
    }
  }

 private:
  // The byte that ends a file read in text mode on Windows.
  static constexpr char kEndOfFile = '\x1A';

  // The first 0x1A byte of the map, once, when the scan is at the entry that
  // holds it (or would begin with it): the module on Windows reads the map
  // in text mode, which ends there; on other platforms it reads on.
  void NoteEndOfFileByte(RuleMap* map) {
    if (m_endOfFileNoted) return;
    const size_t end = m_text.find('\n', m_pos);
    const size_t at = m_text.find(kEndOfFile, m_pos);
    if (at == std::string::npos || (end != std::string::npos && at > end)) return;
    m_endOfFileNoted = true;
    map->problems.push_back(
        {m_line,
         "holds a 0x1A byte: the module on Windows reads the map in text mode, which ends at "
         "it, so no entry from there on is read; on Linux the byte is text like any other",
         "end-of-file-byte"});
  }

  // What the module does with text where no rule id can be read: after an
  // entry on the same line, it has read that entry, whose name ended at the
  // first space, and skips the rest of the line.
  std::string NoEntry(const RuleMap& map, int line) const {
    size_t end = m_text.find('\n', m_pos);
    if (end == std::string::npos) end = m_text.size();
    std::string rest = m_text.substr(m_pos, end - m_pos);
    while (!rest.empty() && IsSpace(rest.back())) rest.pop_back();
    if (!map.entries.empty() && map.entries.back().line == line) {
      const MapEntry& entry = map.entries.back();
      return "holds the entry " + std::to_string(entry.id) + "=" + entry.name +
             ", which the module reads, and then '" + rest +
             "', which it skips: a name ends at the first space";
    }
    return "holds no entry: no rule id can be read here, and the module skips '" + rest + "'";
  }

  void SkipSpace() {
    while (m_pos < m_text.size() && IsSpace(m_text[m_pos])) {
      if (m_text[m_pos] == '\n') ++m_line;
      ++m_pos;
    }
  }
  void SkipLine() {
    while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
  }
  // An optional sign and digits, taken as the formatted input takes them.
  bool ReadNumber(long* number) {
    size_t at = m_pos;
    if (at < m_text.size() && (m_text[at] == '+' || m_text[at] == '-')) ++at;
    if (at >= m_text.size() || !IsDigit(m_text[at])) return false;
    while (at < m_text.size() && IsDigit(m_text[at])) ++at;
    const std::string digits = m_text.substr(m_pos, at - m_pos);
    *number = std::strtol(digits.c_str(), nullptr, 10);
    m_pos = at;
    return true;
  }

  const std::string& m_text;
  size_t m_pos = 0;
  int m_line = 1;
  bool m_endOfFileNoted = false;
};

}  // namespace

RuleMap ParseRuleMap(const std::string& text) {
  return MapScanner(text).Scan();
}

std::vector<MapEntry> DistinctNames(const RuleMap& map) {
  std::map<std::string, MapEntry> first;
  for (const MapEntry& entry : map.entries) first.emplace(entry.name, entry);
  std::vector<MapEntry> names;
  for (const auto& [name, entry] : first) names.push_back(entry);
  return names;
}

}  // namespace rulekit
