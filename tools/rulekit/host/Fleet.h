// The adapters known in the field, and what a new release changes for them.
// A fleet file lists adapters one per line: a name, then reserved values as
// adapter files write them (ID[:INDEX]=VALUE or NAME=VALUE), '#' starting a
// comment line; or, as CSV (a file named .csv), a header row naming the
// columns (name, then reserved values by name or ID[:INDEX]) and a row per
// adapter, an empty cell for a value not given. The file is read one
// adapter at a time: a fleet of millions takes the memory of one line.
#ifndef RULEKIT_HOST_FLEET_H
#define RULEKIT_HOST_FLEET_H

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/ReservedValues.h"

namespace rulekit {

struct FleetAdapter {
  std::string name;
  int line = 0;
  ReservedValues values;
  // The values given outside their declared domains, "LinkSpeed = 7".
  std::vector<std::string> outside;
};

class FleetReader {
 public:
  // Values are read by the names that `declared` gives, and held to its
  // domains.
  FleetReader(std::string path, std::map<std::string, ReservedValues::Declared> declared)
      : m_path(std::move(path)), m_declared(std::move(declared)) {}

  bool Open(std::string* error);
  // The next adapter; false at the end, or with `error` set ("FILE:LINE:
  // what is wrong").
  bool Next(FleetAdapter* adapter, std::string* error);

 private:
  bool Add(const std::string& key, const std::string& value, FleetAdapter* adapter,
           std::string* error);
  std::string Where() const { return m_path + ":" + std::to_string(m_line) + ": "; }

  std::string m_path;
  std::map<std::string, ReservedValues::Declared> m_declared;
  std::ifstream m_file;
  bool m_csv = false;
  std::vector<std::string> m_columns;  // the CSV header's value columns
  int m_line = 0;
};

// What one release answers for one rule, as a key that compares cheaply:
// each distinct answer (whether EvaluateRule answered, the kind, the number
// or the list) gets one.
class AnswerKeys {
 public:
  uint32_t Key(bool answered, const RuleResult& result);
  // The answer as a person reads it: "yes", "9014 (0x2336)", "false".
  std::string Text(uint32_t key, bool condition) const;

 private:
  uint32_t ListIndex(const unsigned short* values, unsigned short count);

  std::map<uint64_t, uint32_t> m_keys;
  std::vector<uint64_t> m_answers;  // by key
  uint32_t m_lastKey = 0;
  std::map<std::vector<uint16_t>, uint32_t> m_listIndex;
  std::vector<std::vector<uint16_t>> m_lists;
  uint32_t m_lastList = 0;
};

// The changes of one rule over the fleet, grouped by (old, new) answer.
struct ImpactGroup {
  uint32_t before = 0;  // answer keys
  uint32_t after = 0;
  uint64_t adapters = 0;
  std::vector<std::string> names;  // the first few, in the fleet's order
};

class Impact {
 public:
  // The names of the first adapters that a group keeps.
  static constexpr size_t kNamesKept = 3;

  explicit Impact(std::vector<std::string> rules) : m_rules(std::move(rules)) {}
  const std::vector<std::string>& Rules() const { return m_rules; }

  // The old release's answers, adapter after adapter, rule after rule.
  void AddOld(uint32_t key) { m_old.push_back(key); }
  // The new release's answer for rule `rule` of adapter `adapter` (in the
  // order of the old pass).
  void AddNew(size_t adapter, size_t rule, uint32_t key, const std::string& name);

  // Each rule's groups, the largest first.
  std::vector<ImpactGroup> Groups(size_t rule) const;
  uint64_t Changed(size_t rule) const;

 private:
  std::vector<std::string> m_rules;
  std::vector<uint32_t> m_old;  // 4 bytes for each rule of each adapter
  std::vector<std::map<std::pair<uint32_t, uint32_t>, ImpactGroup>> m_groups;
};

}  // namespace rulekit

#endif  // RULEKIT_HOST_FLEET_H
