// Intervals of the integer state, proved by induction over the steps of an unrolling
// (ys_steps.hpp), for the SAT route's width (ys_diff.hpp).
//
// The candidates are the integer state terms at each finite argument (every object, the
// unnamed ones and null included) whose value at step 0 the initial state pins: each gets
// the hull of its start value and of every integer numeral that init and the transition
// name. The candidates are then checked with Z3's SMT kernel, each check under a budget of
// Z3's resource units:
//  - Init => t(0) = v for each candidate, dropping those a model of Init shows free;
//  - lo <= t(0) <= hi for every candidate, and F_0 => lo <= t(1) <= hi for each, dropping
//    those a model shows leaving their interval, until no model does (as Houdini does).
// What is left is inductive: it holds at step 0, and every step F_k (F_0 moved by k) keeps
// it, so in every model of Init and F_0 .. F_{n-1} each term kept lies in its interval at
// every step 0 .. n. A term dropped, or any that is not state (a call's argument, a
// constant), has no interval. Nothing is assumed: where a check runs out of its budget, no
// interval is given at all.
#pragma once
#include <gmpxx.h>
#include <z3++.h>

#include <map>
#include <optional>
#include <vector>

#include "ys_steps.hpp"

namespace vxsolver {

struct Interval {
  mpz_class lo, hi;
};

class Ranges {
 public:
  explicit Ranges(z3::context& ctx) : ctx_(ctx) {}

  // The intervals for the unrolling's init and transition, proved once for each pair.
  void prove(const Unrolling& u);
  void reset();
  // The interval of the application of d at args (the step, a numeral, last), in a
  // question of the unrolling last proved whose goal is at step n; none where it has none.
  std::optional<Interval> of(const z3::func_decl& d, const std::vector<z3::expr>& args, long n) const;
  // How many terms have an interval (for tests).
  size_t size() const { return intervals_.size(); }

  // Z3's resource units for each check of the proof.
  static constexpr unsigned kBudget = 20'000'000;
  // No proof is tried for more integer state terms than this.
  static constexpr size_t kMostTerms = 4096;

 private:
  std::vector<z3::expr> pinned(const z3::expr& init, const std::vector<z3::expr>& terms,
                               std::vector<mpz_class>& values) const;
  bool inductive(const z3::expr& step, std::vector<size_t>& kept, const std::vector<z3::expr>& at0,
                 const std::vector<z3::expr>& at1, const Interval& hull) const;

  z3::context& ctx_;
  std::optional<std::pair<unsigned, unsigned>> provedFor_;  // init and F_0 ids
  std::vector<z3::expr> held_;                               // which keep those ids, and the keys' terms
  std::map<std::vector<unsigned>, Interval> intervals_;     // by decl id, then the ids of the arguments but the step
};

}  // namespace vxsolver
