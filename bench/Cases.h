// The evaluation cases: each as rule text for the module and as plain C++
// written by hand, computing the same answer from the same callbacks.
#ifndef BENCH_CASES_H
#define BENCH_CASES_H

#include <cstdint>
#include <string>

namespace bench {

// Rule ids of the cases in the benchmark's rule data.
constexpr unsigned kWorkedRule = 40;
constexpr unsigned kArithmeticRule = 63;
constexpr unsigned kChainRule = 100;  // 100 refers to 101, ... to 109
constexpr unsigned kPciRule = 200;
constexpr unsigned kFirstNamedRule = 1000;  // 1000 + k for the k-th of the names
constexpr unsigned kNamedRules = 10000;
constexpr unsigned kPciGroups = 1024;

// The rule data of every case, in the text form.
std::string CasesText();

// The name of the k-th named rule.
std::string RuleName(unsigned k);

// The same answers, written by hand.
uint32_t HandWorked();
uint32_t HandArithmetic();
uint32_t HandChain();
uint32_t HandPci();
uint32_t HandNamed(unsigned k);

// The list of the PCI case: groups of vendor 0x1B4, and the probe's last.
const unsigned short* PciList();

// The arithmetic tree's operators and leaves, for the alternatives that write
// it as an expression: leaf i is reserved value 10 + i / 4 when i % 4 == 0,
// else the number i % 9 + 1; the comparisons of the four subtrees.
bool ArithmeticLeafIsReserved(unsigned i);
uint32_t ArithmeticLeafNumber(unsigned i);
const char* ArithmeticComparison(unsigned m);  // "gt", "lt", "ge", "le"

// The arithmetic tree as one expression, in the module's order of
// evaluation: Lua source (R(id) the host's values) or muparser's (r10()...).
std::string ArithmeticExpression(bool lua);

}  // namespace bench

#endif  // BENCH_CASES_H
