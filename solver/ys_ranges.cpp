#include "ys_ranges.hpp"

#include <unordered_set>

#include "ys_solver.hpp"

namespace vxsolver {

namespace {

// The integer numerals that f names, the steps of the step functions left out.
void numeralsOf(const z3::expr& f, std::vector<mpz_class>& out) {
  std::unordered_set<unsigned> seen;
  std::vector<z3::expr> todo{f};
  while (!todo.empty()) {
    z3::expr e = todo.back();
    todo.pop_back();
    if (!seen.insert(e.id()).second || !e.is_app()) continue;
    if (e.is_int() && e.is_numeral()) {
      out.emplace_back(Z3_get_numeral_string(e.ctx(), e));
      continue;
    }
    const unsigned n = Steps::isStepApp(e) ? e.num_args() - 1 : e.num_args();
    for (unsigned i = 0; i < n; ++i) todo.push_back(e.arg(i));
  }
}

std::vector<unsigned> keyOf(const z3::func_decl& d, const std::vector<z3::expr>& args) {
  std::vector<unsigned> key{d.id()};
  for (size_t i = 0; i + 1 < args.size(); ++i) key.push_back(args[i].id());
  return key;
}

z3::expr within(const z3::expr& t, const Interval& i) {
  z3::context& c = t.ctx();
  return c.int_val(i.lo.get_str().c_str()) <= t && t <= c.int_val(i.hi.get_str().c_str());
}

// Z3's SMT kernel under the budget.
z3::solver budgeted(z3::context& c) {
  z3::solver s = smtSolver(c, simplexConfig());
  setResourceLimit(s, Ranges::kBudget);
  return s;
}

}  // namespace

void Ranges::reset() {
  provedFor_.reset();
  held_.clear();
  intervals_.clear();
}

std::optional<Interval> Ranges::of(const z3::func_decl& d, const std::vector<z3::expr>& args, long n) const {
  if (args.empty()) return std::nullopt;
  int64_t k = -1;
  if (!args.back().is_numeral() || !Z3_get_numeral_int64(ctx_, args.back(), &k) || k < 0 || k > n) return std::nullopt;
  auto it = intervals_.find(keyOf(d, args));
  if (it == intervals_.end()) return std::nullopt;
  return it->second;
}

// The terms (at step 0) whose value every model of init gives them, and those values.
std::vector<z3::expr> Ranges::pinned(const z3::expr& init, const std::vector<z3::expr>& terms,
                                     std::vector<mpz_class>& values) const {
  z3::solver s = budgeted(ctx_);
  s.add(init);
  if (s.check() != z3::sat) return {};
  const z3::model m = s.get_model();
  std::vector<z3::expr> kept;
  for (const auto& t : terms) {
    z3::expr v = m.eval(t, true);
    if (!v.is_numeral()) continue;
    kept.push_back(t);
    values.emplace_back(Z3_get_numeral_string(ctx_, v));
  }
  // Each model that gives one of them another value drops it.
  for (;;) {
    if (kept.empty()) return kept;
    z3::expr_vector other(ctx_);
    for (size_t i = 0; i < kept.size(); ++i) other.push_back(kept[i] != ctx_.int_val(values[i].get_str().c_str()));
    s.push();
    s.add(z3::mk_or(other));
    const z3::check_result r = s.check();
    if (r == z3::unsat) return kept;
    if (r != z3::sat) return {};
    const z3::model w = s.get_model();
    s.pop();
    std::vector<z3::expr> still;
    std::vector<mpz_class> stillValues;
    for (size_t i = 0; i < kept.size(); ++i)
      if (w.eval(other[static_cast<int>(i)], true).is_false()) {
        still.push_back(kept[i]);
        stillValues.push_back(values[i]);
      }
    if (still.size() == kept.size()) return {};
    kept = std::move(still);
    values = std::move(stillValues);
  }
}

// Drops from `kept` (indices of at0 and at1) each term that a model of the step leaves
// outside the hull while every term kept is within it before, until none does; false where
// a check does not finish within its budget.
bool Ranges::inductive(const z3::expr& step, std::vector<size_t>& kept, const std::vector<z3::expr>& at0,
                       const std::vector<z3::expr>& at1, const Interval& hull) const {
  z3::solver s = budgeted(ctx_);
  s.add(step);
  std::vector<z3::expr> held;
  for (size_t i = 0; i < at0.size(); ++i) {
    held.push_back(ctx_.bool_const(("range!" + std::to_string(i)).c_str()));
    s.add(z3::implies(held.back(), within(at0[i], hull)));
  }
  for (unsigned round = 0; !kept.empty(); ++round) {
    z3::expr_vector assumed(ctx_), out(ctx_);
    for (size_t i : kept) {
      assumed.push_back(held[i]);
      out.push_back(!within(at1[i], hull));
    }
    const z3::expr leaves = ctx_.bool_const(("leaves!" + std::to_string(round)).c_str());
    s.add(z3::implies(leaves, z3::mk_or(out)));
    assumed.push_back(leaves);
    const z3::check_result r = s.check(assumed);
    if (r == z3::unsat) return true;
    if (r != z3::sat) return false;
    const z3::model m = s.get_model();
    std::vector<size_t> still;
    for (size_t i : kept)
      if (m.eval(within(at1[i], hull), true).is_true()) still.push_back(i);
    if (still.size() == kept.size()) return false;
    kept = std::move(still);
  }
  return true;
}

void Ranges::prove(const Unrolling& u) {
  const z3::expr step = u.transition(0);
  const std::pair<unsigned, unsigned> ids{u.init.id(), step.id()};
  if (provedFor_ == ids) return;
  reset();
  provedFor_ = ids;
  held_ = {u.init, step};
  std::optional<std::vector<z3::expr>> all0 = u.stateTerms(0), all1 = u.stateTerms(1);
  if (!all0 || !all1) return;
  std::vector<z3::expr> terms0, terms1;
  for (size_t i = 0; i < all0->size(); ++i)
    if ((*all0)[i].is_int()) {
      terms0.push_back((*all0)[i]);
      terms1.push_back((*all1)[i]);
    }
  if (terms0.empty() || terms0.size() > kMostTerms) return;
  try {
    std::vector<mpz_class> values;
    const std::vector<z3::expr> at0 = pinned(u.init, terms0, values);
    if (at0.empty()) return;
    std::vector<mpz_class> numerals = values;
    numeralsOf(u.init, numerals);
    numeralsOf(step, numerals);
    Interval hull{numerals.front(), numerals.front()};
    for (const auto& v : numerals) {
      if (v < hull.lo) hull.lo = v;
      if (v > hull.hi) hull.hi = v;
    }
    std::vector<z3::expr> at1;
    for (const auto& t : at0) at1.push_back(u.shift(t, 1));
    std::vector<size_t> kept;
    for (size_t i = 0; i < at0.size(); ++i) kept.push_back(i);
    if (!inductive(step, kept, at0, at1, hull)) return;
    for (size_t i : kept) {
      const z3::expr& t = at0[i];
      std::vector<z3::expr> args;
      for (unsigned a = 0; a < t.num_args(); ++a) args.push_back(t.arg(a));
      intervals_.emplace(keyOf(t.decl(), args), hull);
      held_.push_back(t);  // which keeps the ids of its arguments
    }
  } catch (const z3::exception&) {
    intervals_.clear();
  }
}

}  // namespace vxsolver
