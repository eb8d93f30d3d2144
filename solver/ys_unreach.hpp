// Goals proved unreachable at every length, once.
//
// Where the questions are the unrolling of one transition (see ys_steps.hpp), a goal
// that no number of calls reaches is refuted again at each length, each refutation a
// search of its own that grows with the length. After such a refutation, Unreach may ask
// Z3's Spacer engine (behind a solver of logic HORN) about the Horn clauses
//
//   Init(x, c)                    -> R(x_K, c)
//   R(x_K, c) and T(x, c, ch, x') -> R(x'_K, c)
//   R(x_K, c) and Goal(x, c)      -> false
//
// where x is the whole state at one step (every state function at every argument, each
// argument of a finite type: the fields of every object, unnamed ones included), x' the
// state at the next, c the constants and ch the choices of one step (the calls'
// arguments and tags), all universally quantified. The initial state is first split
// into a few cases by the values its constants of scalar types can have (given the
// symmetry constraints on them, see ys_symmetry.hpp: any run renames into one that meets
// them), each case proved apart with those constants replaced by their values. R keeps
// x_K, the state of the objects that those values name and what the goal reads; the
// rest of the state is free at every step, which only adds runs, so a proof about these
// clauses holds of the unrolling.
//
// Where Spacer finds the clauses satisfiable, the invariant Inv it gives R is checked by
// Z3 itself before anything rests on it: Init implies Inv, Inv and T imply Inv at x',
// Inv and Goal are unsatisfiable. By induction on the length every state of every run
// from the initial state satisfies Inv, and none the goal: the question at every length
// with that initial state, that transition and that goal is unsatisfiable, and is
// answered so from then on without a search. Any model of such a question would be a
// run (the state at step k its values of the state functions at k), so the verdict needs
// nothing of the question beyond what Steps checked.
//
// Each try is made in a Z3 context apart from the session's (see SideContext in
// ys_terms.hpp), into which the formulas are translated.
//
// Each try has a budget of Z3's resource units, a share of what the refutations of the
// goal took so far, so that the tries of a goal that a plan reaches in the end take a
// small part of the search, and every answer stays a function of the input.
#pragma once
#include <z3++.h>

#include <optional>
#include <vector>

#include "ys_steps.hpp"
#include "ys_terms.hpp"

namespace vxsolver {

class Unreach {
 public:
  // How much a try may take, in Z3's resource units: `share` of the work that the
  // refutations of its goal took so far, when that is at least `least`; a try is made
  // only where its budget is at least twice that of the goal's last try, so that the
  // tries of a goal that is reached in the end take a small part of the search.
  struct Budget {
    double share;
    double least;
  };
  static constexpr Budget kBudget{1.0 / 64, 1e5};
  // The most a try may take, however long the search.
  static constexpr double kMostBudget = 1e8;

  // side: the context that the tries are made in.
  explicit Unreach(SideContext& side) : side_(side) {}
  // Forgets every goal (the recognition starts anew).
  void reset() { goals_.clear(); }
  // Whether the goal of the question has been proved unreachable at every length.
  bool proved(const Unrolling& u) const;
  // The question u was refuted, which took `work` units of Z3's count: a proof that its
  // goal is unreachable at every length is tried where the budget allows it, with the
  // constraints on the constants that the symmetry of the question allows (ordered).
  void refuted(const Unrolling& u, const std::vector<z3::expr>& ordered, double work);

  // For tests: another budget; how many tries were made; whether a goal was proved.
  void setBudget(Budget b) { budget_ = b; }
  unsigned tries() const { return tries_; }
  bool provedAny() const;

 private:
  // What is known of one goal with one initial state and one transition.
  struct Goal {
    z3::expr init, step, goal;  // held, so that their ids stay theirs
    enum State { Open, Unreachable, Closed } state = Open;
    double work = 0;     // what its refutations took so far
    double lastTry = 0;  // the budget of its last try, 0 before the first
  };
  const Goal* find(const Unrolling& u) const;

  SideContext& side_;
  Budget budget_ = kBudget;
  std::vector<Goal> goals_;
  unsigned tries_ = 0;
};

// Spacer's verdict on the clauses of the question u (apart from the session, for tests):
// Unreachable only with every case's invariant checked as above; Reachable where the
// clauses of a case reach the goal (for the state kept, perhaps only there); Unknown
// where the budget ran out or an invariant failed its check; Unsupported where the
// clauses cannot be built (a state function with an argument of an infinite type, a goal
// that reads the start). `ordered`: the constraints that the check adds to the question;
// those that read no step are the symmetry constraints on the constants, which join the
// initial state.
enum class Reach { Unreachable, Reachable, Unknown, Unsupported };
// The clauses are built and proved in the context `side`.
Reach proveUnreachable(const Unrolling& u, const std::vector<z3::expr>& ordered, double budget, z3::context& side);

}  // namespace vxsolver
