// The check of the question in scope (Session::check), on the session's thread, which
// owns the one Z3 context and every solver in it. As the formulas are asserted, Steps
// (ys_steps) checks whether the questions are the unrolling of one transition; the
// techniques that build on that ask it for the question in scope. The check then runs:
//
//  1. A question with retractable assertions goes to solver_ as it is, for its unsat core.
//  2. An unrolling whose goal Unreach (ys_unreach) has proved unreachable at every length
//     is unsat at once.
//  3. Otherwise, on an unrolling whose integers the SAT core takes as values, the intervals
//     of its state are proved by induction over the steps (ys_ranges.hpp), once for its init
//     and transition; then the symmetry it keeps is broken (breakSymmetry: literals that join
//     the assumptions).
//  4. A question that the SAT core answers (below), if it is the unrolling of one
//     transition and a check took long enough, has its independent neighbouring calls
//     required in one order (orderCalls, ys_commute: a literal that joins the assumptions).
//  5. A question that the SAT core answers, if it is the unrolling of one transition and a
//     check took long enough, has each state term at each step within the values it can
//     hold after that many calls (addLayers, ys_layers: a literal that joins the
//     assumptions); where its goal lies outside them, it is unsat at once.
//  6. A question whose integers are compared for equality only, or only in difference
//     logic, is answered on Z3's SAT core (finite_): integers as codes, or as values of a
//     width proved for the question (ys_diff.hpp), which the intervals of step 3 narrow; with
//     them, a question beyond difference logic may be answered there too.
//  7. Any other is solver_'s (decide): Z3's SMT kernel on the simplex arithmetic, or on
//     Z3's default arithmetic from the first check that the simplex one gives up on.
//  8. After an unrolling is found unsat, Unreach may try to prove its goal unreachable at
//     every length, with Z3's Spacer engine under a budget of Z3's resource units.
//
// The steps run one after the other on the session's thread, and none is stopped by the
// clock: every answer and every model is a function of the input.
#include <algorithm>

#include "ys_session.hpp"

