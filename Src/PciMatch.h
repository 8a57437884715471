// The PCI match: whether a list of PCI identities holds the probe's, group
// by group of four values, 0xFFFF on either side agreeing with anything;
// and how many groups it compared, which the work budget counts. Where the
// processor has SSE2 it compares four groups at a time, the same groups in
// the same order as one at a time. Inline, for the evaluator's loop.
#ifndef ORV_PCI_MATCH_H
#define ORV_PCI_MATCH_H

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ORVRuleReader.h"

namespace pci {

// One position of a PCI identity: 0xFFFF on either side agrees with anything.
inline bool Agrees(unsigned short listValue, unsigned short probeValue) {
  return listValue == 0xFFFF || probeValue == 0xFFFF || listValue == probeValue;
}

constexpr size_t kGroupValues = 4;

// Whether the group of four `values` agrees with the probe, position by position.
inline bool GroupAgrees(const unsigned short* values, const unsigned short* probe) {
  return Agrees(values[0], probe[0]) && Agrees(values[1], probe[1]) &&
         Agrees(values[2], probe[2]) && Agrees(values[3], probe[3]);
}

#if defined(__SSE2__)
// Four groups at a time, each value compared in a 16-bit lane: answers the
// first of the `whole` groups from `*group` on that agrees, or `whole`, and
// leaves in *group the first group that it did not look at.
inline size_t FirstAgreeingGroupOfFours(const unsigned short* values, size_t whole,
                                        const unsigned short* p, size_t* group) {
  const __m128i probes =
      _mm_setr_epi16(static_cast<short>(p[0]), static_cast<short>(p[1]), static_cast<short>(p[2]),
                     static_cast<short>(p[3]), static_cast<short>(p[0]), static_cast<short>(p[1]),
                     static_cast<short>(p[2]), static_cast<short>(p[3]));
  const __m128i wildcard = _mm_set1_epi16(-1);
  const __m128i anything = _mm_cmpeq_epi16(probes, wildcard);
  // Two bits of the mask for each agreeing position, eight for each group.
  auto agreeing = [&](const unsigned short* at) {
    const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i agree = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi16(pair, probes), _mm_cmpeq_epi16(pair, wildcard)), anything);
    return static_cast<uint32_t>(_mm_movemask_epi8(agree));
  };
  for (; *group + 4 <= whole; *group += 4) {
    const unsigned short* at = values + *group * kGroupValues;
    const uint32_t mask = agreeing(at) | agreeing(at + 2 * kGroupValues) << 16;
    // A byte of the mask that is all ones is a group that agrees; the
    // lowest flagged byte is always a true one.
    const uint32_t missing = ~mask;
    const uint32_t full = (missing - 0x01010101u) & ~missing & 0x80808080u;
    if (__builtin_expect(full != 0, 0))
      return *group + static_cast<size_t>(__builtin_ctz(full)) / 8;
  }
  return whole;
}
#else
inline size_t FirstAgreeingGroupOfFours(const unsigned short*, size_t whole, const unsigned short*,
                                        size_t*) {
  return whole;
}
#endif

// 1 when a whole group of four values of `list` agrees with the first four
// values of `probe` position by position, 0xFFFF on either side agreeing
// with anything; else 0. Reads nothing outside the two lists: a trailing
// partial group and a probe of fewer than four values never match.
// *groups: how many groups were compared, up to the one that matched.
inline uint32_t MatchPciIdentity(const RuleResult& probe, const RuleResult& list,
                                 uint32_t* groups) {
  if (probe.pList == nullptr || probe.usCount < kGroupValues || list.pList == nullptr) return 0;
  const size_t whole = list.usCount / kGroupValues;
  size_t group = 0;
  size_t matched = FirstAgreeingGroupOfFours(list.pList, whole, probe.pList, &group);
  for (; matched == whole && group < whole; ++group) {
    if (GroupAgrees(list.pList + group * kGroupValues, probe.pList)) matched = group;
  }
  *groups = static_cast<uint32_t>(matched == whole ? whole : matched + 1);
  return matched == whole ? 0 : 1;
}

}  // namespace pci

#endif  // ORV_PCI_MATCH_H
