// Reachability layers: what each state term can hold after s calls.
//
// Where the questions are the unrolling of one transition (ys_steps), each state term t
// (a field of an object, at step s) whose sort is finite, or an integer that no formula
// orders or adds, gets a set of values V_s(t):
//  - V_0(t): the values t can have in a state that meets the initial formulas;
//  - V_{s+1}(t): V_s(t) and the values t can have at step 1 after the transition from a
//    state at step 0 where every term u lies in V_s(u) (each alone: a product of the
//    sets, so an over-approximation of the states reached).
// The constants of the question are held only by the formulas that read no step (and the
// constraints on them that the check adds, see ys_symmetry.hpp). By induction on s,
// every run of s calls from the initial state has each term at step s in V_s(t); the
// lemma "t at step s is one of V_s(t)", an or of equalities, holds in every model of the
// question, and keeps the question on the SAT core. A term whose values pass kMaxValues,
// or are every value of its sort, gets no lemma. Where V_{s+1} = V_s for every term, the
// sets hold at every later step.
//
// Each set is found with Z3 on the one transition: a value outside the sets so far is
// asked for until there is none, in the context apart from the session's (SideContext,
// ys_terms.hpp, shared with Unreach), into which the formulas are translated; a question
// whose translation did not keep every symbol gets no layers. The work is limited by Z3's resource count (a share
// of the work of the checks before), never a clock: a layer that the budget does not
// finish is not used, so the lemmas, and so every answer, are a function of the input.
// A question whose goal no state within the layers at its length meets is refuted at
// once. Layers are made only on the SAT core's questions, once a check took kStartWork
// of Z3's count and the checks together kStartTotal, so that short searches pay nothing.
#pragma once
#include <z3++.h>

#include <memory>
#include <optional>
#include <vector>

#include "ys_steps.hpp"
#include "ys_terms.hpp"

namespace vxsolver {

class Layers {
 public:
  // side: the context that the questions of the layers are asked in.
  explicit Layers(SideContext& side);
  ~Layers();
  // Forgets everything (the solvers that had the lemmas are gone).
  void reset();

  struct Lemmas {
    z3::expr literal;              // to assume
    std::vector<z3::expr> fresh;   // lemmas new since the last call: (=> literal lemma) to be given
    std::vector<z3::expr> all;     // every lemma of the question, which a model satisfies
    bool goalOutside;              // no state within the layers at step n meets the goal: unsat
  };
  // Whether to make layers, told Z3's resource count so far: not before a check took
  // kStartWork of it, and the checks so far kStartTotal.
  bool due(double work);
  // The lemmas of the question u, whose check adds the constraints `ordered` (those that
  // read no step hold the constants); none where there are none.
  std::optional<Lemmas> lemmas(const Unrolling& u, const std::vector<z3::expr>& ordered);

  // Below these (searches of about a second), making the layers cost more than they saved:
  // 0.05 to 0.13 s of CPU on row5, logistics3t3p and elevator3x5 with kStartWork alone.
  static constexpr double kStartWork = 3e5;
  static constexpr double kStartTotal = 5e6;
  // The budget of one call, in Z3's resource units: this share of the work since the last
  // call, at least kLeastBudget (twice the last budget where that ran out) and at most
  // kMostBudget.
  static constexpr double kShare = 0.25;
  static constexpr double kLeastBudget = 2e5;
  static constexpr double kMostBudget = 5e7;
  // A term with more values than this gets no lemma.
  static constexpr size_t kMaxValues = 128;

  // For tests: from a check of how much work on (0: from the first); another budget; the
  // layers made (the last one a fixpoint where fixed()); the values of the term at step s
  // (none: any value).
  void startAt(double work) { startWork_ = startTotal_ = work; }
  void setBudget(double least, double most) { least_ = floor_ = least, most_ = most; }
  size_t made() const;
  bool fixed() const;
  std::optional<std::vector<z3::expr>> valuesAt(const z3::expr& term, long s) const;

 private:
  class Maker;
  SideContext& side_;
  double work_ = 0;  // Z3's count when due was last asked
  double last_ = 0;  // the work between the last two asks
  double startWork_ = kStartWork;
  double startTotal_ = kStartTotal;
  bool started_ = false;
  double least_ = kLeastBudget, most_ = kMostBudget;
  double floor_ = kLeastBudget;  // the least budget of the next call
  std::unique_ptr<Maker> maker_;
};

}  // namespace vxsolver
