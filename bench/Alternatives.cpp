#include "Alternatives.h"

#include <lua5.4/lua.hpp>
#include <muParser.h>

#include <stdexcept>

#include "Cases.h"
#include "Host.h"

namespace bench {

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

// R(id): a reserved number, through the host callback.
int LuaReserved(lua_State* state) {
  lua_pushinteger(state, Reserved(static_cast<unsigned short>(luaL_checkinteger(state, 1))));
  return 1;
}

// P(): the probe's four values, through the host callback.
int LuaProbe(lua_State* state) {
  RuleResult probe;
  probe.eResultType = eNoResult;
  HostValue(1, 0, nullptr, &probe);
  for (int k = 0; k < 4; ++k) lua_pushinteger(state, probe.pList[k]);
  return 4;
}

std::string LuaLeaf(unsigned i) {
  return ArithmeticLeafIsReserved(i) ? "R(" + std::to_string(10 + i / 4) + ")"
                                     : std::to_string(ArithmeticLeafNumber(i));
}

std::string LuaComparison(unsigned m, const std::string& a, const std::string& b) {
  static const char* const kOps[] = {">", "<", ">=", "<="};
  return "((" + a + " " + kOps[m % 4] + " " + b + ") and 1 or 0)";
}

// The arithmetic tree as one expression, in the module's order of evaluation.
std::string ArithmeticExpression(bool lua) {
  std::string comparisons[4];
  for (unsigned m = 0; m < 4; ++m) {
    std::string d[2];
    for (unsigned k = 0; k < 2; ++k) {
      const unsigned j = (m * 2 + k) * 2;
      auto leaf = [&](unsigned i) {
        return lua ? LuaLeaf(i)
                   : ArithmeticLeafIsReserved(i) ? "r" + std::to_string(10 + i / 4) + "()"
                                                 : std::to_string(ArithmeticLeafNumber(i));
      };
      d[k] = "(" + leaf(2 * j) + "*" + leaf(2 * j + 1) + "+" + leaf(2 * j + 2) + "*" +
             leaf(2 * j + 3) + ")";
    }
    static const char* const kOps[] = {">", "<", ">=", "<="};
    comparisons[m] = lua ? LuaComparison(m, d[0], d[1]) : "(" + d[0] + kOps[m] + d[1] + ")";
  }
  return "((" + comparisons[0] + "+" + comparisons[1] + ")+(" + comparisons[2] + "+" +
         comparisons[3] + "))";
}

std::string LuaSource() {
  std::string source = "local R, P = R, P\nlocal rules = {}\n";
  source += "rules.worked = function() if R(2) > 100 then return (R(3) == 0) and 1 or 0 end "
            "return 0 end\n";
  source += "rules.arithmetic = function() return " + ArithmeticExpression(true) + " end\n";
  source += "local function r109() return R(2) end\n";
  for (unsigned id = 108; id >= 100; --id) {
    const std::string next = "r" + std::to_string(id + 1);
    const std::string body = id == 103 ? next + "() return 3" : id == 107 ? next + "() return 7"
                                                                         : "return " + next + "() + 1";
    source += "local function r" + std::to_string(id) + "() " + body + " end\n";
  }
  source += "rules.chain = r100\n";
  source += "local list = {";
  const unsigned short* list = PciList();
  for (unsigned i = 0; i < kPciGroups * 4; ++i) source += std::to_string(list[i]) + ",";
  source += "}\n";
  source += kLuaMatchFunction;
  source += "rules.pci = function() return M(list) end\n";
  source += "rules.names = {}\n";
  for (unsigned k = 0; k < kNamedRules; ++k) {
    source += "rules.names[\"" + RuleName(k) + "\"] = function() return (R(2) > " +
              std::to_string(k) + ") and 1 or 0 end\n";
  }
  source += "return rules\n";
  return source;
}

int DumpWriter(lua_State*, const void* data, size_t size, void* out) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return 0;
}

}  // namespace

