#include "language/Domains.h"

namespace rulekit {

bool ReservedDomain::Contains(uint32_t number) const {
  for (const auto& [low, high] : ranges)
    if (number >= low && number <= high) return true;
  return false;
}

bool ReservedDomain::Contains(const std::vector<uint16_t>& list) const {
  if (list.size() != 4) return false;
  for (uint16_t value : list)
    if (withoutWildcards && value == kAnyListValue) return false;
  for (size_t group = 0; group + 4 <= groups.size(); group += 4) {
    bool matches = true;
    for (size_t i = 0; i < 4 && matches; ++i)
      matches = groups[group + i] == kAnyListValue || groups[group + i] == list[i];
    if (matches) return true;
  }
  return false;
}

bool ReservedDomain::CanMatch(const uint16_t* group) const {
  for (size_t own = 0; own + 4 <= groups.size(); own += 4) {
    bool meets = true;
    for (size_t i = 0; i < 4 && meets; ++i)
      meets = group[i] == kAnyListValue || groups[own + i] == kAnyListValue ||
              groups[own + i] == group[i];
    if (meets) return true;
  }
  return false;
}

std::vector<uint32_t> ReservedDomain::Members() const {
  std::vector<uint32_t> members;
  if (!isSet) return members;
  for (const auto& [low, high] : ranges)
    if (low == high) members.push_back(low);
  return members;
}

std::string ReservedDomain::Text() const {
  return written;
}

}  // namespace rulekit
