// What a host can answer for a reserved value, as its declaration says:
// numbers in a set or a range, or a list that is one PCI identity matching
// one of a set of groups; and whether the host may leave it unanswered.
// A domain is knowledge of the source: the rule data never holds it, and
// the module never sees it. Every tool that reasons about hosts reads it
// from here: the proofs, the lints, the test runner and eval.
#ifndef RULEKIT_LANGUAGE_DOMAINS_H
#define RULEKIT_LANGUAGE_DOMAINS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rulekit {

// The list value that stands for any value, in a host's list and in a group.
constexpr uint16_t kAnyListValue = 0xFFFF;

struct ReservedDomain {
  // A number's domain: inclusive ranges in the order written, a set's single
  // members as ranges of one.
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  bool isSet = false;  // written {...}: the members are the values that hosts give
  // A list's domain: groups of four values, kAnyListValue where any value
  // may stand.
  std::vector<uint16_t> groups;
  bool withoutWildcards = false;  // the host never answers kAnyListValue itself
  bool unanswered = false;        // the host may leave the value unanswered
  bool isList = false;
  int line = 0;  // of its 'in'
  int column = 0;
  std::string written;  // as the source writes it, 'in' and all

  bool Contains(uint32_t number) const;
  // Whether a host's list is one identity of the domain.
  bool Contains(const std::vector<uint16_t>& list) const;
  // Whether it is one that matches the domain's group `group` (counted from 0).
  bool GroupHolds(size_t group, const std::vector<uint16_t>& list) const;
  size_t GroupCount() const { return groups.size() / 4; }
  // Whether some identity of the domain matches the group `group` (four
  // values, kAnyListValue for any) of a rule's list.
  bool CanMatch(const uint16_t* group) const;
  // Whether `other` holds the same answers, however each is written.
  bool SameAnswers(const ReservedDomain& other) const {
    return isList == other.isList && ranges == other.ranges && groups == other.groups &&
           withoutWildcards == other.withoutWildcards && unanswered == other.unanswered;
  }
  // The values that a set names (none for a range), in the order written.
  std::vector<uint32_t> Members() const;
  // As the source writes it: "in {10, 100}", "in 1..8 or unanswered".
  std::string Text() const;
};

}  // namespace rulekit

#endif  // RULEKIT_LANGUAGE_DOMAINS_H