lua_State* NewLuaState() {
  lua_State* state = luaL_newstate();
  luaL_openlibs(state);
  lua_register(state, "R", LuaReserved);
  lua_register(state, "P", LuaProbe);
  return state;
}

void CloseLuaState(lua_State* state) { lua_close(state); }

std::string PrecompileLua(const std::string& source) {
  lua_State* state = NewLuaState();
  if (luaL_loadbuffer(state, source.data(), source.size(), "rules") != LUA_OK) {
    throw std::runtime_error(lua_tostring(state, -1));
  }
  std::string chunk;
  lua_dump(state, DumpWriter, &chunk, 1);
  lua_close(state);
  return chunk;
}

void LoadLuaChunk(lua_State* state, const std::string& chunk) {
  if (luaL_loadbufferx(state, chunk.data(), chunk.size(), "rules", "b") != LUA_OK ||
      lua_pcall(state, 0, 1, 0) != LUA_OK) {
    throw std::runtime_error(lua_tostring(state, -1));
  }
}

LuaRules::LuaRules() : m_state(NewLuaState()) {
  LoadLuaChunk(m_state, PrecompileLua(LuaSource()));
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

LuaRules::~LuaRules() { lua_close(m_state); }

uint32_t LuaRules::Call(int reference) {
  lua_rawgeti(m_state, LUA_REGISTRYINDEX, reference);
  lua_call(m_state, 0, 1);
  const uint32_t answer = static_cast<uint32_t>(lua_tointeger(m_state, -1));
  lua_pop(m_state, 1);
  return answer;
}

uint32_t LuaRules::Worked() { return Call(m_worked); }
uint32_t LuaRules::Arithmetic() { return Call(m_arithmetic); }
uint32_t LuaRules::Chain() { return Call(m_chain); }
uint32_t LuaRules::Pci() { return Call(m_pci); }

uint32_t LuaRules::Named(const std::string& name) {
  lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_names);
  lua_getfield(m_state, -1, name.c_str());
  lua_call(m_state, 0, 1);
  const uint32_t answer = static_cast<uint32_t>(lua_tointeger(m_state, -1));
  lua_pop(m_state, 2);
  return answer;
}

// --- muparser -----------------------------------------------------------------

struct MuparserRules::Parsers {
  mu::Parser worked;
  mu::Parser arithmetic;
};

namespace {
template <unsigned short kId>
double MuReserved() {
  return Reserved(kId);
}
void DefineReserved(mu::Parser& parser) {
  // Not optimisable: each call asks the host again.
  parser.DefineFun("r2", MuReserved<2>, false);
  parser.DefineFun("r3", MuReserved<3>, false);
  parser.DefineFun("r10", MuReserved<10>, false);
  parser.DefineFun("r11", MuReserved<11>, false);
  parser.DefineFun("r12", MuReserved<12>, false);
  parser.DefineFun("r13", MuReserved<13>, false);
  parser.DefineFun("r14", MuReserved<14>, false);
  parser.DefineFun("r15", MuReserved<15>, false);
  parser.DefineFun("r16", MuReserved<16>, false);
  parser.DefineFun("r17", MuReserved<17>, false);
}
}  // namespace

MuparserRules::MuparserRules() : m_parsers(std::make_unique<Parsers>()) {
  DefineReserved(m_parsers->worked);
  DefineReserved(m_parsers->arithmetic);
  m_parsers->worked.SetExpr("(r2() > 100) && (r3() == 0)");
  m_parsers->arithmetic.SetExpr(ArithmeticExpression(false));
  // The first evaluation parses; later ones run the bytecode.
  m_parsers->worked.Eval();
  m_parsers->arithmetic.Eval();
}

MuparserRules::~MuparserRules() = default;

uint32_t MuparserRules::Worked() { return static_cast<uint32_t>(m_parsers->worked.Eval()); }
uint32_t MuparserRules::Arithmetic() { return static_cast<uint32_t>(m_parsers->arithmetic.Eval()); }

}  // namespace bench
