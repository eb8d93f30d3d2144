#include "ys_solver.hpp"

#include <algorithm>
#include <climits>
#include <unordered_map>

#include <gmpxx.h>

namespace vxsolver {

// ---------------------------------------------------------------- solvers

SolverConfig simplexConfig() { return SolverConfig{2, 2}; }

SolverConfig defaultArithConfig() { return SolverConfig{6, 2}; }

namespace {

// What every solver is set up with.
z3::params common(z3::context& ctx) {
  z3::params p(ctx);
  p.set("ctrl_c", false);
  return p;
}

}  // namespace

z3::solver smtSolver(z3::context& ctx, const SolverConfig& config) {
  z3::solver s(ctx, z3::solver::simple());
  z3::params p = common(ctx);
  p.set("smt.arith.solver", config.arith);
  if (config.relevancy != 2) p.set("smt.relevancy", config.relevancy);
  s.set(p);
  return s;
}

z3::solver satSolver(z3::context& ctx) {
  z3::solver s(ctx, "QF_FD");
  s.set(common(ctx));
  return s;
}

z3::solver hornSolver(z3::context& ctx) {
  z3::solver s(ctx, "HORN");
  z3::params p = common(ctx);
  p.set("fp.engine", "spacer");
  s.set(p);
  return s;
}

double resourceCount(z3::solver& s) {
  z3::stats st = s.statistics();
  for (unsigned i = 0; i < st.size(); ++i)
    if (st.key(i) == "rlimit count") return st.is_uint(i) ? st.uint_value(i) : st.double_value(i);
  return 0;
}

void setResourceLimit(z3::solver& s, unsigned limit) {
  z3::params p(s.ctx());
  p.set("rlimit", limit);
  s.set(p);
}

bool noneFalse(const z3::model& m, const z3::expr_vector& formulas) {
  for (unsigned i = 0; i < formulas.size(); ++i)
    if (m.eval(formulas[i], true).is_false()) return false;
  return true;
}

namespace {

// The least resource limit of a try of a shorter value.
constexpr double kLeastShorteningLimit = double(1u << 20);

// The ground applications of uninterpreted functions and constants of integer or real
// sort in the formulas, in the order a walk over them first meets them.
std::vector<z3::expr> numberTerms(const z3::expr_vector& formulas) {
  std::vector<z3::expr> terms;
  std::unordered_map<unsigned, bool> ground;  // by id
  std::vector<std::pair<z3::expr, bool>> stack;  // a term, and whether its arguments are done
  for (unsigned i = 0; i < formulas.size(); ++i) {
    stack.emplace_back(formulas[i], false);
    while (!stack.empty()) {
      auto [e, expanded] = stack.back();
      stack.pop_back();
      if (ground.count(e.id())) continue;
      if (!e.is_app()) {  // a bound variable or a quantifier
        if (e.is_quantifier() && !expanded) stack.emplace_back(e.body(), false);
        ground.emplace(e.id(), false);
        continue;
      }
      if (!expanded) {
        stack.emplace_back(e, true);
        for (unsigned k = e.num_args(); k-- > 0;) stack.emplace_back(e.arg(k), false);
        continue;
      }
      bool g = true;
      for (unsigned k = 0; k < e.num_args() && g; ++k) {
        auto it = ground.find(e.arg(k).id());
        g = it != ground.end() && it->second;
      }
      ground.emplace(e.id(), g);
      if (g && e.decl().decl_kind() == Z3_OP_UNINTERPRETED && (e.is_int() || e.is_real())) terms.push_back(e);
    }
  }
  return terms;
}

// Shorter values to try for v, the simplest first: the nearest integers, then the
// nearest fractions with a small denominator.
std::vector<mpq_class> shortCandidates(const mpq_class& v) {
  std::vector<mpq_class> c;
  auto add = [&](const mpq_class& q) {
    if (q != v && std::find(c.begin(), c.end(), q) == c.end()) c.push_back(q);
  };
  mpz_class fl, ce;
  mpz_fdiv_q(fl.get_mpz_t(), v.get_num_mpz_t(), v.get_den_mpz_t());
  mpz_cdiv_q(ce.get_mpz_t(), v.get_num_mpz_t(), v.get_den_mpz_t());
  if (v - mpq_class(fl) <= mpq_class(ce) - v) {
    add(mpq_class(fl));
    add(mpq_class(ce));
  } else {
    add(mpq_class(ce));
    add(mpq_class(fl));
  }
  for (long den : {2L, 4L, 10L, 100L}) {
    mpz_class n;
    mpq_class scaled = v * den;
    mpz_fdiv_q(n.get_mpz_t(), scaled.get_num_mpz_t(), scaled.get_den_mpz_t());
    mpq_class q(n, den);
    q.canonicalize();
    add(q);
  }
  return c;
}

bool numeralOf(const z3::expr& v, mpq_class& q) {
  if (!v.is_numeral()) return false;
  std::string text = Z3_get_numeral_string(v.ctx(), v);
  return q.set_str(text, 10) == 0 && (q.canonicalize(), true);
}

}  // namespace

// A model may give numbers that nothing in the assertions asks for, such as
// 81994785318942739357/45226601361032812500 where 1 would do. Each such number is tried,
// in a fixed order, with the simplest of a few short values: the solver checks again
// with that value asserted (in a scope of its own, under a resource limit), and keeps it
// if the new model satisfies every assertion. The values kept hold for the later tries,
// in a scope that is closed at the end, so the solver is given nothing for good. Like
// the check before it, this depends on the solver's assertions alone.
z3::model shortenModel(z3::solver& s, const z3::expr_vector& assumptions, const z3::expr_vector& formulas,
                       z3::model best, double work) {
  z3::context& ctx = s.ctx();
  const unsigned limit = static_cast<unsigned>(std::clamp(work / 4, double(kLeastShorteningLimit), double(UINT_MAX)));
  const std::vector<z3::expr> terms = numberTerms(formulas);
  // Whether t has a long value in the best model so far (v).
  auto longValue = [&](const z3::expr& t, mpq_class& v) {
    return numeralOf(best.eval(t, true), v) && v.get_str().size() > kShortText;
  };
  mpq_class v;
  if (std::none_of(terms.begin(), terms.end(), [&](const z3::expr& t) { return longValue(t, v); })) return best;
  z3::expr_vector kept(ctx);
  s.push();
  for (const z3::expr& t : terms) {
    if (!longValue(t, v)) continue;
    for (const mpq_class& c : shortCandidates(v)) {
      if (c.get_str().size() >= v.get_str().size()) continue;
      z3::expr value = t.is_int() ? ctx.int_val(c.get_num().get_str().c_str()) : ctx.real_val(c.get_str().c_str());
      s.push();
      s.add(t == value);
      setResourceLimit(s, limit);
      bool ok = false;
      try {
        if ((assumptions.empty() ? s.check() : s.check(assumptions)) == z3::sat) {
          z3::model m = s.get_model();
          ok = noneFalse(m, formulas) && noneFalse(m, kept) && m.eval(t == value, true).is_true();
          if (ok) best = m;
        }
      } catch (const z3::exception&) {
      }
      s.pop();
      if (ok) {
        kept.push_back(t == value);
        s.add(t == value);  // the values kept so far hold for the next tries
        break;
      }
    }
  }
  s.pop();
  setResourceLimit(s, 0);
  return best;
}

}  // namespace vxsolver
