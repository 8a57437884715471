// Generated rule data for the load cases, and the hand-written limit of
// decoding it.
#ifndef BENCH_LOAD_DATA_H
#define BENCH_LOAD_DATA_H

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct GeneratedRules {
  std::string bytes;      // the rule data file
  std::string map;        // its rule map file
  std::string luaSource;  // the same rules as Lua functions
  size_t nodes = 0;
  size_t listValueBytes = 0;  // the lists' values as the module stores them, 8-byte aligned
  // The same of the records that stay: the last of each id.
  size_t keptNodes = 0;
  size_t keptListValueBytes = 0;
};

// A seeded, realistic mix of rules (PCI identity matches with wildcards,
// thresholds on reserved values, lazy and/or chains, references, stored
// values) of at least `bytes` bytes.
GeneratedRules GenerateRules(size_t bytes, uint32_t seed);

// The minimal decoder: the same bytes into one flat array of nodes.
struct FlatNode {
  uint8_t type;
  uint8_t mode;
  uint16_t small;  // opcode, reserved id, rule id or list count
  uint32_t value;  // number, or the list's first value in `values`
  uint32_t left;   // index of the child, or 0
  uint32_t right;
};
struct FlatRules {
  std::vector<FlatNode> nodes;
  std::vector<uint16_t> values;
  std::vector<uint32_t> roots;
};
bool DecodeFlat(const std::string& bytes, FlatRules* rules);

}  // namespace bench

#endif  // BENCH_LOAD_DATA_H
