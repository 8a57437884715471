/*
 * Writes the benchmark cases in several forms: as rule text, as plain C++ and, for the arithmetic
 * tree, as Lua or muParser source. The forms agree because they share small helpers for leaves and
 * lists, or repeat the same shape by hand. A change to an operator, id or stored value in one form
 * therefore has to be made in the others too, or the timings compare different work. The
 * hand-written functions fetch reserved values through the host's callback on each call.
 */
#include "Cases.h"

#include <cstdio>
#include <vector>

#include "Host.h"
#include "LuaRules.h"

namespace bench {

// Returns 1 when some group of four agrees with the four values of P(), else 0; 65535 on either
// side agrees with anything. Lua arrays start at 1, so the groups begin at 1, 5, 9 and so on.
const char kLuaMatchFunction[] =
    "local function M(list)\n"
    "  local a, b, c, d = P()\n"
    "  local function agree(x, y) return x == 65535 or y == 65535 or x == y end\n"
    "  for i = 1, #list, 4 do\n"
    "    if agree(list[i], a) and agree(list[i+1], b) and agree(list[i+2], c) and\n"
    "       agree(list[i+3], d) then return 1 end\n"
    "  end\n"
    "  return 0\n"
    "end\n";

namespace {

// 1,023 groups that differ only in their second value, 0x1000 to 0x13FE, then one unlike them:
// 4,096 values in all.
std::vector<unsigned short> MakePciList() {
  std::vector<unsigned short> list;
  for (unsigned g = 0; g + 1 < kPciGroups; ++g) {
    const unsigned short group[4] = {0x1B4, static_cast<unsigned short>(0x1000 + g), 0xFFFF,
                                     0xFFFF};
    list.insert(list.end(), group, group + 4);
  }
  const unsigned short last[4] = {0x2A7, 0x51, 0xFFFF, 0xFFFF};
  list.insert(list.end(), last, last + 4);
  return list;
}

// Built on first use and not changed afterwards, so the pointer that PciList() gives out stays
// valid while the program runs.
const std::vector<unsigned short>& List() {
  static const std::vector<unsigned short> list = MakePciList();
  return list;
}

// Leaf 4 becomes "reserved id=11" and leaf 5 "number 6".
std::string Leaf(unsigned i) {
  return ArithmeticLeafIsReserved(i) ? "reserved id=" + std::to_string(10 + i / 4)
                                     : "number " + std::to_string(ArithmeticLeafNumber(i));
}

std::string Indent(int depth) {
  return std::string(2 * depth, ' ');
}

}  // namespace

bool ArithmeticLeafIsReserved(unsigned i) {
  return i % 4 == 0;
}
uint32_t ArithmeticLeafNumber(unsigned i) {
  return i % 9 + 1;
}
const char* ArithmeticComparison(unsigned m) {
  static const char* const kNames[] = {"gt", "lt", "ge", "le"};
  return kNames[m % 4];
}

const unsigned short* PciList() {
  return List().data();
}

std::string RuleName(unsigned k) {
  char name[32];
  // 16 letters and dots, at most 10 digits and the closing zero make 27 bytes, within the 32; k =
  // 42 gives Adapter.Feature.00042.
  std::snprintf(name, sizeof name, "Adapter.Feature.%05u", k);
  return name;
}

std::string CasesText() {
  std::string text;
  // The worked expression: both reserved values, a comparison, a lazy and, a not.
  text +=
      "rule 40\n  and-lazy\n    gt\n      reserved id=2\n      number 100\n"
      "    not\n      reserved id=3\n";
  // 63 nodes: add(add(C0, C1), add(C2, C3)), each C a comparison of two sums of
  // two products of two leaves.
  text += "rule 63\n  add\n";
  for (unsigned half = 0; half < 2; ++half) {
    text += Indent(2) + "add\n";
    for (unsigned c = 0; c < 2; ++c) {
      const unsigned m = half * 2 + c;
      text += Indent(3) + ArithmeticComparison(m) + "\n";
      for (unsigned d = 0; d < 2; ++d) {
        text += Indent(4) + "add\n";
        for (unsigned e = 0; e < 2; ++e) {
          // Numbers the 16 products from left to right, product j taking leaves 2j and 2j + 1: m =
          // 3, d = 1, e = 1 gives j = 15 with leaves 30 and 31.
          const unsigned j = ((m * 2 + d) * 2 + e);
          text += Indent(5) + "mul\n";
          text += Indent(6) + Leaf(2 * j) + "\n" + Indent(6) + Leaf(2 * j + 1) + "\n";
        }
      }
    }
  }
  // The chain: 100 to 108 add 1 to the next rule; 103 and 107 store values.
  for (unsigned id = 100; id < 109; ++id) {
    text += "rule " + std::to_string(id) +
            (id == 103   ? " value 3"
             : id == 107 ? " value 7"
                         : "") +
            "\n  add\n    ref " + std::to_string(id + 1) + "\n    number 1\n";
  }
  text += "rule 109\n  reserved id=2\n";
  // The PCI identity match against 1,024 groups.
  text += "rule 200\n  pci-match\n    reserved id=1\n    list";
  for (size_t i = 0; i < List().size(); ++i)
    text += (i == 0 ? " " : ", ") + std::to_string(List()[i]);
  text += "\n";
  // The named rules: link speed above k.
  for (unsigned k = 0; k < kNamedRules; ++k) {
    text += "rule " + std::to_string(kFirstNamedRule + k) +
            "\n  gt\n    reserved id=2\n    number " + std::to_string(k) + "\n";
  }
  return text;
}

// --- The same, by hand ---------------------------------------------------------

uint32_t HandWorked() {
  // The early return is the lazy and: value 3 is not fetched unless the first comparison holds.
  if (!(Reserved(2) > 100)) return 0;
  return Reserved(3) == 0 ? 1 : 0;
}

uint32_t HandArithmetic() {
  // Leaves left to right; the reserved ones fetched in the order the tree reaches them.
  uint32_t leaf[32];
  for (unsigned i = 0; i < 32; ++i) {
    leaf[i] = ArithmeticLeafIsReserved(i) ? Reserved(static_cast<unsigned short>(10 + i / 4))
                                          : ArithmeticLeafNumber(i);
  }
  const uint32_t d0 = leaf[0] * leaf[1] + leaf[2] * leaf[3];
  const uint32_t d1 = leaf[4] * leaf[5] + leaf[6] * leaf[7];
  const uint32_t d2 = leaf[8] * leaf[9] + leaf[10] * leaf[11];
  const uint32_t d3 = leaf[12] * leaf[13] + leaf[14] * leaf[15];
  const uint32_t d4 = leaf[16] * leaf[17] + leaf[18] * leaf[19];
  const uint32_t d5 = leaf[20] * leaf[21] + leaf[22] * leaf[23];
  const uint32_t d6 = leaf[24] * leaf[25] + leaf[26] * leaf[27];
  const uint32_t d7 = leaf[28] * leaf[29] + leaf[30] * leaf[31];
  // With the host's numbers, 16 > 74 is 0, 10 < 67 is 1, 56 >= 58 is 0 and 17 <= 26 is 1, so the
  // answer is 2.
  return ((d0 > d1) + (d2 < d3)) + ((d4 >= d5) + (d6 <= d7));
}

namespace {
// One function per rule of the chain, each applying its stored value.
__attribute__((noinline)) uint32_t Rule109() {
  return Reserved(2);
}
// Kept out of line, like the others of the chain, so that following a reference costs a call.
__attribute__((noinline)) uint32_t Rule108() {
  return Rule109() + 1;
}
__attribute__((noinline)) uint32_t Rule107() {
  Rule108();  // evaluated in full, then the stored value replaces its number
  return 7;
}
__attribute__((noinline)) uint32_t Rule106() {
  return Rule107() + 1;
}
__attribute__((noinline)) uint32_t Rule105() {
  return Rule106() + 1;
}
__attribute__((noinline)) uint32_t Rule104() {
  return Rule105() + 1;
}
__attribute__((noinline)) uint32_t Rule103() {
  Rule104();
  return 3;
}
__attribute__((noinline)) uint32_t Rule102() {
  return Rule103() + 1;
}
__attribute__((noinline)) uint32_t Rule101() {
  return Rule102() + 1;
}
__attribute__((noinline)) uint32_t Rule100() {
  return Rule101() + 1;
}
}  // namespace

// With the host's 150 at the end, rule 108 gives 151, 107 its stored 7, 106 to 104 give 8, 9 and
// 10, 103 its stored 3, and 102 to 100 give 4, 5 and 6.
uint32_t HandChain() {
  return Rule100();
}

// Fetches the probe once, then tries the groups in list order and stops at the first that agrees.
uint32_t HandPci() {
  RuleResult probe;
  probe.eResultType = eNoResult;
  HostValue(1, 0, nullptr, &probe);
  const unsigned short* list = PciList();
  for (unsigned i = 0; i + 4 <= kPciGroups * 4; i += 4) {
    bool agrees = true;
    for (unsigned k = 0; k < 4 && agrees; ++k) {
      // 0xFFFF on either side matches any value; the first disagreement ends the group through the
      // loop's condition.
      agrees = list[i + k] == 0xFFFF || probe.pList[k] == 0xFFFF || list[i + k] == probe.pList[k];
    }
    if (agrees) return 1;
  }
  return 0;
}

// With the host's 150, k from 0 to 149 gives 1 and any higher k gives 0.
uint32_t HandNamed(unsigned k) {
  return Reserved(2) > k ? 1 : 0;
}

namespace {

std::string LuaLeaf(unsigned i) {
  return ArithmeticLeafIsReserved(i) ? "R(" + std::to_string(10 + i / 4) + ")"
                                     : std::to_string(ArithmeticLeafNumber(i));
}

// Lua comparisons yield booleans, which cannot be added; "and 1 or 0" turns them into numbers.
std::string LuaComparison(unsigned m, const std::string& a, const std::string& b) {
  static const char* const kOps[] = {">", "<", ">=", "<="};
  return "((" + a + " " + kOps[m % 4] + " " + b + ") and 1 or 0)";
}

}  // namespace

// The arithmetic tree as one expression, in the module's order of evaluation.
std::string ArithmeticExpression(bool lua) {
  std::string comparisons[4];
  for (unsigned m = 0; m < 4; ++m) {
    std::string d[2];
    for (unsigned k = 0; k < 2; ++k) {
      // The first of the two products on side k: m = 1, k = 0 gives j = 4, so leaves 8 to 11.
      const unsigned j = (m * 2 + k) * 2;
      auto leaf = [&](unsigned i) {
        return lua                           ? LuaLeaf(i)
               : ArithmeticLeafIsReserved(i) ? "r" + std::to_string(10 + i / 4) + "()"
                                             : std::to_string(ArithmeticLeafNumber(i));
      };
      d[k] = "(" + leaf(2 * j) + "*" + leaf(2 * j + 1) + "+" + leaf(2 * j + 2) + "*" +
             leaf(2 * j + 3) + ")";
    }
    // In the order of ArithmeticComparison(). muParser's comparisons already give 1 or 0, so they
    // need no wrapping; for m = 0 the text is ((r10()*2+3*4)>(r11()*6+7*8)).
    static const char* const kOps[] = {">", "<", ">=", "<="};
    comparisons[m] = lua ? LuaComparison(m, d[0], d[1]) : "(" + d[0] + kOps[m] + d[1] + ")";
  }
  return "((" + comparisons[0] + "+" + comparisons[1] + ")+(" + comparisons[2] + "+" +
         comparisons[3] + "))";
}

}  // namespace bench
