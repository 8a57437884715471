// What a user could pick instead of the module, besides Lua (LuaRules.h):
// muparser on the arithmetic and comparison cases.
#ifndef BENCH_ALTERNATIVES_H
#define BENCH_ALTERNATIVES_H

#include <cstdint>
#include <memory>
#include <string>

namespace bench {

class MuparserRules {
 public:
  MuparserRules();  // parses once; parsing stays out of the figures
  ~MuparserRules();
  uint32_t Worked();
  uint32_t Arithmetic();

 private:
  struct Parsers;
  std::unique_ptr<Parsers> m_parsers;
};

}  // namespace bench

#endif  // BENCH_ALTERNATIVES_H
