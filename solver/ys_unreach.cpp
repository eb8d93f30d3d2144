#include "ys_unreach.hpp"

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "ys_solver.hpp"
#include "ys_terms.hpp"

namespace vxsolver {

namespace {

// At most this many combinations of argument values stand for one application of a
// state function whose arguments are not all values.
constexpr size_t kMaxChoices = 256;
// At most this many cases of the values of the constants are proved apart.
constexpr size_t kMaxCases = 8;

bool isValue(const z3::expr& e) {
  if (e.is_true() || e.is_false()) return true;
  if (e.is_numeral()) return true;
  return e.is_app() && e.num_args() == 0 && e.decl().decl_kind() == Z3_OP_DT_CONSTRUCTOR;
}

z3::expr freshConst(z3::context& c, const char* prefix, const z3::sort& s) {
  return z3::expr(c, Z3_mk_fresh_const(c, prefix, s));
}

// What the clauses are built from, taken from an unrolling into the context of the try:
// the initial state, the transition at step 0, the goal moved to step 0, the state
// functions and the choices, the constants and the state terms at step 0.
struct Parts {
  z3::expr init, step, goal;
  std::vector<z3::func_decl> state, choices;
  std::vector<z3::expr> constants, terms;
};

// None where the clauses cannot be built: a goal that reads the start, a state function
// with an argument of an infinite type, or no state at all; and where a symbol did not
// survive the translation (Z3 can make an element of a scalar type anew in the context
// it translates into, a symbol that the type does not know): only clauses with the
// question's own meaning may prove anything about it.
std::optional<Parts> partsOf(const Unrolling& u, z3::context& to) {
  if (u.startToo) return std::nullopt;
  std::vector<z3::func_decl> state = into(to, u.state);
  std::optional<std::vector<z3::expr>> terms = stateTermsOf(state, 0);
  if (!terms || terms->empty()) return std::nullopt;
  const z3::expr step = u.transition(0);
  Parts p{into(to, u.init), into(to, step), into(to, u.goalAtZero), state,
          into(to, u.choices), into(to, u.constants), *terms};
  const bool same = kept(u.init, p.init) && kept(step, p.step) && kept(u.goalAtZero, p.goal) &&
                    allKept(u.state, p.state) && allKept(u.choices, p.choices) &&
                    allKept(u.constants, p.constants) && elementsKept(p.terms, u.state);
  if (!same) return std::nullopt;
  return p;
}

// The formulas of an unrolling over constants of their own: the state x at one step and
// x' at the next, the constants c, the choices ch of one step.
struct Horn {
  std::vector<z3::expr> x, next, c, ch;
  std::vector<z3::expr> aux;  // constants that the symmetry constraints define, in Init only
  std::vector<size_t> kept;  // the positions in x of the state that R keeps
  std::optional<z3::expr> init, step, goal;
};

// Rewrites the formulas of an unrolling into those of its Horn clauses.
class HornBuilder {
 public:
  // fixed: the constants that are given a value (by id), ordered: constraints on the
  // constants that join the initial state, aux: the constants those constraints define
  // besides (Booleans that say an earlier constant is an element).
  HornBuilder(const Parts& u, const std::unordered_map<unsigned, z3::expr>& fixed, const z3::expr& ordered,
              const std::vector<z3::expr>& aux)
      : u_(u), ctx_(u.init.ctx()), fixed_(fixed), ordered_(ordered), auxConstants_(aux) {}

