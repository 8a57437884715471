// The Lua alternative, built as a plugin once for each Lua that the benchmark
// compares with (LUA_HEADER names its C API header): the same rules as
// precompiled functions, calling the host through C functions.
#include LUA_HEADER

#include "LuaRules.h"

#include <stdexcept>

#include "Cases.h"
#include "Host.h"

namespace bench {

namespace {

// R(id): a reserved number, through the host callback.
int LuaReserved(lua_State* state) {
  lua_pushinteger(state, Reserved(static_cast<unsigned short>(luaL_checkinteger(state, 1))));
  return 1;
}

// P(): the probe's four values, through the host callback.
int LuaProbe(lua_State* state) {
  // The return value tells Lua how many of the pushed values are results, so `P()` yields the four
  // in list order.
  RuleResult probe;
  probe.eResultType = eNoResult;
  HostValue(1, 0, nullptr, &probe);
  for (int k = 0; k < 4; ++k) lua_pushinteger(state, probe.pList[k]);
  return 4;
}

std::string LuaSource() {
  // Locals hold R and P so that the rules reach them as upvalues, not global lookups; both must be
  // registered before the chunk runs.
  std::string source = "local R, P = R, P\nlocal rules = {}\n";
  source +=
      "rules.worked = function() if R(2) > 100 then return (R(3) == 0) and 1 or 0 end "
      "return 0 end\n";
  source += "rules.arithmetic = function() return " + ArithmeticExpression(true) + " end\n";
  source += "local function r109() return R(2) end\n";
  // Written from 108 down, because a Lua local function must be declared before the one that calls
  // it. Rules 107 and 103 call the next rule but drop its answer: r107 gives 7, r104 10, r103 3,
  // and so r100 gives 6.
  for (unsigned id = 108; id >= 100; --id) {
    const std::string next = "r" + std::to_string(id + 1);
    const std::string body = id == 103   ? next + "() return 3"
                             : id == 107 ? next + "() return 7"
                                         : "return " + next + "() + 1";
    source += "local function r" + std::to_string(id) + "() " + body + " end\n";
  }
  source += "rules.chain = r100\n";
  // Built once, when the chunk runs, so a call of `rules.pci` doesn't pay for making the table.
  source += "local list = {";
  const unsigned short* list = PciList();
  for (unsigned i = 0; i < kPciGroups * 4; ++i) source += std::to_string(list[i]) + ",";
  source += "}\n";
  source += kLuaMatchFunction;
  source += "rules.pci = function() return M(list) end\n";
  source += "rules.names = {}\n";
  for (unsigned k = 0; k < kNamedRules; ++k) {
    // The answer is 1 or 0, not a boolean, which `lua_tointeger` would turn into 0 either way.
    source += "rules.names[\"" + RuleName(k) + "\"] = function() return (R(2) > " +
              std::to_string(k) + ") and 1 or 0 end\n";
  }
  source += "return rules\n";
  return source;
}

// `lua_dump` may hand over the chunk in several pieces, hence the append; a nonzero answer would
// stop it.
int DumpWriter(lua_State*, const void* data, size_t size, void* out) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return 0;
}

lua_State* NewState() {
  lua_State* state = luaL_newstate();
  luaL_openlibs(state);
  lua_register(state, "R", LuaReserved);
  lua_register(state, "P", LuaProbe);
  return state;
}

void LoadChunk(lua_State* state, const std::string& chunk) {
  // Mode "b" refuses source text. On success the chunk's one result is left on top of the stack,
  // where the constructor reads it.
  if (luaL_loadbufferx(state, chunk.data(), chunk.size(), "rules", "b") != LUA_OK ||
      lua_pcall(state, 0, 1, 0) != LUA_OK) {
    throw std::runtime_error(lua_tostring(state, -1));
  }
}

class Rules : public LuaRules {
 public:
  Rules() : m_state(NewState()) {
    LoadChunk(m_state, Precompile(LuaSource()));
    // `luaL_ref` pops the field that `lua_getfield` pushed, so the rules table is on top again for
    // the next take. The registry references keep the values alive once the table is popped.
    auto take = [&](const char* field) {
      lua_getfield(m_state, -1, field);
      return luaL_ref(m_state, LUA_REGISTRYINDEX);
    };
    m_worked = take("worked");
    m_arithmetic = take("arithmetic");
    m_chain = take("chain");
    m_pci = take("pci");
    m_names = take("names");
    lua_pop(m_state, 1);
  }
  ~Rules() override { lua_close(m_state); }

  uint32_t Worked() override { return Call(m_worked); }
  uint32_t Arithmetic() override { return Call(m_arithmetic); }
  uint32_t Chain() override { return Call(m_chain); }
  uint32_t Pci() override { return Call(m_pci); }
  // `name` must be one the source defines: an unknown one would call nil outside any protected
  // call. The final pop removes the answer and the names table.
  uint32_t Named(const std::string& name) override {
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_names);
    lua_getfield(m_state, -1, name.c_str());
    lua_call(m_state, 0, 1);
    const uint32_t answer = static_cast<uint32_t>(lua_tointeger(m_state, -1));
    lua_pop(m_state, 2);
    return answer;
  }

  std::string Precompile(const std::string& source) override {
    lua_State* state = NewState();
    if (luaL_loadbuffer(state, source.data(), source.size(), "rules") != LUA_OK) {
      // Copied before the close, since the message belongs to the state.
      const std::string error = lua_tostring(state, -1);
      lua_close(state);
      throw std::runtime_error(error);
    }
    std::string chunk;
#if LUA_VERSION_NUM >= 503
    // From Lua 5.3 on, `lua_dump` takes a fourth argument; 1 leaves out the debug information.
    lua_dump(state, DumpWriter, &chunk, 1);
#else
    lua_dump(state, DumpWriter, &chunk);
#endif
    lua_close(state);
    return chunk;
  }

  // The cost includes opening the standard libraries, running the chunk and tearing the state
  // down.
  void LoadFresh(const std::string& chunk) override {
    lua_State* state = NewState();
    LoadChunk(state, chunk);
    lua_close(state);
  }

 private:
  // Leaves the stack as it found it, so repeated calls don't grow it. The cast wraps modulo 2^32:
  // -1 becomes 4294967295.
  uint32_t Call(int reference) {
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, reference);
    lua_call(m_state, 0, 1);
    const uint32_t answer = static_cast<uint32_t>(lua_tointeger(m_state, -1));
    lua_pop(m_state, 1);
    return answer;
  }

  lua_State* m_state;
  int m_worked, m_arithmetic, m_chain, m_pci, m_names;
};

}  // namespace

}  // namespace bench

// C linkage keeps the name as `LoadLuaRules` looks it up. Exceptions stop here and become null,
// which the loader reports as an error.
extern "C" __attribute__((visibility("default"))) bench::LuaRules* bench_lua_rules() {
  try {
    return new bench::Rules();
  } catch (const std::exception&) {
    return nullptr;
  }
}
