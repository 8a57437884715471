// The Lua alternative: the benchmark's rules as precompiled Lua functions
// calling the host through C functions, in Lua 5.4 and in LuaJIT. Each is a
// plugin of its own, built from the same source, because the two Luas give
// their C APIs the same names.
#ifndef BENCH_LUA_RULES_H
#define BENCH_LUA_RULES_H

#include <cstdint>
#include <string>

namespace bench {

class LuaRules {
 public:
  virtual ~LuaRules() = default;
  virtual uint32_t Worked() = 0;
  virtual uint32_t Arithmetic() = 0;
  virtual uint32_t Chain() = 0;
  virtual uint32_t Pci() = 0;
  virtual uint32_t Named(const std::string& name) = 0;

  // Lua source to a precompiled chunk; throws std::runtime_error when this
  // Lua cannot compile it.
  virtual std::string Precompile(const std::string& source) = 0;
  // Loads a precompiled chunk into a fresh state, as a host would at
  // start-up, and closes the state.
  virtual void LoadFresh(const std::string& chunk) = 0;
};

// The Lua source of a function M(list) that matches the probe, fetched with
// P(), against `list` in groups of four, 65535 agreeing with anything.
extern const char kLuaMatchFunction[];

// The rules of the plugin at `path`; null, with *error, when it cannot be
// loaded.
LuaRules* LoadLuaRules(const std::string& path, std::string* error);

}  // namespace bench

#endif  // BENCH_LUA_RULES_H