  std::optional<Horn> build() {
    for (const auto& d : u_.state) state_.insert(d.id());
    for (const auto& d : u_.choices) choice_.insert(d.id());
    for (const auto& t : u_.terms) {
      index_.emplace(keyOf(t, t.num_args() - 1), h_.x.size());
      h_.x.push_back(freshConst(ctx_, "x", t.get_sort()));
      h_.next.push_back(freshConst(ctx_, "xn", t.get_sort()));
    }
    for (const auto& k : u_.constants) {
      if (fixed_.count(k.id())) continue;
      constant_.emplace(k.id(), h_.c.size());
      h_.c.push_back(freshConst(ctx_, "c", k.get_sort()));
    }
    for (const auto& k : auxConstants_) {
      aux_.emplace(k.id(), h_.aux.size());
      h_.aux.push_back(freshConst(ctx_, "a", k.get_sort()));
    }
    h_.init = rewrite(u_.init && ordered_);
    h_.step = rewrite(u_.step);
    h_.goal = rewrite(u_.goal);
    if (!h_.init || !h_.step || !h_.goal) return std::nullopt;
    h_.init = h_.init->simplify();
    h_.step = h_.step->simplify();
    h_.goal = h_.goal->simplify();
    keep(u_.terms);
    return h_;
  }

 private:
  // The state that R keeps: the state terms at the values of the constants fixed (and
  // those of no argument but the step), and those the goal reads; the others are free at
  // every step, which can only let R hold of more states.
  void keep(const std::vector<z3::expr>& terms) {
    std::unordered_set<unsigned> named, inGoal;
    for (const auto& entry : fixed_) named.insert(entry.second.id());
    std::vector<z3::expr> todo{*h_.goal};
    while (!todo.empty()) {
      z3::expr e = todo.back();
      todo.pop_back();
      if (!inGoal.insert(e.id()).second) continue;
      for (unsigned i = 0; i < e.num_args(); ++i) todo.push_back(e.arg(i));
    }
    for (size_t i = 0; i < terms.size(); ++i) {
      bool atNamed = true;
      for (unsigned j = 0; j + 1 < terms[i].num_args(); ++j)
        atNamed = atNamed && (terms[i].arg(j).is_bool() || named.count(terms[i].arg(j).id()));
      if (inGoal.count(h_.x[i].id()) || atNamed) h_.kept.push_back(i);
    }
  }

  // A state term's key: its function and its arguments but the step.
  static std::vector<unsigned> keyOf(const z3::expr& app, unsigned n) {
    std::vector<unsigned> key{app.decl().id()};
    for (unsigned i = 0; i < n; ++i) key.push_back(app.arg(i).id());
    return key;
  }

  std::optional<z3::expr> rewrite(const z3::expr& f) {
    // Post-order over the DAG: a term is rebuilt once its arguments are.
    std::vector<std::pair<z3::expr, bool>> todo{{f, false}};
    while (!todo.empty()) {
      auto [e, expanded] = todo.back();
      todo.pop_back();
      if (done_.count(e.id())) continue;
      if (!e.is_app()) return std::nullopt;
      if (!expanded && e.num_args() > 0) {
        todo.push_back({e, true});
        for (unsigned i = 0; i < e.num_args(); ++i) todo.push_back({e.arg(i), false});
        continue;
      }
      std::optional<z3::expr> r = rebuild(e);
      if (!r) return std::nullopt;
      done_.emplace(e.id(), *r);
    }
    return done_.at(f.id());
  }

  std::optional<z3::expr> rebuild(const z3::expr& e) {
    const unsigned n = e.num_args();
    if (e.decl().decl_kind() != Z3_OP_UNINTERPRETED) {
      if (n == 0) return e;
      std::vector<Z3_ast> args;
      for (unsigned i = 0; i < n; ++i) args.push_back(done_.at(e.arg(i).id()));
      return z3::expr(ctx_, Z3_update_term(ctx_, e, n, args.data()));
    }
    if (n == 0) {
      if (auto f = fixed_.find(e.id()); f != fixed_.end()) return f->second;
      if (auto a = aux_.find(e.id()); a != aux_.end()) return h_.aux[a->second];
      auto it = constant_.find(e.id());
      if (it == constant_.end()) return std::nullopt;
      return h_.c[it->second];
    }
    if (!Steps::isStepApp(e)) return std::nullopt;
    int64_t k = 0;
    const z3::expr last = e.arg(n - 1);
    if (!last.is_numeral() || !Z3_get_numeral_int64(ctx_, last, &k) || (k != 0 && k != 1)) return std::nullopt;
    std::vector<z3::expr> args;
    for (unsigned i = 0; i + 1 < n; ++i) args.push_back(done_.at(e.arg(i).id()));
    if (choice_.count(e.decl().id())) {
      if (k != 0) return std::nullopt;
      z3::expr v = freshConst(ctx_, "ch", e.get_sort());
      h_.ch.push_back(v);
      return v;
    }
    if (!state_.count(e.decl().id())) return std::nullopt;
    return pick(e.decl(), args, k == 0 ? h_.x : h_.next);
  }

