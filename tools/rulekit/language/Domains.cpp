/*
 * Answers membership questions about a reserved value's domain by linear scans that stop at the
 * first hit: numbers against inclusive ranges, lists against groups of four values.
 */
#include "language/Domains.h"

namespace rulekit {

bool ReservedDomain::Contains(uint32_t number) const {
  for (const auto& [low, high] : ranges)
    if (number >= low && number <= high) return true;
  return false;
}

bool ReservedDomain::Contains(const std::vector<uint16_t>& list) const {
  for (size_t group = 0; group < GroupCount(); ++group)
    if (GroupHolds(group, list)) return true;
  return false;
}

bool ReservedDomain::GroupHolds(size_t group, const std::vector<uint16_t>& list) const {
  if (list.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    const uint16_t wanted = groups[group * 4 + i];
    if (withoutWildcards && list[i] == kAnyListValue) return false;
    // A wildcard in the group takes any list value, but one in the list meets only a wildcard in
    // the group.
    if (wanted != kAnyListValue && wanted != list[i]) return false;
  }
  return true;
}

bool ReservedDomain::CanMatch(const uint16_t* group) const {
  for (size_t own = 0; own + 4 <= groups.size(); own += 4) {
    bool meets = true;
    // Here a wildcard on either side meets anything, since both sides are patterns: {5, any, 1, 1}
    // and {any, 7, 1, 1} meet through {5, 7, 1, 1}.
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
