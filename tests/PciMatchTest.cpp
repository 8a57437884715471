// The PCI match on its own, at the edges of its runs of four groups: lists
// of 4k to 4k + 3 groups, the agreeing group in each lane of a run and in
// the groups after the last run, a wildcard on either side; and the groups
// that it counts, which the budget charges.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "PciMatch.h"

namespace {

RuleResult ListOf(const std::vector<unsigned short>& values) {
  RuleResult record = {};
  record.eResultType = eList;
  record.pList = values.empty() ? nullptr : values.data();
  record.usCount = static_cast<unsigned short>(values.size());
  return record;
}

// How the agreeing group agrees with the probe.
enum class Agreement { kEqual, kWildcardInList, kWildcardInProbe };

// A probe and a list of `groups` groups in which only `agreeing` agrees (none
// when it is `groups`); every group differs from the probe in its first
// value but for that one.
struct Fixture {
  std::vector<unsigned short> probe;
  std::vector<unsigned short> list;
};
Fixture Make(size_t groups, size_t agreeing, Agreement how) {
  Fixture f;
  f.probe = {0x1B4, 0x42, 0x1C0, 0x7};
  if (how == Agreement::kWildcardInProbe) f.probe[3] = 0xFFFF;
  for (size_t g = 0; g < groups; ++g) {
    std::vector<unsigned short> group = {static_cast<unsigned short>(0x100 + g), 0x42, 0x1C0, 0x5};
    if (g == agreeing) {
      group[0] = 0x1B4;
      group[3] = how == Agreement::kEqual ? 0x7 : how == Agreement::kWildcardInList ? 0xFFFF : 0x5;
    }
    f.list.insert(f.list.end(), group.begin(), group.end());
  }
  return f;
}

TEST(PciMatchTest, TheFirstAgreeingGroupIsFoundWhereverItLies) {
  const Agreement ways[] = {Agreement::kEqual, Agreement::kWildcardInList,
                            Agreement::kWildcardInProbe};
  for (size_t groups : {1u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u}) {
    for (const Agreement how : ways) {
      for (size_t agreeing = 0; agreeing <= groups; ++agreeing) {
        const Fixture f = Make(groups, agreeing, how);
        uint32_t counted = 0;
        const uint32_t matched = pci::MatchPciIdentity(ListOf(f.probe), ListOf(f.list), &counted);
        const bool found = agreeing < groups;
        EXPECT_EQ(matched, found ? 1u : 0u) << groups << " groups, agreeing " << agreeing;
        EXPECT_EQ(counted, found ? agreeing + 1 : groups)
            << groups << " groups, agreeing " << agreeing;
      }
    }
  }
}

TEST(PciMatchTest, OnlyTheFirstOfSeveralAgreeingGroupsCounts) {
  for (size_t first = 0; first < 8; ++first) {
    Fixture f = Make(9, first, Agreement::kEqual);
    const Fixture later = Make(9, first + 1, Agreement::kWildcardInList);
    std::copy(later.list.begin() + 4 * (first + 1), later.list.begin() + 4 * (first + 2),
              f.list.begin() + 4 * (first + 1));
    uint32_t counted = 0;
    EXPECT_EQ(pci::MatchPciIdentity(ListOf(f.probe), ListOf(f.list), &counted), 1u);
    EXPECT_EQ(counted, first + 1) << "the agreeing group " << first;
  }
}

// Nothing outside the two lists is read: a partial group after the whole
// ones never agrees, nor does a probe of fewer than four values.
TEST(PciMatchTest, PartialGroupsAndShortProbesNeverMatch) {
  Fixture f = Make(8, 8, Agreement::kEqual);
  f.list.insert(f.list.end(), {0x1B4, 0x42, 0x1C0});
  uint32_t counted = 0;
  EXPECT_EQ(pci::MatchPciIdentity(ListOf(f.probe), ListOf(f.list), &counted), 0u);
  EXPECT_EQ(counted, 8u);
  const Fixture agreeing = Make(4, 0, Agreement::kEqual);
  const std::vector<unsigned short> shortProbe(agreeing.probe.begin(), agreeing.probe.begin() + 3);
  EXPECT_EQ(pci::MatchPciIdentity(ListOf(shortProbe), ListOf(agreeing.list), &counted), 0u);
  EXPECT_EQ(pci::MatchPciIdentity(ListOf({}), ListOf(agreeing.list), &counted), 0u);
}

}  // namespace
