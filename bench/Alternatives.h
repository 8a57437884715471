// What a user could pick instead of the module: Lua 5.4 with the same rules as
// precompiled functions calling the host through C functions, and muparser on
// the arithmetic and comparison cases.
#ifndef BENCH_ALTERNATIVES_H
#define BENCH_ALTERNATIVES_H

#include <cstdint>
#include <memory>
#include <string>

struct lua_State;

namespace bench {

class LuaRules {
 public:
  // Compiles the cases to a precompiled chunk, then loads that chunk.
  LuaRules();
  ~LuaRules();
  LuaRules(const LuaRules&) = delete;
  LuaRules& operator=(const LuaRules&) = delete;

  uint32_t Worked();
  uint32_t Arithmetic();
  uint32_t Chain();
  uint32_t Pci();
  uint32_t Named(const std::string& name);

 private:
  uint32_t Call(int reference);
  lua_State* m_state;
  int m_worked, m_arithmetic, m_chain, m_pci, m_names;
};

// The Lua source of a function M(list) that matches the probe, fetched with
// P(), against `list` in groups of four, 65535 agreeing with anything.
extern const char kLuaMatchFunction[];

// Precompiles Lua source to a binary chunk.
std::string PrecompileLua(const std::string& source);
// Loads a precompiled chunk into a fresh state, as a host would at start-up.
void LoadLuaChunk(lua_State* state, const std::string& chunk);
lua_State* NewLuaState();
void CloseLuaState(lua_State* state);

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
