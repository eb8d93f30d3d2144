// How the session's Z3 solvers are made and set up, all in one place, and what a check
// needs of them besides: Z3's count of its work, a limit on it, and a model's check
// against the formulas it must satisfy.
#pragma once
#include <z3++.h>

#include <string>
#include <vector>

namespace vxsolver {

// How the session's SMT solver searches: the arithmetic solver (2: simplex, 6: Z3's
// default) and relevancy filtering (0: off, 2: Z3's default).
struct SolverConfig {
  unsigned arith = 2;
  unsigned relevancy = 2;
};

// Relevancy filtering and the simplex-based arithmetic solver, which on sums of bounded
// steps refutes deep searches several times faster than the default one.
SolverConfig simplexConfig();

// Z3's default arithmetic solver, which also decides products and quotients of unknowns
// (where the simplex one gives up).
SolverConfig defaultArithConfig();

// Every Z3 solver of the session, made here: Z3's SMT kernel alone, as the configuration
// says (Z3's default solver hands a check that its kernel gives up on to tactics, some of
// which stop by the clock); or, for equality-only questions, its incremental SAT core
// (logic QF_FD). Neither installs Z3's handler of SIGINT, which would outlive a check
// in a process-wide pointer: an interrupt from the terminal ends the program.
z3::solver smtSolver(z3::context& ctx, const SolverConfig& config);
z3::solver satSolver(z3::context& ctx);
// Horn clauses (logic HORN): Z3's fixedpoint engine, with Spacer, behind a solver, so
// that a check is limited by Z3's count of its work like any other (the engine's own
// query takes no such limit). Sat: the clauses have a model, which interprets each
// relation.
z3::solver hornSolver(z3::context& ctx);

// Z3's count of the work done in the solver's context so far.
double resourceCount(z3::solver& s);
// Limits each later check of s to `limit` more units of that count (0: no limit).
void setResourceLimit(z3::solver& s, unsigned limit);
// Whether the model leaves none of the formulas false.
bool noneFalse(const z3::model& m, const z3::expr_vector& formulas);

// The model m of the last check of s (which the assumptions were given to, and which
// took `work` units of the resource count), with its numbers of more than kShortText
// characters made short where the formulas allow it (see ys_solver.cpp); s ends with the
// assertions it had.
z3::model shortenModel(z3::solver& s, const z3::expr_vector& assumptions, const z3::expr_vector& formulas,
                       z3::model m, double work);
constexpr size_t kShortText = 6;

}  // namespace vxsolver
