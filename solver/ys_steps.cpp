/*
 * Recognizes when the asserted formulas are one transition unrolled step by step, and rebuilds
 * terms at other steps. Steps sorts base-level assertions as they arrive: formulas reading only
 * step 0 go to init, the first one reading steps 0 and 1 becomes F_0, and each later one must be
 * F_0 moved by the count so far. Anything else sets broken_, which stays set until reset. Formulas
 * asserted inside a scope are only collected, as the goal. question() then builds an Unrolling
 * from this state, whose transition and shift rebuild terms post-order over Z3's shared term DAG.
 */
#include "ys_steps.hpp"

#include <algorithm>
#include <unordered_set>

#include "ys_terms.hpp"

namespace vxsolver {

namespace {

bool isUninterpreted(const z3::expr& e) {
  return e.is_app() && e.decl().decl_kind() == Z3_OP_UNINTERPRETED;
}

// The step of an application of a step function, where it is a numeral that fits.
std::optional<long> stepOf(const z3::expr& app) {
  // isStepApp guarantees at least one argument; a step numeral outside the int64 range gives none,
  // just as a non-numeral does.
  const z3::expr last = app.arg(app.num_args() - 1);
  int64_t k = 0;
  if (!last.is_numeral() || !Z3_get_numeral_int64(last.ctx(), last, &k)) return std::nullopt;
  return static_cast<long>(k);
}

}  // namespace

// Iterative depth-first walk, so deep terms cannot overflow the call stack. A binder found late
// returns false after visit has already run on earlier applications, so callers must discard what
// they collected on false.
bool Steps::forEachStepApp(const z3::expr& f, const std::function<void(const z3::expr&, long)>& visit) {
  std::unordered_set<unsigned> seen;
  std::vector<z3::expr> todo{f};
  while (!todo.empty()) {
    z3::expr e = todo.back();
    todo.pop_back();
    // Z3 shares equal terms, so an id names one term, and a subterm shared many times is visited
    // once.
    if (!seen.insert(e.id()).second) continue;
    if (e.is_quantifier() || e.is_var() || e.is_lambda()) return false;
    if (!e.is_app()) continue;
    if (Steps::isStepApp(e)) {
      std::optional<long> k = stepOf(e);
      if (!k) return false;
      visit(e, *k);
    }
    // Arguments are pushed right to left so that the leftmost one is popped first.
    for (unsigned i = e.num_args(); i-- > 0;) todo.push_back(e.arg(i));
  }
  return true;
}

namespace {

// The uninterpreted constants of f (no quantifiers in f).
void constantsOf(const z3::expr& f, const std::function<void(const z3::expr&)>& visit) {
  forEachApp(f, [&](const z3::expr& e) {
    // Only nullary uninterpreted terms count as constants; step functions always take at least
    // their step argument.
    if (isUninterpreted(e) && e.num_args() == 0) visit(e);
    return e.num_args();
  });
}

}  // namespace

// Bool gives false and true; a datatype counts only if every constructor is nullary, so a datatype
// with any constructor taking an argument gives none.
std::optional<std::vector<z3::expr>> finiteValues(const z3::sort& s) {
  z3::context& c = s.ctx();
  if (s.is_bool()) return std::vector<z3::expr>{c.bool_val(false), c.bool_val(true)};
  if (!s.is_datatype()) return std::nullopt;
  std::vector<z3::expr> values;
  const unsigned n = Z3_get_datatype_sort_num_constructors(c, s);
  for (unsigned i = 0; i < n; ++i) {
    z3::func_decl ctor(c, Z3_get_datatype_sort_constructor(c, s, i));
    if (ctor.arity() != 0) return std::nullopt;
    values.push_back(ctor());
  }
  return values;
}

bool Steps::isStepApp(const z3::expr& e) {
  if (!isUninterpreted(e) || e.num_args() == 0) return false;
  // For example f(x, 3), where f's last domain is Int; an Int-sorted constant is never a step
  // application.
  return e.decl().domain(e.num_args() - 1).is_int();
}

Steps::Steps(z3::context& ctx) : ctx_(ctx) {}

void Steps::reset() {
  broken_ = false;
  init_.clear();
  first_.reset();
  n_ = 0;
  scopes_.clear();
  decls_.clear();
  declIndex_.clear();
  isState_.clear();
  constants_.clear();
  constantSeen_.clear();
}

void Steps::push() { scopes_.emplace_back(); }

// A pop with no open scope is ignored.
void Steps::pop() {
  if (!scopes_.empty()) scopes_.pop_back();
}

void Steps::assertFormula(const z3::expr& f) {
  if (!scopes_.empty()) {
    scopes_.back().push_back(f);
    return;
  }
  // Once broken, base formulas are dropped, since the shape can no longer hold until reset.
  if (!broken_) assertBase(f);
}

void Steps::noteDecl(const z3::func_decl& d, bool state) {
  // The state flag only ever goes from false to true, so a function first seen as a choice and
  // later read as state ends up as state.
  auto [it, added] = declIndex_.emplace(d.id(), decls_.size());
  if (added) {
    decls_.push_back(d);
    isState_.push_back(state);
  } else if (state) {
    isState_[it->second] = true;
  }
}

// The steps that a base-level formula before F_0 reads (sorted), in one walk that also
// notes its step functions and constants where it is of init (every step function read
// is state) or F_0 (those read at step 1 are state); none where f has a quantifier or a
// step that is not a numeral.
std::optional<std::vector<long>> Steps::classify(const z3::expr& f) {
  std::vector<std::pair<z3::func_decl, long>> apps;
  if (!forEachStepApp(f, [&](const z3::expr& app, long k) { apps.emplace_back(app.decl(), k); })) return std::nullopt;
  std::vector<long> ks;
  for (const auto& [d, k] : apps) ks.push_back(k);
  std::sort(ks.begin(), ks.end());
  ks.erase(std::unique(ks.begin(), ks.end()), ks.end());
  // For example, an F_0 reading p(x, 0), p(x, 1) and a(0) has steps {0, 1}: p is state because it
  // is read at 1, and a is a choice unless it is state elsewhere.
  const bool init = ks.empty() || ks == std::vector<long>{0};
  // Formulas with other steps are returned without recording anything; assertBase then marks the
  // session broken.
  if (!init && ks != std::vector<long>{0, 1}) return ks;
  for (const auto& [d, k] : apps) noteDecl(d, init || k == 1);
  constantsOf(f, [&](const z3::expr& c) {
    if (constantSeen_.emplace(c.id(), true).second) constants_.push_back(c);
  });
  return ks;
}

void Steps::assertBase(const z3::expr& f) {
  if (first_) {
    // With n_ = 2, f must be F_0 with every step moved by 2, so it reads steps 2 and 3.
    if (movedOn(*first_, f, n_)) ++n_;
    else broken_ = true;
    return;
  }
  std::optional<std::vector<long>> ks = classify(f);
  if (!ks) {
    broken_ = true;
  } else if (ks->empty() || *ks == std::vector<long>{0}) {
    init_.push_back(f);
  } else if (*ks == std::vector<long>{0, 1}) {
    first_ = f;
    n_ = 1;
  } else {
    broken_ = true;
  }
}

// Whether b is a with every step number moved by `by` (what shift(a, by) would build),
// told by a walk over both at once that builds no term: each term of a stands for one
// term of b, a step function's application for one of the same function at its step
// moved on, any other term for one of the same operator on the terms its arguments
// stand for.
bool Steps::movedOn(const z3::expr& a, const z3::expr& b, long by) {
  std::unordered_map<unsigned, unsigned> standsFor;
  std::vector<std::pair<z3::expr, z3::expr>> todo{{a, b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    // Each term of a must always stand for the same term of b; seeing it again with a different
    // partner means b is not a plain shift of a.
    auto [it, added] = standsFor.emplace(x.id(), y.id());
    if (!added) {
      if (it->second != y.id()) return false;
      continue;
    }
    if (!x.is_app() || !y.is_app()) return false;
    const unsigned n = x.num_args();
    if (n == 0) {
      // Leaves, numerals included, must be the very same term: only the numeral in a step
      // function's last argument is ever moved.
      if (x.id() != y.id()) return false;
      continue;
    }
    if (y.num_args() != n || !Z3_is_eq_func_decl(ctx_, x.decl(), y.decl())) return false;
    unsigned same = n;
    if (isStepApp(x)) {
      std::optional<long> kx = stepOf(x), ky = stepOf(y);
      if (!kx || !ky || *ky != *kx + by) return false;
      // The step argument has already been compared numerically, so only the earlier arguments are
      // walked.
      same = n - 1;
    }
    for (unsigned i = 0; i < same; ++i) todo.emplace_back(x.arg(i), y.arg(i));
  }
  return true;
}

std::optional<std::vector<long>> Steps::stepsOf(const z3::expr& f) const {
  std::vector<long> ks;
  if (!forEachStepApp(f, [&](const z3::expr&, long k) { ks.push_back(k); })) return std::nullopt;
  std::sort(ks.begin(), ks.end());
  ks.erase(std::unique(ks.begin(), ks.end()), ks.end());
  return ks;
}

std::optional<z3::expr> Steps::shift(const z3::expr& f, long by) const {
  // A shift by 0 returns f itself, but it still rejects f where a shift by any other amount would
  // fail.
  if (by == 0) return stepsOf(f) ? std::optional<z3::expr>(f) : std::nullopt;
  return restep(f, [by](const z3::func_decl&, long k) { return k + by; });
}

std::optional<z3::expr> Steps::restep(const z3::expr& f, const StepMap& to) const {
  std::unordered_map<unsigned, z3::expr> done;
  // Post-order over the DAG: a term is rebuilt once its arguments are.
  std::vector<std::pair<z3::expr, bool>> todo{{f, false}};
  while (!todo.empty()) {
    auto [e, expanded] = todo.back();
    todo.pop_back();
    if (done.count(e.id())) continue;
    if (e.is_quantifier() || e.is_var() || e.is_lambda()) return std::nullopt;
    if (!e.is_app() || e.num_args() == 0) {
      done.emplace(e.id(), e);
      continue;
    }
    if (!expanded) {
      todo.push_back({e, true});
      for (unsigned i = 0; i < e.num_args(); ++i) todo.push_back({e.arg(i), false});
      continue;
    }
    std::vector<Z3_ast> args;
    // Each argument was popped before its parent's expanded entry, so done.at always finds it.
    for (unsigned i = 0; i < e.num_args(); ++i) args.push_back(done.at(e.arg(i).id()));
    if (isStepApp(e)) {
      std::optional<long> k = stepOf(e);
      if (!k) return std::nullopt;
      // For example, shifting by 2 turns p(x, 1) into p(x', 3), where x' is x rebuilt.
      const z3::expr step = ctx_.int_val(static_cast<int64_t>(to(e.decl(), *k)));
      args.back() = step;
      z3::expr app(ctx_, Z3_mk_app(ctx_, e.decl(), static_cast<unsigned>(args.size()), args.data()));
      done.emplace(e.id(), app);
      continue;
    }
    // Z3_update_term keeps the operator and substitutes the rebuilt arguments.
    done.emplace(e.id(), z3::expr(ctx_, Z3_update_term(ctx_, e, static_cast<unsigned>(args.size()), args.data())));
  }
  return done.at(f.id());
}

std::optional<Unrolling> Steps::question() {
  // The recognition needs F_0, an unbroken base, and exactly one open scope holding the goal.
  if (broken_ || !first_ || scopes_.size() != 1) return std::nullopt;
  const std::vector<z3::expr>& goals = scopes_.back();
  const z3::expr goal = goals.empty() ? ctx_.bool_val(true) : andOf(ctx_, goals);
  std::optional<std::vector<long>> ks = stepsOf(goal);
  // With n_ = 3, a goal reading steps 3, or 0 and 3, passes; one reading step 2 gives none.
  if (!ks || std::any_of(ks->begin(), ks->end(), [&](long k) { return k != 0 && k != n_; })) return std::nullopt;
  // A start-reading goal's step 0 moves to -n_ here.
  std::optional<z3::expr> atZero = shift(goal, -n_);
  if (!atZero) return std::nullopt;
  const bool readsStart = !ks->empty() && ks->front() == 0;
  const z3::expr init = init_.empty() ? ctx_.bool_val(true) : andOf(ctx_, init_);
  Unrolling u{this, n_, init, goal, readsStart, *atZero, {}, {}, {}};
  // The state: what init reads, what the transition reads at s + 1, and what the goal reads.
  std::vector<z3::func_decl> goalDecls;
  std::unordered_set<unsigned> inGoal;
  forEachStepApp(goal, [&](const z3::expr& app, long) {
    if (inGoal.insert(app.decl().id()).second) goalDecls.push_back(app.decl());
  });
  for (size_t i = 0; i < decls_.size(); ++i)
    (isState_[i] || inGoal.count(decls_[i].id()) ? u.state : u.choices).push_back(decls_[i]);
  for (const auto& d : goalDecls)
    if (!declIndex_.count(d.id())) u.state.push_back(d);
  u.constants = constants_;
  constantsOf(goal, [&](const z3::expr& c) {
    if (!constantSeen_.count(c.id())) u.constants.push_back(c);
  });
  return u;
}

z3::expr Unrolling::transition(long k) const {
  // F_0 passed classify, which rejects the same terms that restep rejects, so the shift cannot
  // come back empty.
  return k == 0 ? *steps->first_ : *steps->shift(*steps->first_, k);
}

z3::expr Unrolling::shift(const z3::expr& f, long by) const {
  std::optional<z3::expr> s = steps->shift(f, by);
  // Shifting a formula with a quantifier or a non-numeral step throws.
  if (!s) throw z3::exception("a formula with no steps to move");
  return *s;
}

std::optional<std::vector<z3::expr>> Unrolling::stateTerms(long k) const { return stateTermsOf(state, k); }

std::optional<std::vector<z3::expr>> stateTermsOf(const std::vector<z3::func_decl>& state, long k) {
  std::vector<z3::expr> terms;
  for (const auto& d : state) {
    std::vector<std::vector<z3::expr>> args{{}};
    // Every argument except the last, the step, is expanded over its finite values. For example, d
    // : (Bool, Color3, Int) gives 2 × 3 = 6 terms at step k, and a function with only a step
    // argument gives the single term d(k).
    for (unsigned i = 0; i + 1 < d.arity(); ++i) {
      std::optional<std::vector<z3::expr>> vs = finiteValues(d.domain(i));
      if (!vs) return std::nullopt;
      std::vector<std::vector<z3::expr>> longer;
      for (const auto& a : args)
        for (const auto& v : *vs) {
          longer.push_back(a);
          longer.back().push_back(v);
        }
      args = std::move(longer);
    }
    for (auto& a : args) {
      a.push_back(d.ctx().int_val(static_cast<int64_t>(k)));
      z3::expr_vector v(d.ctx());
      for (const auto& x : a) v.push_back(x);
      terms.push_back(d(v));
    }
  }
  return terms;
}

}  // namespace vxsolver