  // The state variable of d at args, picked among by if-then-else over the arguments
  // that are not values.
  std::optional<z3::expr> pick(const z3::func_decl& d, const std::vector<z3::expr>& args,
                               const std::vector<z3::expr>& vars) {
    std::vector<std::vector<z3::expr>> choices;
    size_t combos = 1;
    for (size_t i = 0; i < args.size(); ++i) {
      std::optional<std::vector<z3::expr>> all = finiteValues(args[i].get_sort());
      if (!isValue(args[i]) && !all) return std::nullopt;
      choices.push_back(isValue(args[i]) ? std::vector<z3::expr>{args[i]} : *all);
      combos *= choices.back().size();
      if (combos > kMaxChoices) return std::nullopt;
    }
    std::vector<unsigned> key{d.id()};
    std::function<std::optional<z3::expr>(size_t)> build = [&](size_t i) -> std::optional<z3::expr> {
      if (i == args.size()) {
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        return vars[it->second];
      }
      std::optional<z3::expr> out;
      for (size_t j = choices[i].size(); j-- > 0;) {
        key.push_back(choices[i][j].id());
        std::optional<z3::expr> r = build(i + 1);
        key.pop_back();
        if (!r) return std::nullopt;
        out = out ? z3::ite(args[i] == choices[i][j], *r, *out) : *r;
      }
      return out;
    };
    return build(0);
  }

