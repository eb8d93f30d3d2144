#include "ys_commute.hpp"

#include <algorithm>

#include "ys_solver.hpp"
#include "ys_terms.hpp"

namespace vxsolver {

namespace {

bool isValue(const z3::expr& e) {
  if (e.is_numeral() || e.is_true() || e.is_false()) return true;
  return e.is_app() && e.num_args() == 0 && e.decl().decl_kind() == Z3_OP_DT_CONSTRUCTOR;
}

bool contains(const std::vector<z3::func_decl>& ds, const z3::func_decl& d) {
  return std::any_of(ds.begin(), ds.end(), [&](const z3::func_decl& x) { return x.id() == d.id(); });
}

// Whether two tuples of objects may be different objects: false where both are the same
// values, a formula where they are terms.
z3::expr apart(z3::context& c, const std::vector<z3::expr>& a, const std::vector<z3::expr>& b) {
  std::vector<z3::expr> differ;
  for (size_t i = 0; i < a.size(); ++i) {
    if (isValue(a[i]) && isValue(b[i])) {
      if (a[i].id() != b[i].id()) return c.bool_val(true);
      continue;
    }
    differ.push_back(!(a[i] == b[i]));
  }
  return orOf(c, differ);
}

// a after b in the order of the values of their finite type (false before true).
std::optional<z3::expr> later(const z3::expr& a, const z3::expr& b) {
  z3::context& c = a.ctx();
  if (a.is_bool()) return a && !b;
  std::optional<std::vector<z3::expr>> values = finiteValues(a.get_sort());
  if (!values) return std::nullopt;
  std::vector<z3::expr> cases, before;
  for (const auto& v : *values) {
    if (!before.empty()) cases.push_back(a == v && orOf(c, before));
    before.push_back(b == v);
  }
  return orOf(c, cases);
}

// The calls of a transition: its disjuncts; or where it is a conjunction of one
// disjunction and other formulas (which the translation takes out of the calls where all
// have them), those formulas with each disjunct.
std::vector<z3::expr> callsOf(const z3::expr& t) {
  std::vector<z3::expr> disjuncts = operands(t, Z3_OP_OR);
  if (disjuncts.size() > 1) return disjuncts;
  std::vector<z3::expr> common, choice;
  for (const auto& c : operands(t, Z3_OP_AND)) (c.is_app() && c.decl().decl_kind() == Z3_OP_OR ? choice : common).push_back(c);
  if (choice.size() != 1) return {t};
  std::vector<z3::expr> calls;
  for (const auto& d : operands(choice[0], Z3_OP_OR)) {
    std::vector<z3::expr> all = common;
    for (const auto& c : operands(d, Z3_OP_AND)) all.push_back(c);
    calls.push_back(andOf(t.ctx(), all));
  }
  return calls;
}

}  // namespace

Commute::Commute(z3::context& ctx) : ctx_(ctx) {}

void Commute::reset() {
  transition_.reset();
  choices_.clear();
  usable_ = false;
  work_ = 0;
  literal_.reset();
  lemma_.reset();
  lemmas_.clear();
}

// The call of one disjunct of the transition at step 0: its guard (the choices equal to
// values), its arguments (the other choices of a finite type, in the order a walk meets
// them) and what it reads and writes. None where it has no guard.
std::optional<Commute::Call> Commute::call(const Unrolling& u, const z3::expr& disjunct) {
  std::vector<z3::expr> guard;
  std::vector<std::pair<z3::expr, z3::expr>> sets;
  std::unordered_set<unsigned> guarded;
  for (const auto& c : operands(disjunct, Z3_OP_AND)) {
    if (!c.is_app() || c.decl().decl_kind() != Z3_OP_EQ) continue;
    for (int side = 0; side < 2; ++side) {
      const z3::expr x = c.arg(side), v = c.arg(1 - side);
      if (Steps::isStepApp(x) && contains(u.choices, x.decl()) && isValue(v)) {
        guard.push_back(c);
        sets.emplace_back(x, v);
        guarded.insert(x.id());
        break;
      }
    }
  }
  if (guard.empty()) return std::nullopt;
  // What a conjunct keeps as it was ((= x' x)) is read, not written.
  std::unordered_set<unsigned> kept;
  for (const auto& c : operands(disjunct, Z3_OP_AND)) {
    if (!c.is_app() || c.decl().decl_kind() != Z3_OP_EQ || !Steps::isStepApp(c.arg(0))) continue;
    std::optional<z3::expr> back = u.steps->shift(c.arg(0), -1);
    if (back && back->id() == c.arg(1).id()) kept.insert(c.arg(0).id());
    std::optional<z3::expr> ahead = u.steps->shift(c.arg(0), 1);
    if (ahead && ahead->id() == c.arg(1).id()) kept.insert(c.arg(1).id());
  }
  Call call{andOf(ctx_, guard), sets, {}, {}, {}};
  Steps::forEachStepApp(disjunct, [&](const z3::expr& app, long step) {
    if (contains(u.choices, app.decl())) {
      if (!guarded.count(app.id()) && finiteValues(app.get_sort())) call.args.push_back(app);
      return;
    }
    std::vector<z3::expr> objects;
    for (unsigned i = 0; i + 1 < app.num_args(); ++i) objects.push_back(app.arg(i));
    if (std::all_of(objects.begin(), objects.end(), isValue)) return;  // a frame names its objects
    const bool written = step == 1 && !kept.count(app.id());
    (written ? call.writes : call.reads)[app.decl().id()].push_back(objects);
  });
  return call;
}

// The condition under which call a at step 0 and call b at step 1 touch no field of one
// object where either writes it.
z3::expr Commute::independent(const Unrolling& u, const Call& a, const Call& b) {
  std::vector<z3::expr> apartAll;
  auto against = [&](const auto& writes, const auto& others, long writerStep, long otherStep) {
    for (const auto& [field, written] : writes) {
      auto it = others.find(field);
      if (it == others.end()) continue;
      for (const auto& w : written)
        for (const auto& o : it->second) {
          std::vector<z3::expr> ws, os;
          for (const auto& x : w) ws.push_back(u.shift(x, writerStep));
          for (const auto& x : o) os.push_back(u.shift(x, otherStep));
          apartAll.push_back(apart(ctx_, ws, os));
        }
    }
  };
  against(a.writes, b.reads, 0, 1);
  against(a.writes, b.writes, 0, 1);
  against(b.writes, a.reads, 1, 0);
  return andOf(ctx_, apartAll);
}

// That call i at step 0 comes after call j at step 1 in the order: the later disjunct,
// or of one procedure, the larger arguments.
std::optional<z3::expr> Commute::after(const Unrolling& u, const std::vector<Call>& calls, size_t i, size_t j) {
  if (i != j) return ctx_.bool_val(i > j);
  const std::vector<z3::expr>& a = calls[i].args;
  std::vector<z3::expr> cases, same;
  for (const auto& x : a) {
    const z3::expr y = u.shift(x, 1);
    std::optional<z3::expr> gt = later(x, y);
    if (!gt) return std::nullopt;
    cases.push_back(andOf(ctx_, same) && *gt);
    same.push_back(x == y);
  }
  return orOf(ctx_, cases);
}

// The proofs that calls commute: call a at step 0 then call b at step 1 lead from s0
// through s1 to s2 wherever their condition holds, and b then a lead from s0 through s1'
// to s2 as well, s1' being the state at step -1 (which no formula reads): s2(x) where
// s1(x) = s0(x), and s0(x) elsewhere. As the guards exclude each other, the transition
// with a's guard at step 0 is a's disjunct, and so on.
class Commute::Prover {
 public:
  Prover(const Unrolling& u, const std::unordered_set<unsigned>& choices, double budget)
      : u_(u), choices_(choices), solver_(smtSolver(u.init.ctx(), simplexConfig())), budget_(budget) {
    std::optional<std::vector<z3::expr>> terms = u.stateTerms(0);
    if (terms) terms_ = std::move(*terms);
    else budget_ = 0;
  }
  // Whether a at step 0 and b at step 1 commute under the condition; false, and none
  // after, once the budget is spent.
  // s1' is s0 but in the fields that b writes.
  bool commutes(const z3::expr& a, const Call& b, const z3::expr& bFormula, const z3::expr& condition) {
    if (budget_ <= 0) return false;
    auto moved = [&](const z3::expr& f, long pre, long post, long choice) {
      return *u_.steps->restep(f, [&](const z3::func_decl& d, long k) {
        return choices_.count(d.id()) ? choice : k == 0 ? pre : post;
      });
    };
    const double before = resourceCount(solver_);
    setResourceLimit(solver_, static_cast<unsigned>(std::min(budget_, 4e9)));
    solver_.push();
    for (const auto& x : terms_)
      solver_.add(u_.shift(x, -1) == (b.writes.count(x.decl().id()) ? z3::ite(u_.shift(x, 1) == x, u_.shift(x, 2), x) : x));
    solver_.add(a && u_.shift(bFormula, 1) && condition);
    solver_.add(!(moved(bFormula, 0, -1, 1) && moved(a, -1, 2, 0)));
    const bool proved = solver_.check() == z3::unsat;
    solver_.pop();
    budget_ -= resourceCount(solver_) - before;
    return proved;
  }

