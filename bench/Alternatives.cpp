/*
 * Runs two of the benchmark cases through muParser. The constructor registers the host's values as
 * functions, sets both expressions and evaluates each once. Worked() and Arithmetic() then only
 * run the parsed form and turn its double into an integer.
 */
#include "Alternatives.h"

#include <muParser.h>

#include <stdexcept>

#include "Cases.h"
#include "Host.h"

namespace bench {

// --- muparser -----------------------------------------------------------------

struct MuparserRules::Parsers {
  mu::Parser worked;
  mu::Parser arithmetic;
};

namespace {
// A callback without arguments has no place for an id, so each id gets an instance of its own.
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

// Defaulted here, where Parsers is complete, since the unique_ptr must be able to delete it.
MuparserRules::~MuparserRules() = default;

uint32_t MuparserRules::Worked() {
  return static_cast<uint32_t>(m_parsers->worked.Eval());
}
uint32_t MuparserRules::Arithmetic() {
  return static_cast<uint32_t>(m_parsers->arithmetic.Eval());
}

}  // namespace bench
