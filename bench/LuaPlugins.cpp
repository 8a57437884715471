#include <dlfcn.h>

#include "LuaRules.h"

namespace bench {

LuaRules* LoadLuaRules(const std::string& path, std::string* error) {
  // Each plugin keeps its Lua's names to itself, and stays loaded for the
  // life of the benchmark.
  void* plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    *error = dlerror();
    return nullptr;
  }
  using Factory = LuaRules* (*)();
  auto factory = reinterpret_cast<Factory>(dlsym(plugin, "bench_lua_rules"));
  LuaRules* rules = factory != nullptr ? factory() : nullptr;
  if (rules == nullptr) *error = path + " makes no rules";
  return rules;
}

}  // namespace bench