 private:
  const Unrolling& u_;
  const std::unordered_set<unsigned>& choices_;
  z3::solver solver_;
  double budget_;
  std::vector<z3::expr> terms_;  // the state at step 0
};

// Whether the guards of the calls exclude each other: any two of them set one choice to
// different values. A step then makes exactly one call, that of the disjunct it meets.
bool Commute::exclusive(const std::vector<Call>& calls) {
  for (size_t i = 0; i < calls.size(); ++i)
    for (size_t j = i + 1; j < calls.size(); ++j) {
      bool apart = false;
      for (const auto& [x, v] : calls[i].sets)
        for (const auto& [y, w] : calls[j].sets) apart = apart || (x.id() == y.id() && v.id() != w.id());
      if (!apart) return false;
    }
  return true;
}

// The number of procedures among the calls: the most values that one choice of a scalar
// type which every call's guard sets (the tag) takes; the number of calls where there is
// no such choice.
size_t Commute::procedures(const std::vector<Call>& calls) {
  size_t most = 0;
  for (const auto& [x, v0] : calls.front().sets) {
    if (!x.get_sort().is_datatype()) continue;
    const unsigned choice = x.id();  // a name of its own: a lambda may not capture a binding
    std::unordered_set<unsigned> values;
    for (const auto& c : calls)
      for (const auto& [y, w] : c.sets)
        if (y.id() == choice) values.insert(w.id());
    const bool everyCall = std::all_of(calls.begin(), calls.end(), [&](const Call& c) {
      return std::any_of(c.sets.begin(), c.sets.end(), [&](const auto& set) { return set.first.id() == choice; });
    });
    if (everyCall) most = std::max(most, values.size());
  }
  return most == 0 ? calls.size() : most;
}

// The calls of the transition, and the lemma at steps 0 and 1: no two neighbours out of
// order that are independent, as proved for each pair of calls within the budget.
bool Commute::derive(const Unrolling& u, double budget) {
  transition_ = u.transition(0);
  choices_.clear();
  for (const auto& d : u.choices) choices_.insert(d.id());
  const std::vector<z3::expr> disjuncts = callsOf(*transition_);
  if (disjuncts.size() > kMaxCalls) return false;
  std::vector<Call> calls;
  for (const auto& d : disjuncts) {
    std::optional<Call> c = call(u, d);
    if (!c) return false;
    calls.push_back(std::move(*c));
  }
  if (!exclusive(calls) || procedures(calls) < kLeastProcedures) return false;
  Prover prover(u, choices_, budget);
  std::vector<z3::expr> forbidden;
  for (size_t i = 0; i < calls.size(); ++i)
    for (size_t j = 0; j < calls.size(); ++j) {
      std::optional<z3::expr> out = after(u, calls, i, j);
      if (!out) return false;
      if (out->is_false()) continue;
      const z3::expr apart = independent(u, calls[i], calls[j]);
      if (apart.is_false() || !prover.commutes(disjuncts[i], calls[j], disjuncts[j], apart)) continue;
      forbidden.push_back(calls[i].guard && u.shift(calls[j].guard, 1) && apart && *out);
    }
  if (forbidden.empty()) return false;
  lemma_ = !orOf(ctx_, forbidden);
  return true;
}

bool Commute::due(double work, bool satCore) {
  const double last = work - work_;
  work_ = work;
  return transition_ || last >= (satCore ? startWork_ : smtStartWork_);
}

std::optional<Commute::Order> Commute::order(const Unrolling& u) {
  const z3::expr t = u.transition(0);
  if (!transition_ || transition_->id() != t.id()) {
    const double work = work_;
    reset();
    work_ = work;
    usable_ = derive(u, std::min(kProofBudget, std::max(kLeastProofBudget, work * kProofShare)));
  }
  if (!usable_) return std::nullopt;
  // the choices of the lemmas must be read by the transitions alone in this question
  for (const auto& d : u.state)
    if (choices_.count(d.id())) return std::nullopt;
  if (!literal_) literal_ = z3::expr(ctx_, Z3_mk_fresh_const(ctx_, "commute", ctx_.bool_sort()));
  Order o{*literal_, {}, {}};
  // Neighbours up to step n - 2: a lemma on the last call as well makes the check that
  // finds the plan several times slower, and orders no more of the refutations before it.
  while (static_cast<long>(lemmas_.size()) + 2 < u.n) {
    lemmas_.push_back(u.shift(*lemma_, static_cast<long>(lemmas_.size())));
    o.fresh.push_back(lemmas_.back());
  }
  o.lemmas = lemmas_;
  return o;
}

}  // namespace vxsolver