namespace vxsolver {

z3::expr_vector Session::currentAssertions() {
  z3::expr_vector fs(ctx_);
  for (const auto& a : g_.cur.assertions) fs.push_back(a);
  for (const auto& a : ordered_) fs.push_back(a);
  return fs;
}

std::vector<ScalarGroup> Session::scalarGroups() const {
  std::vector<ScalarGroup> groups;
  std::unordered_map<const Type*, size_t> index;
  for (const auto& name : g_.cur.declared) {
    const SymbolP* sp = g_.lookup(name);
    if (!sp || (*sp)->kind != Symbol::Uninterpreted || !(*sp)->uf->groups.empty()) continue;
    const Type& t = baseOf(*(*sp)->uf->rangeType);
    if (t.kind != TypeKind::Scalar) continue;
    auto [it, added] = index.emplace(&t, groups.size());
    if (added) {
      groups.emplace_back();
      for (const auto& d : t.ctorDecls) groups.back().elements.push_back(d());
    }
    groups[it->second].constants.push_back((*sp)->uf->decl());
  }
  return groups;
}

// The symmetry that every assertion in scope keeps is broken on the constants: the
// literal of each ordering joins the assumptions, and its constraint, asserted once
// behind it in solver_ and in finite_, joins the formulas that a model must satisfy.
void Session::breakSymmetry(z3::expr_vector& assumptions) {
  ordered_.clear();
  for (const Breaker& b : symmetry_.breakers(g_.cur.assertions, scalarGroups())) {
    if (b.fresh) {
      z3::expr f = z3::implies(b.literal, b.constraint);
      give(f);
      finite_.assertFormula(f, true);
    }
    assumptions.push_back(b.literal);
    ordered_.push_back(b.constraint);
  }
}

// Independent neighbours in one order, where the question is the unrolling of one
// transition: the literal joins the assumptions, and each lemma, given once behind it to
// solver_ and finite_, joins the formulas that a model must satisfy.
void Session::orderCalls(z3::expr_vector& assumptions) {
  if (!finite_.qualifies() || !commute_.due(resourceCount(solver_))) return;
  std::optional<Unrolling> u = steps_.question();
  std::optional<Commute::Order> o = u ? commute_.order(*u) : std::nullopt;
  if (o) assumeLemmas(o->literal, o->fresh, o->lemmas, assumptions);
}

// The literal joins the assumptions; each fresh lemma is given behind it, once, to solver_
// and finite_; every lemma joins the formulas that a model must satisfy.
void Session::assumeLemmas(const z3::expr& literal, const std::vector<z3::expr>& fresh,
                           const std::vector<z3::expr>& lemmas, z3::expr_vector& assumptions) {
  for (const auto& lemma : fresh) {
    z3::expr f = z3::implies(literal, lemma);
    give(f);
    finite_.assertFormula(f, true);
  }
  assumptions.push_back(literal);
  for (const auto& lemma : lemmas) ordered_.push_back(lemma);
}

// What each state term can hold after s calls, where the question is the unrolling of one
// transition: the literal joins the assumptions, and each lemma, given once behind it to
// solver_ and finite_, joins the formulas that a model must satisfy.
bool Session::addLayers(z3::expr_vector& assumptions) {
  if (!finite_.qualifies() || !layers_.due(resourceCount(solver_))) return false;
  std::optional<Unrolling> u = steps_.question();
  std::optional<Layers::Lemmas> l = u ? layers_.lemmas(*u, ordered_) : std::nullopt;
  if (!l) return false;
  assumeLemmas(l->literal, l->fresh, l->all, assumptions);
  return l->goalOutside;
}

void Session::check() {
  z3::expr_vector assumptions(ctx_);
  for (const auto& s : scopes_) assumptions.push_back(s);
  std::unordered_map<unsigned, long> idOf;
  for (const auto& r : g_.cur.retractables)
    if (!r.retracted) {
      assumptions.push_back(r.indicator);
      idOf[r.indicator.id()] = r.id;
    }
  if (!idOf.empty()) {
    checkWithCore(assumptions, idOf);
    return;
  }
  std::optional<z3::model> m;
  z3::check_result res = z3::unknown;
  const std::optional<Unrolling> unrolling = steps_.question();
  if (unrolling && unreach_.proved(*unrolling)) {
    status_ = "unsat";
    out_.line(status_);
    return;
  }
  if (unrolling && finite_.values()) ranges_.prove(*unrolling);
  finite_.useRanges(unrolling && finite_.values() ? &ranges_ : nullptr, unrolling ? unrolling->n : 0);
  const double before = resourceCount(solver_);
  breakSymmetry(assumptions);
  orderCalls(assumptions);
  const bool outside = addLayers(assumptions);
  const FiniteRoute::Answer finite =
      outside ? FiniteRoute::Unsat : finite_.check(assumptions, g_.cur.assertions, opt_.evidence, m);
  if (finite != FiniteRoute::NotTaken) res = finite == FiniteRoute::Sat ? z3::sat : z3::unsat;
  else res = decide(assumptions, m);
  if (res == z3::unsat && unrolling) unreach_.refuted(*unrolling, ordered_, resourceCount(solver_) - before);
  status_ = res == z3::sat ? "sat" : res == z3::unsat ? "unsat" : "unknown";
  out_.line(status_);
  if (res != z3::unsat && opt_.evidence && m) printModel(*m);
}

z3::check_result Session::decide(const z3::expr_vector& assumptions, std::optional<z3::model>& model) {
  const z3::expr_vector formulas = currentAssertions();
  bool renewed = false;
  for (;;) {
    const double before = resourceCount(solver_);
    z3::check_result r = assumptions.empty() ? solver_.check() : solver_.check(assumptions);
    if (r == z3::unknown && mainConfig_.arith != defaultArithConfig().arith) {
      // It gave up (the simplex solver on products of unknowns, say): Z3's default
      // arithmetic takes its place for good, and checks again.
      mainConfig_ = defaultArithConfig();
      renewMain();
      continue;
    }
    if (r == z3::unsat) return r;
    std::optional<z3::model> m;
    try {
      m = solver_.get_model();
    } catch (const z3::exception&) {
      // an undecided check may come without a model
    }
    if (r == z3::sat && m && !noneFalse(*m, formulas)) {
      // Z3 lost part of what it was given: a solver made anew is given it again.
      if (renewed) throw SolverError("the Z3 library gave a model that breaks an assertion");
      renewed = true;
      renewMain();
      continue;
    }
    if (m && opt_.evidence)
      model = r == z3::sat ? shortenModel(solver_, assumptions, formulas, *m, resourceCount(solver_) - before) : *m;
    return r;
  }
}

void Session::checkWithCore(const z3::expr_vector& assumptions, const std::unordered_map<unsigned, long>& idOf) {
  z3::check_result res = assumptions.empty() ? solver_.check() : solver_.check(assumptions);
  status_ = res == z3::sat ? "sat" : res == z3::unsat ? "unsat" : "unknown";
  out_.line(status_);
  if (res != z3::unsat && opt_.evidence) {
    std::optional<z3::model> m;
    try {
      m = solver_.get_model();
    } catch (const z3::exception&) {
      // an undecided check may come without a model
    }
    if (m) printModel(*m);
  }
  if (res == z3::unsat) {
    std::vector<long> ids;
    z3::expr_vector core = solver_.unsat_core();
    for (unsigned i = 0; i < core.size(); ++i)
      if (auto it = idOf.find(core[i].id()); it != idOf.end()) ids.push_back(it->second);
    std::sort(ids.begin(), ids.end());
    std::string line = "unsat core ids:";
    for (long id : ids) line += " " + std::to_string(id);
    out_.line(line);
  }
}


}  // namespace vxsolver