  const Parts& u_;
  z3::context& ctx_;
  const std::unordered_map<unsigned, z3::expr>& fixed_;
  z3::expr ordered_;
  const std::vector<z3::expr>& auxConstants_;
  std::unordered_map<unsigned, size_t> aux_;
  Horn h_;
  std::unordered_set<unsigned> state_, choice_;
  std::map<std::vector<unsigned>, size_t> index_;
  std::unordered_map<unsigned, size_t> constant_;
  std::unordered_map<unsigned, z3::expr> done_;
};

// A budget as a resource limit of a solver: at least one unit (0 would be no limit).
unsigned limitOf(double budget) { return static_cast<unsigned>(std::clamp(budget, 1.0, double(UINT_MAX))); }

z3::expr closed(z3::context& c, const std::vector<z3::expr>& vars, const z3::expr& body) {
  return vars.empty() ? body : z3::forall(vectorOf(c, vars), body);
}

// Whether the formula is unsatisfiable, as Z3's SMT kernel finds within the budget.
bool refuted(z3::context& c, const z3::expr& f, double budget) {
  z3::solver s = smtSolver(c, simplexConfig());
  setResourceLimit(s, limitOf(budget));
  s.add(f);
  try {
    return s.check() == z3::unsat;
  } catch (const z3::exception&) {
    return false;
  }
}

// Whether inv (over x and c) holds initially, is kept by every step and excludes the goal.
bool invariantHolds(z3::context& c, const Horn& h, const z3::expr& inv, double budget) {
  z3::expr_vector from = vectorOf(c, h.x), to = vectorOf(c, h.next);
  z3::expr moved = inv;
  const z3::expr invNext = moved.substitute(from, to);
  return refuted(c, *h.init && !inv, budget) && refuted(c, inv && *h.step && !invNext, budget) &&
         refuted(c, inv && *h.goal, budget);
}

// The invariant of R in a model of the clauses, over args; none where the model gives R
// otherwise than by one formula.
std::optional<z3::expr> invariantOf(const z3::model& m, const z3::func_decl& r, const std::vector<z3::expr>& args) {
  z3::context& c = r.ctx();
  if (args.empty()) return m.eval(r(), true);
  z3::func_interp fi = m.get_func_interp(r);
  if (fi.num_entries() != 0) return std::nullopt;
  std::vector<Z3_ast> to(args.begin(), args.end());
  return z3::expr(c, Z3_substitute_vars(c, fi.else_value(), static_cast<unsigned>(to.size()), to.data()));
}

// Spacer's verdict on the Horn clauses of one case: R over the state kept and the
// constants; every other variable of a clause is universally quantified in it.
Reach proveCase(const Horn& h, z3::context& c, double budget) {
  std::vector<z3::expr> args, nextArgs;
  for (size_t i : h.kept) {
    args.push_back(h.x[i]);
    nextArgs.push_back(h.next[i]);
  }
  args.insert(args.end(), h.c.begin(), h.c.end());
  nextArgs.insert(nextArgs.end(), h.c.begin(), h.c.end());
  std::vector<z3::expr> all = h.x;
  all.insert(all.end(), h.c.begin(), h.c.end());
  std::vector<z3::expr> stepVars = all;
  stepVars.insert(stepVars.end(), h.next.begin(), h.next.end());
  stepVars.insert(stepVars.end(), h.ch.begin(), h.ch.end());
  std::vector<Z3_sort> sorts;
  for (const auto& a : args) sorts.push_back(a.get_sort());
  z3::func_decl r(c, Z3_mk_fresh_func_decl(c, "reach", static_cast<unsigned>(sorts.size()), sorts.data(), c.bool_sort()));
  const z3::expr now = r(vectorOf(c, args)), then = r(vectorOf(c, nextArgs));
  z3::solver hs = hornSolver(c);
  std::vector<z3::expr> initVars = all;
  initVars.insert(initVars.end(), h.aux.begin(), h.aux.end());
  hs.add(closed(c, initVars, z3::implies(*h.init, now)));
  hs.add(closed(c, stepVars, z3::implies(now && *h.step, then)));
  hs.add(closed(c, all, z3::implies(now && *h.goal, c.bool_val(false))));
  setResourceLimit(hs, limitOf(budget));
  try {
    const z3::check_result res = hs.check();
    if (res == z3::unsat) return Reach::Reachable;
    if (res != z3::sat) return Reach::Unknown;
    std::optional<z3::expr> inv = invariantOf(hs.get_model(), r, args);
    return inv && invariantHolds(c, h, *inv, budget) ? Reach::Unreachable : Reach::Unknown;
  } catch (const z3::exception&) {
    return Reach::Unknown;  // the engine gave up, or its model is not of the expected form
  }
}

// The uninterpreted constants of f other than those given.
std::vector<z3::expr> otherConstants(const z3::expr& f, const std::vector<z3::expr>& given) {
  std::unordered_set<unsigned> seen;
  for (const auto& k : given) seen.insert(k.id());
  std::vector<z3::expr> out, todo{f};
  while (!todo.empty()) {
    z3::expr e = todo.back();
    todo.pop_back();
    if (!e.is_app() || !seen.insert(e.id()).second) continue;
    if (e.num_args() == 0 && e.decl().decl_kind() == Z3_OP_UNINTERPRETED) out.push_back(e);
    for (unsigned i = 0; i < e.num_args(); ++i) todo.push_back(e.arg(i));
  }
  return out;
}

// The values that each constant of a finite type can have in the initial state with the
// ordering constraints, where that is one value, or a few.
std::vector<std::unordered_map<unsigned, z3::expr>> constantCases(const Parts& u, const z3::expr& ordered,
                                                                  double budget) {
  z3::context& c = u.init.ctx();
  std::vector<std::unordered_map<unsigned, z3::expr>> cases{{}};
  for (const auto& k : u.constants) {
    const std::optional<std::vector<z3::expr>> all = finiteValues(k.get_sort());
    if (!all) continue;
    std::vector<z3::expr> feasible;
    for (const auto& v : *all) {
      z3::solver sv = smtSolver(c, simplexConfig());
      setResourceLimit(sv, limitOf(budget));
      sv.add(u.init && ordered && k == v);
      z3::check_result r = z3::unknown;
      try {
        r = sv.check();
      } catch (const z3::exception&) {
        // undecided: the value stays a case
      }
      if (r != z3::unsat) feasible.push_back(v);
    }
    if (cases.size() * feasible.size() > kMaxCases) continue;
    std::vector<std::unordered_map<unsigned, z3::expr>> more;
    for (const auto& cs : cases)
      for (const auto& v : feasible) {
        more.push_back(cs);
        more.back().emplace(k.id(), v);
      }
    cases = std::move(more);
  }
  return cases;
}

}  // namespace

Reach proveUnreachable(const Unrolling& u, const std::vector<z3::expr>& ordered, double budget, z3::context& c) {
  // Only those that read no step constrain the constants (others order the calls).
  std::vector<z3::expr> onConstants;
  for (const auto& f : ordered) {
    std::optional<std::vector<long>> ks = u.steps->stepsOf(f);
    if (ks && ks->empty()) onConstants.push_back(f);
  }
  std::optional<Parts> parts = partsOf(u, c);
  const std::vector<z3::expr> onConstantsIn = into(c, onConstants);
  if (!parts || !allKept(onConstants, onConstantsIn)) return Reach::Unsupported;
  const z3::expr order = onConstants.empty() ? c.bool_val(true) : z3::mk_and(vectorOf(c, onConstantsIn));
  const std::vector<z3::expr> aux = otherConstants(order, parts->constants);
  const auto cases = constantCases(*parts, order, budget);
  if (cases.empty()) return Reach::Unreachable;  // no initial state at all
  Reach out = Reach::Unreachable;
  for (const auto& fixed : cases) {
    std::optional<Horn> h = HornBuilder(*parts, fixed, order, aux).build();
    if (!h) return Reach::Unsupported;
    const Reach r = proveCase(*h, c, budget / static_cast<double>(cases.size()));
    if (r == Reach::Reachable || r == Reach::Unsupported) return r;
    if (r == Reach::Unknown) out = r;
  }
  return out;
}

const Unreach::Goal* Unreach::find(const Unrolling& u) const {
  const z3::expr step = u.transition(0);
  for (const auto& g : goals_)
    if (g.init.id() == u.init.id() && g.step.id() == step.id() && g.goal.id() == u.goalAtZero.id()) return &g;
  return nullptr;
}

bool Unreach::proved(const Unrolling& u) const {
  const Goal* g = find(u);
  return g && g->state == Goal::Unreachable;
}

bool Unreach::provedAny() const {
  return std::any_of(goals_.begin(), goals_.end(), [](const Goal& g) { return g.state == Goal::Unreachable; });
}

void Unreach::refuted(const Unrolling& u, const std::vector<z3::expr>& ordered, double work) {
  Goal* g = const_cast<Goal*>(find(u));
  if (!g) {
    goals_.push_back(Goal{u.init, u.transition(0), u.goalAtZero});
    g = &goals_.back();
  }
  if (g->state != Goal::Open) return;
  g->work += work;
  const double budget = std::min(kMostBudget, budget_.share * g->work);
  if (budget < budget_.least || budget < 2 * g->lastTry) return;
  g->lastTry = budget;
  ++tries_;
  switch (proveUnreachable(u, ordered, budget, side_.get())) {
    case Reach::Unreachable:
      g->state = Goal::Unreachable;
      break;
    case Reach::Reachable:
    case Reach::Unsupported:
      g->state = Goal::Closed;  // no later try can prove it
      break;
    case Reach::Unknown:
      break;
  }
}

}  // namespace vxsolver
