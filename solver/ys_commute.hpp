// Calls that commute, tried in one order.
//
// Where the questions are the unrolling of one transition (ys_steps), the transition is
// a disjunction of calls, each guarded by choices of its step set to values (the tag of
// its procedure), the guards of any two calls apart, with arguments (the other choices
// of the step of a finite type). Two neighbouring calls are independent when neither
// writes a field of an object that the other reads or writes: guessed from the calls'
// formulas, where a field applied at step s + 1 to a term that is not a value is written
// (unless a conjunct keeps it as it was) and any other applied to such a term is read
// (the frame names objects by value), as a condition on their arguments. The guess is
// used only where Z3 proves, on the two calls' formulas, that under it the calls commute:
// whenever call a then call b lead from s0 through s1 to s2, b then a lead from s0
// through s1' to s2 as well, s1' being s0 but where b writes, and there s2 where
// s1 = s0, s0 elsewhere.
//
// Independent neighbours are then required in one order: the call of the earlier
// disjunct first, and of one procedure, the one with the smaller arguments (in the order
// of their type's elements; false before true) first. Every plan reorders into that form
// by swaps of independent neighbours out of order (each swap removes one inversion of
// the calls' order, which moves with the calls), keeping its length, its initial state
// and its end state; the goal reads the end state (and the start) alone, the state
// between two swapped calls no formula but theirs, and the choices of a step only its
// own transition: a plan exists exactly when one in that order does, and a model of the
// constrained question is one of the question. A swap keeps the constants, so the order
// of the symmetry breaking (on constants) holds on after it. The last two calls are left
// free (any subset of the lemmas is as sound): a lemma on them makes the check that finds
// the plan several times slower and the refutations before it no faster.
//
// The lemmas are equalities of terms of scalar types, so the question stays on the SAT
// core; they are taken only there (on the SMT route, with arithmetic, they cost more than
// they saved), and only once a check took kStartWork of Z3's resource count, so that
// searches that end soon pay nothing.
#pragma once
#include <z3++.h>

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ys_steps.hpp"

namespace vxsolver {

class Commute {
 public:
  explicit Commute(z3::context& ctx);
  // Forgets everything (the solvers that had the lemmas are gone).
  void reset();

  struct Order {
    z3::expr literal;              // to assume
    std::vector<z3::expr> fresh;   // lemmas new since the last order: (=> literal lemma) to be given
    std::vector<z3::expr> lemmas;  // every lemma of the question, which a model satisfies
  };
  // Whether to order the question, told Z3's resource count so far: not before a check
  // took kStartWork of it, so that short searches do not pay for the proofs (nor have
  // anything made for them).
  bool due(double work);
  // The order of independent neighbours for the question, or none where there is none.
  std::optional<Order> order(const Unrolling& u);
  static constexpr double kStartWork = 2e6;
  // For tests: from a check of how much work on (0: from the first).
  void startAt(double work) { startWork_ = work; }

  // Z3's budget for the proofs that calls commute, in its resource units: at most this,
  // and at most this share of the work done before (but this least).
  static constexpr double kProofBudget = 2e7;
  static constexpr double kProofShare = 0.5;
  static constexpr double kLeastProofBudget = 1e6;
  // Transitions of more calls are left as they are: the lemmas, of a size that grows with
  // the square of their number, cost more than they save.
  static constexpr size_t kMaxCalls = 24;
  // A transition of one procedure is left as it is too: its calls in one order made the
  // refutations two to three times dearer where it was tried (three jobs along chains of
  // stages, the one procedure's calls the cases of its stages: 31M of Z3's work without
  // the order, 78M with it), and no problem of the benchmark has one.
  static constexpr size_t kLeastProcedures = 2;

 private:
  // One call of the transition at step 0: its guard, its arguments of a finite type, and
  // the objects of the fields it reads (at step 0) and writes (at step 1), by field.
  struct Call {
    z3::expr guard;
    std::vector<std::pair<z3::expr, z3::expr>> sets;  // the guard's choices and their values
    std::vector<z3::expr> args;
    std::unordered_map<unsigned, std::vector<std::vector<z3::expr>>> reads, writes;
  };
  bool derive(const Unrolling& u, double budget);
  static bool exclusive(const std::vector<Call>& calls);
  static size_t procedures(const std::vector<Call>& calls);
  std::optional<Call> call(const Unrolling& u, const z3::expr& disjunct);
  z3::expr independent(const Unrolling& u, const Call& a, const Call& b);
  std::optional<z3::expr> after(const Unrolling& u, const std::vector<Call>& calls, size_t i, size_t j);
  class Prover;

  z3::context& ctx_;
  std::optional<z3::expr> transition_;  // the one the lemmas are for
  std::unordered_set<unsigned> choices_;
  bool usable_ = false;
  double work_ = 0;  // the resource count when due was last asked
  double startWork_ = kStartWork;
  std::optional<z3::expr> literal_;
  std::optional<z3::expr> lemma_;  // for the neighbours at steps 0 and 1
  std::vector<z3::expr> lemmas_;   // at 0 and 1, 1 and 2, ...
};

}  // namespace vxsolver
