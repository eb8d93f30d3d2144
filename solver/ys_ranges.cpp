/*
 * Ranges::prove finds intervals for the integer state terms. It takes their instances at steps 0
 * and 1, finds the terms that init pins with pinned(), and forms the hull of every numeral found.
 * It then runs houdini() three times on one budgeted solver holding F_0, adding each round's
 * surviving step-0 bounds before the next round starts. keep() stores the survivors in intervals_,
 * keyed so that one entry covers a term at every step. of() later answers lookups against the last
 * proof.
 */
#include "ys_ranges.hpp"

#include <unordered_set>

#include "ys_solver.hpp"
#include "ys_terms.hpp"

namespace vxsolver {

namespace {

// The integer numerals that f names, the steps of the step functions left out.
void numeralsOf(const z3::expr& f, std::vector<mpz_class>& out) {
  // The callback returns how many leading arguments to descend into, so a numeral stops the walk
  // and a step application's last argument, its step numeral, is not collected.
  forEachApp(f, [&](const z3::expr& e) -> unsigned {
    if (e.is_int() && e.is_numeral()) {
      // The numeral is read as a decimal string, so values of any size fit in mpz_class without
      // overflow.
      out.emplace_back(Z3_get_numeral_string(e.ctx(), e));
      return 0;
    }
    return Steps::isStepApp(e) ? e.num_args() - 1 : e.num_args();
  });
}

std::vector<unsigned> keyOf(const z3::func_decl& d, const std::vector<z3::expr>& args) {
  // The last argument, the step, is left out, so f(o, 0) and f(o, 7) share one key and one
  // interval.
  std::vector<unsigned> key{d.id()};
  for (size_t i = 0; i + 1 < args.size(); ++i) key.push_back(args[i].id());
  return key;
}

std::vector<z3::expr> argsOf(const z3::expr& t) {
  std::vector<z3::expr> args;
  for (unsigned a = 0; a < t.num_args(); ++a) args.push_back(t.arg(a));
  return args;
}

z3::expr within(const z3::expr& t, const Interval& i) {
  z3::context& c = t.ctx();
  // The bounds pass through strings so that mpz values beyond 64 bits keep their exact size.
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
  // Bumping the version lets holders of earlier lookups see that the intervals changed.
  ++version_;
  provedFor_.reset();
  held_.clear();
  intervals_.clear();
}

std::optional<Interval> Ranges::of(const z3::func_decl& d, const std::vector<z3::expr>& args, long n) const {
  if (args.empty()) return std::nullopt;
  int64_t k = -1;
  // Only a step that is a numeral fitting in int64 and not negative can be looked up; anything
  // else has no interval.
  if (!args.back().is_numeral() || !Z3_get_numeral_int64(ctx_, args.back(), &k) || k < 0) return std::nullopt;
  auto it = intervals_.find(keyOf(d, args));
  // Call arguments are proved for steps up to n - 1 only. With n = 5, an argument at step 5 gets
  // nothing, while a state term at step 5 still gets its interval.
  if (it == intervals_.end() || k > (it->second.argument ? n - 1 : n)) return std::nullopt;
  return it->second.in;
}

// The terms (at step 0) whose value every model of init gives them, and those values.
std::vector<z3::expr> Ranges::pinned(const z3::expr& init, const std::vector<z3::expr>& terms,
                                     std::vector<mpz_class>& values) const {
  z3::solver s = budgeted(ctx_);
  s.add(init);
  // If init is unsat, or the budget runs out, no term counts as pinned.
  if (s.check() != z3::sat) return {};
  const z3::model m = s.get_model();
  std::vector<z3::expr> kept;
  for (const auto& t : terms) {
    // Model completion gives every term a value; a term whose value is not a numeral cannot be
    // pinned.
    z3::expr v = m.eval(t, true);
    if (!v.is_numeral()) continue;
    kept.push_back(t);
    values.emplace_back(Z3_get_numeral_string(ctx_, v));
  }
  // Each model that gives one of them another value drops it.
  for (;;) {
    if (kept.empty()) return kept;
    z3::expr_vector other(ctx_);
    // The disjunction asks for a model in which at least one kept term takes another value.
    for (size_t i = 0; i < kept.size(); ++i) other.push_back(kept[i] != ctx_.int_val(values[i].get_str().c_str()));
    s.push();
    s.add(z3::mk_or(other));
    const z3::check_result r = s.check();
    // No such model exists, so every kept term has one value in every model of init.
    if (r == z3::unsat) return kept;
    // Running out of budget gives nothing rather than an unproved claim.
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
    // If no term was dropped, nothing is returned, so the loop cannot repeat forever.
    if (still.size() == kept.size()) return {};
    kept = std::move(still);
    values = std::move(stillValues);
  }
}

namespace {

// Drops from `kept` each candidate i whose `after[i]` a model of the solver's formulas, with
// `before[j]` for every j kept, breaks, until none does; false where a check does not finish
// within its budget.
bool houdini(z3::solver& s, std::vector<size_t>& kept, const std::vector<z3::expr>& before,
             const std::vector<z3::expr>& after, const std::string& name) {
  z3::context& c = s.ctx();
  std::vector<z3::expr> held;
  for (size_t i = 0; i < before.size(); ++i) {
    // Each candidate gets its own guard literal, so its step-0 bound can be assumed or left out
    // per round without push and pop.
    held.push_back(c.bool_const((name + "!" + std::to_string(i)).c_str()));
    s.add(z3::implies(held.back(), before[i]));
  }
  for (unsigned round = 0; !kept.empty(); ++round) {
    z3::expr_vector assumed(c), out(c);
    for (size_t i : kept) {
      assumed.push_back(held[i]);
      out.push_back(!after[i]);
    }
    // Each round uses a fresh literal, so older disjunctions stay inactive. The name prefix keeps
    // the literals of the three calls on one solver distinct.
    const z3::expr breaks = c.bool_const((name + "!breaks!" + std::to_string(round)).c_str());
    s.add(z3::implies(breaks, z3::mk_or(out)));
    assumed.push_back(breaks);
    const z3::check_result r = s.check(assumed);
    // No model breaks any kept candidate while all of their bounds hold at step 0, so the kept set
    // is inductive.
    if (r == z3::unsat) return true;
    if (r != z3::sat) return false;
    const z3::model m = s.get_model();
    std::vector<size_t> still;
    for (size_t i : kept)
      if (m.eval(after[i], true).is_true()) still.push_back(i);
    // A model that breaks no candidate leaves nothing to drop, so the proof is given up.
    if (still.size() == kept.size()) return false;
    kept = std::move(still);
  }
  return true;
}

// The least interval that holds every value (of one at least).
Interval hullOf(const std::vector<mpz_class>& values) {
  // At least one value is required; prove() returns before this when there are no numerals.
  Interval hull{values.front(), values.front()};
  for (const auto& v : values) {
    if (v < hull.lo) hull.lo = v;
    if (v > hull.hi) hull.hi = v;
  }
  return hull;
}

std::vector<size_t> allOf(size_t n) {
  std::vector<size_t> v;
  for (size_t i = 0; i < n; ++i) v.push_back(i);
  return v;
}

// The integer ones of the terms at steps 0 and 1.
bool integerTerms(const std::optional<std::vector<z3::expr>>& all0, const std::optional<std::vector<z3::expr>>& all1,
                  std::vector<z3::expr>& at0, std::vector<z3::expr>& at1) {
  if (!all0 || !all1) return false;
  for (size_t i = 0; i < all0->size(); ++i)
    if ((*all0)[i].is_int()) {
      at0.push_back((*all0)[i]);
      at1.push_back((*all1)[i]);
    }
  // Above kMostTerms integer terms, the proof is not tried.
  return at0.size() <= Ranges::kMostTerms;
}

// The integer applications of the calls' arguments (of u.choices) at step 0 that f reads.
std::vector<z3::expr> argumentsOf(const z3::expr& f, const Unrolling& u) {
  std::unordered_set<unsigned> choice;
  for (const auto& d : u.choices)
    if (d.range().is_int()) choice.insert(d.id());
  std::vector<z3::expr> out;
  Steps::forEachStepApp(f, [&](const z3::expr& app, long k) {
    // Only step-0 applications of integer choice declarations are taken.
    if (k == 0 && choice.count(app.decl().id())) out.push_back(app);
  });
  return out;
}

}  // namespace

void Ranges::keep(const std::vector<z3::expr>& terms, const std::vector<size_t>& kept, const Interval& in,
                  bool argument) {
  for (size_t i : kept) {
    const z3::expr& t = terms[i];
    // emplace keeps an existing entry, so an earlier round's interval for a key is not
    // overwritten.
    intervals_.emplace(keyOf(t.decl(), argsOf(t)), Entry{in, argument});
    // Holding the term keeps its argument ids in use, so the key stays valid.
    held_.push_back(t);  // which keeps the ids of its arguments
  }
}

void Ranges::prove(const Unrolling& u) {
  const z3::expr step = u.transition(0);
  const std::pair<unsigned, unsigned> ids{u.init.id(), step.id()};
  // The same init and F_0 ids mean this pair was already proved; held_ keeps both ids in use.
  if (provedFor_ == ids) return;
  // reset() clears provedFor_, so the pair is set after it.
  reset();
  provedFor_ = ids;
  held_ = {u.init, step};
  std::vector<z3::expr> state0, state1;
  // An early return leaves provedFor_ set with no intervals, so the same pair is not tried again.
  if (!integerTerms(u.stateTerms(0), u.stateTerms(1), state0, state1)) return;
  const std::vector<z3::expr> args0 = argumentsOf(step, u);
  try {
    // Round 1: the terms that start pinned.
    std::vector<mpz_class> values;
    const std::vector<z3::expr> pinned0 = pinned(u.init, state0, values);
    std::vector<mpz_class> numerals = values;
    numeralsOf(u.init, numerals);
    numeralsOf(step, numerals);
    if (numerals.empty()) return;
    const Interval hull = hullOf(numerals);
    std::vector<z3::expr> pinned1, before, after;
    for (const auto& t : pinned0) {
      pinned1.push_back(u.shift(t, 1));
      before.push_back(within(t, hull));
      after.push_back(within(pinned1.back(), hull));
    }
    z3::solver s = budgeted(ctx_);
    s.add(step);
    std::vector<size_t> kept = allOf(pinned0.size());
    if (!houdini(s, kept, before, after, "pinned")) return;
    keep(pinned0, kept, hull, false);
    // Round 1's proved bounds become plain facts that rounds 2 and 3 may assume.
    for (size_t i : kept) s.add(before[i]);
    // Round 2: every other term, within the hull or at its start value.
    std::vector<z3::expr> others0, others1;
    before.clear();
    after.clear();
    for (size_t i = 0; i < state0.size(); ++i) {
      // Terms that round 1 already bounded are skipped.
      if (intervals_.count(keyOf(state0[i].decl(), argsOf(state0[i])))) continue;
      // The start constant is left unconstrained and shared between steps 0 and 1, so the bound
      // reads "in the hull or equal to its step-0 value".
      const z3::expr start = ctx_.constant(("start!" + std::to_string(others0.size())).c_str(), ctx_.int_sort());
      others0.push_back(state0[i]);
      others1.push_back(state1[i]);
      before.push_back(within(state0[i], hull) || state0[i] == start);
      after.push_back(within(state1[i], hull) || state1[i] == start);
    }
    kept = allOf(others0.size());
    if (!houdini(s, kept, before, after, "started")) return;
    Interval orStart = hull;
    orStart.orStart = true;
    keep(others0, kept, orStart, false);
    for (size_t i : kept) s.add(before[i]);
    // Round 3: the calls' arguments.
    before.assign(args0.size(), ctx_.bool_val(true));
    after.clear();
    for (const auto& a : args0) after.push_back(within(a, hull));
    kept = allOf(args0.size());
    // If round 3 fails, the intervals kept in rounds 1 and 2 remain.
    if (houdini(s, kept, before, after, "argument")) keep(args0, kept, hull, true);
  } catch (const z3::exception&) {
    // An exception drops every interval but leaves provedFor_ set.
    intervals_.clear();
  }
}

}  // namespace vxsolver
